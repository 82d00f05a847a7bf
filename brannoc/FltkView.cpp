/*
 * Draws the script-status window with FLTK. The constructor builds the widgets from the layout
 * tables and wires clicks and the close box to the form. Refresh compares the form's fields with
 * the values it last showed and updates only what changed, appending new log lines to the pane.
 * RunWindow's loop alternates WaitForEvents and Refresh. ShowInformation and the file dialog run
 * their own loop in RunModal, which keeps the main queue, the one-second timer and the redraws
 * going while a box is open.
 */
#include "brannoc/FltkView.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "brannoc/ScriptStatus.h"
#include "platform/MessageQueue.h"
#include "window/FltkDialogs.h"
#include "window/FltkSupport.h"
#include "window/WindowLayout.h"

namespace brannoc {
namespace {

// A panel that reports double clicks (the status panel).
class TClickPanel : public Fl_Group {
  public:
    using Fl_Group::Fl_Group;
    // Set only for the panel named Panel1.
    std::function<void()> OnDoubleClick;
    int handle(int event) override {
        // event_clicks() above zero marks the second click of a double click.
        if (event == FL_PUSH && Fl::event_clicks() > 0 && OnDoubleClick) {
            OnDoubleClick();
            return 1;
        }
        // Claiming every push, even one no child used, keeps the push in the panel instead of
        // passing it on.
        return Fl_Group::handle(event) || event == FL_PUSH;
    }
};

// The window; its close box asks the window logic, which may refuse.
class TMainWindow : public Fl_Double_Window {
  public:
    using Fl_Double_Window::Fl_Double_Window;
    std::function<void()> OnCloseRequest;
    int handle(int event) override {
        // Escape does not close this window; only the close box does.
        if (event == FL_SHORTCUT && Fl::event_key() == FL_Escape)
            return 1;
        return Fl_Double_Window::handle(event);
    }
};

}  // namespace

bool FltkOpenDisplay() {
    // An unset or empty DISPLAY means no display, and no X connection is tried.
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    // FLTK keeps this connection: closing a probe first could let a server reset between the two.
    fl_open_display(d);
    return true;
}

// The values last shown, kept so that Refresh touches only what changed.
struct TFltkView::TWidgets {
    Fl_Text_Buffer Buffer;  // outlives the log pane that shows it
    std::unique_ptr<TMainWindow> Window;
    std::map<std::string, Fl_Widget*> Controls;
    Fl_Text_Display* Pane = nullptr;
    Fl_Progress* Gauge = nullptr;
    // What is shown now.
    std::string Caption;
    std::map<std::string, std::string> Labels;
    // Starts at -1 so that the first Refresh finds it unequal to any gauge value from 0 to 100.
    int GaugeValue = -1;
    // While Placed is false, every Refresh reapplies the extended panel's visibility and the
    // window height.
    bool Shown = false, ExtShown = false, Placed = false;
    // Clears mirrors form_.LogPaneClears; PaneLines counts the LogPane entries already copied into
    // Buffer.
    uint64_t Clears = 0;
    size_t PaneLines = 0;
    std::unique_ptr<TFltkSettingsWindow> Settings;

    ~TWidgets() { Pane = nullptr; }
};

TFltkView::TFltkView(TScriptStatus& form) : form_(form), w_(std::make_unique<TWidgets>()) {
    Fl::lock();  // lets other threads wake the loop through Fl::awake
    // A post to the main queue from any thread wakes Fl::wait, so the loop handles it without
    // waiting for the next tick.
    platform::MainQueue().SetWakeHook([] { Fl::awake(); });

    const TFormLayout& f = ScriptStatusForm();
    // The window starts with the height used when the extended panel is hidden.
    w_->Window = std::make_unique<TMainWindow>(f.ClientWidth, ClientHeightFor(false), f.Caption);
    TMainWindow* win = w_->Window.get();
    // The plain background: the painted one (PaintXPBackground) belongs to Windows XP, which this
    // platform never is.
    win->color(Colour(f.Colour));
    win->labelfont(FontOf(f.Font));
    win->OnCloseRequest = [this] { form_.Close(); };
    // The close box runs the form's Close, which may refuse, instead of hiding the window.
    win->callback([](Fl_Widget*, void* self) { static_cast<TFltkView*>(self)->form_.Close(); }, this);

    // Maps group names to groups, with "" for the window. A control's parent must come earlier in
    // the layout list, or operator[] finds no group for it.
    std::map<std::string, Fl_Group*> parents{{"", win}};
    for (const TControlLayout& c : ScriptStatusControls()) {
        Fl_Group* parent = parents[c.Parent];
        parent->begin();
        // FLTK places children in window coordinates, so a panel's position is added: a panel at x
        // 10 with a child at Left 5 puts the child at x 15.
        int x = parent == win ? c.Left : parent->x() + c.Left,
            y = parent == win ? c.Top : parent->y() + c.Top;
        int wd = c.FillsParent ? parent->w() : c.Width, ht = c.FillsParent ? parent->h() : c.Height;
        if (c.FillsParent)
            x = parent->x(), y = parent->y();
        Fl_Widget* widget = nullptr;
        switch (c.Kind) {
            case TControlKind::Panel: {
                // Only Panel1 reports double clicks.
                Fl_Group* g = std::string(c.Name) == "Panel1" ? new TClickPanel(x, y, wd, ht)
                                                              : new Fl_Group(x, y, wd, ht);
                g->box(c.Bevel == TBevel::bvRaised    ? FL_UP_BOX
                       : c.Bevel == TBevel::bvLowered ? FL_DOWN_BOX
                                                      : FL_FLAT_BOX);
                g->end();
                if (auto* panel = dynamic_cast<TClickPanel*>(g))
                    panel->OnDoubleClick = [this] { form_.Panel1DblClick(); };
                parents[c.Name] = g;
                widget = g;
                break;
            }
            case TControlKind::Gauge: {
                auto* p = new Fl_Progress(x, y, wd, ht);
                p->minimum(0);
                p->maximum(100);
                p->value(0);
                p->selection_color(fl_rgb_color(0, 120, 215));
                w_->Gauge = p;
                widget = p;
                break;
            }
            case TControlKind::Button: {
                auto* b = new Fl_Button(x, y, wd, ht);
                b->copy_label(c.Text);
                // Button1 runs Button1Click; every other button runs Button2Click.
                if (std::string(c.Name) == "Button1")
                    b->callback(
                        [](Fl_Widget*, void* self) { static_cast<TFltkView*>(self)->form_.Button1Click(); },
                        this);
                else
                    b->callback(
                        [](Fl_Widget*, void* self) { static_cast<TFltkView*>(self)->form_.Button2Click(); },
                        this);
                widget = b;
                break;
            }
            case TControlKind::Label: {
                auto* l = new Fl_Box(x, y, wd, ht);
                l->box(FL_NO_BOX);
                l->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
                l->copy_label(c.Text);
                widget = l;
                break;
            }
            case TControlKind::CheckList:
            case TControlKind::Memo:
                // Kinds of the dialogs only (FltkDialogs.cpp).
                widget = new Fl_Box(x, y, wd, ht);
                break;
            case TControlKind::LogPane: {
                auto* d = new Fl_Text_Display(x, y, wd, ht);
                d->buffer(&w_->Buffer);
                d->textfont(FontOf(c.Font));
                d->textsize(SizeOf(c.Font));
                d->scrollbar_width(14);
                w_->Pane = d;
                widget = d;
                break;
            }
        }
        widget->color(Colour(c.Colour));
        widget->labelcolor(Colour(c.FontColour));
        widget->labelfont(FontOf(c.Font));
        widget->labelsize(SizeOf(c.Font));
        if (!c.Visible)
            widget->hide();
        // Ending the parent after each widget leaves no group open for the next control, which
        // begins its own parent.
        parent->end();
        w_->Controls[c.Name] = widget;
    }
    win->end();
    w_->Settings = std::make_unique<TFltkSettingsWindow>(form_.DisplayObjForm);
}

TFltkView::~TFltkView() {
    // Unhooks the wake before the widgets go, so a later post does not wake FLTK.
    platform::MainQueue().SetWakeHook(nullptr);
    if (w_->Window)
        w_->Window->hide();
    Fl::flush();
}

void TFltkView::Refresh() {
    TWidgets& w = *w_;
    TMainWindow* win = w.Window.get();
    if (w.Caption != form_.Caption) {
        w.Caption = form_.Caption;
        win->copy_label(w.Caption.c_str());
    }
    auto label = [&](const char* name, const std::string& text) {
        // A missing entry reads as empty, so a label whose form text is still empty keeps its
        // layout text.
        if (w.Labels[name] == text)
            return;
        w.Labels[name] = text;
        Fl_Widget* widget = w.Controls[name];
        widget->copy_label(text.c_str());
        // Labels size themselves to their text.
        fl_font(widget->labelfont(), widget->labelsize());
        // Widens to the text plus 4 pixels, never below the layout width: with a layout width of
        // 100 and text 150 pixels wide, the label becomes 154.
        widget->size(std::max(static_cast<int>(fl_width(text.c_str())) + 4, FindControl(name)->Width),
                     widget->h());
        if (widget->parent())
            widget->parent()->redraw();
    };
    label("Msg", form_.Msg);
    label("StatusLabel", form_.StatusLabel);
    label("Timelbl", form_.Timelbl);
    label("lblversion", form_.lblversion);
    if (w.GaugeValue != form_.Gauge) {
        w.GaugeValue = form_.Gauge;
        // Out-of-range values are clamped, e.g. 130 shows as 100.
        w.Gauge->value(static_cast<float>(std::clamp(static_cast<int>(form_.Gauge), 0, 100)));
    }
    // The log pane: lines added since the last look, and a clear.
    if (w.Clears != form_.LogPaneClears || form_.LogPane.size() < w.PaneLines) {
        w.Clears = form_.LogPaneClears;
        w.PaneLines = 0;
        w.Buffer.text("");
    }
    if (w.PaneLines < form_.LogPane.size()) {
        std::string added;
        for (; w.PaneLines < form_.LogPane.size(); ++w.PaneLines)
            added += (w.Buffer.length() || !added.empty() ? "\n" : "") + PaneText(form_.LogPane[w.PaneLines]);
        w.Buffer.append(added.c_str());
        // Keep the newest line in view, from its start.
        w.Pane->insert_position(w.Buffer.line_start(w.Buffer.length()));
        w.Pane->show_insert_position();
    }
    if (w.ExtShown != form_.ExtPanelVisible || !w.Placed) {
        w.ExtShown = form_.ExtPanelVisible;
        Fl_Widget* ext = w.Controls["ExtPanel"];
        if (w.ExtShown)
            ext->show();
        else
            ext->hide();
        // The window height follows the extended panel's visibility.
        win->size(win->w(), ClientHeightFor(w.ExtShown));
    }
    // A Left or Top below zero leaves the position alone.
    if (form_.Left >= 0 && form_.Top >= 0 && (win->x() != form_.Left || win->y() != form_.Top))
        win->position(form_.Left, form_.Top);
    // Shows the window only on a change of form_.Visible; the opacity is applied after the first
    // show.
    if (form_.Visible && !w.Shown) {
        win->show();
        w.Shown = true;
        w.Placed = true;
        // 92 % opaque where the window manager honours it.
        SetWindowOpacity(*win, ScriptStatusForm().Alpha);
    } else if (!form_.Visible && w.Shown) {
        win->hide();
        w.Shown = false;
    }
    w.Settings->Refresh();
    Fl::flush();
}

void TFltkView::WaitForEvents(std::chrono::milliseconds timeout) {
    // FLTK waits in seconds, so 250 ms becomes 0.25.
    Fl::wait(timeout.count() / 1000.0);
}

void TFltkView::ShowInformation(const std::string& text) {
    // A modal box with the text and OK. The main queue keeps running while it is open, so that a close
    // request (a signal) cancels the run; it also closes the box, since the worker waits for it.
    fl_font(FL_HELVETICA, 14);
    int textWidth = 0, textHeight = 0;
    fl_measure(text.c_str(), textWidth, textHeight);
    // The width stays within 220 to 600 pixels: text 100 pixels wide gives 220, and text 700 wide
    // gives 600. The height is at least 90.
    int width = std::clamp(textWidth + 40, 220, 600), height = std::max(textHeight, 20) + 70;
    Fl_Window box(width, height, "Information");
    Fl_Box message(20, 15, width - 40, height - 60);
    message.copy_label(text.c_str());
    message.labelsize(14);
    message.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    Fl_Return_Button ok(width / 2 - 40, height - 38, 80, 26, "OK");
    // Hiding the box makes shown() false, which ends RunModal.
    ok.callback([](Fl_Widget* b, void*) { b->window()->hide(); });
    box.end();
    box.set_modal();
    box.position((Fl::w() - width) / 2, (Fl::h() - height) / 2);
    box.show();
    RunModal(box, [&box] { return box.shown(); });
}

void TFltkView::RunModal(Fl_Window& box, const std::function<bool()>& open) {
    // The one-second timer goes on while the box is open, as it does for a modal box on Windows.
    auto nextTick = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (open() && form_.KeepRunning && !form_.Closed()) {
        // Waiting 0.1 s at most services the queue and the timer about ten times a second.
        Fl::wait(0.1);
        platform::MainQueue().ProcessMessages();
        if (std::chrono::steady_clock::now() >= nextTick) {
            if (form_.Timer1Enabled)
                form_.Timer1Timer();
            // Adding one second rather than restarting from now lets missed ticks fire on the
            // following passes until the timer catches up.
            nextTick += std::chrono::seconds(1);
        }
        Refresh();
    }
    // The box is hidden whatever ended the loop, including a cancel or a closed window.
    box.hide();
}

int TFltkView::ShowFileSelect(TFileSelectForm& dialog) {
    // The dialog's modal loop is RunModal, so the timer and the queue keep going while it is open.
    return RunFileSelectWindow(
        dialog, [this](Fl_Window& box, const std::function<bool()>& open) { RunModal(box, open); });
}

}  // namespace brannoc
