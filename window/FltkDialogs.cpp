#include "window/FltkDialogs.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Browser.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstring>
#include <string>

#include "window/DisplayObjForm.h"
#include "window/FileSelectForm.h"
#include "window/FltkSupport.h"

namespace brannoc {
namespace {

const TControlLayout& Control(const std::vector<TControlLayout>& controls, const char* name) {
    for (const TControlLayout& c : controls)
        if (std::strcmp(c.Name, name) == 0)
            return c;
    return controls.front();
}

void Style(Fl_Widget& w, const TControlLayout& c) {
    w.color(Colour(c.Colour));
    w.labelcolor(Colour(c.FontColour));
    w.labelfont(FontOf(c.Font));
    w.labelsize(SizeOf(c.Font));
}

// The widgets of one file-selection dialog and the wiring to its form.
struct TFileSelectWidgets {
    TFileSelectForm& Form;
    Fl_Check_Browser* List = nullptr;
    Fl_Box* Count = nullptr;

    // The list shows the form's ticks.
    void ShowTicks() {
        for (size_t i = 0; i < Form.Checked.size(); ++i)
            List->checked(static_cast<int>(i) + 1, Form.Checked[i] ? 1 : 0);
        ShowCount();
    }
    // The form takes the list's ticks (a click in the list).
    void TakeTicks() {
        for (size_t i = 0; i < Form.Checked.size(); ++i)
            Form.Checked[i] = List->checked(static_cast<int>(i) + 1) != 0;
        Form.FilesSelectClick();
        ShowCount();
    }
    void ShowCount() {
        Count->copy_label(Form.numItems.c_str());
        fl_font(Count->labelfont(), Count->labelsize());
        Count->size(std::max(static_cast<int>(fl_width(Form.numItems.c_str())) + 4, Count->w()), Count->h());
        Count->parent()->redraw();
    }
};

template <typename F>
void OnClick(Fl_Widget& w, F* call) {
    w.callback([](Fl_Widget*, void* f) { (*static_cast<F*>(f))(); }, call);
}

}  // namespace

int RunFileSelectWindow(TFileSelectForm& dialog, const TModalLoop& loop) {
    const TFormLayout& f = FileSelectFormLayout();
    const std::vector<TControlLayout>& controls = FileSelectControls();
    Fl_Double_Window win(f.ClientWidth, f.ClientHeight, f.Caption);
    win.color(Colour(f.Colour));
    // No close box and no Escape: only Download and Cancel end the dialog.
    win.callback([](Fl_Widget*, void*) {});
    TFileSelectWidgets w{dialog};

    const TControlLayout& list = Control(controls, "FilesSelect");
    Fl_Check_Browser files(list.Left, list.Top, list.Width, list.Height);
    files.textfont(FontOf(list.Font));
    files.textsize(kFileSelectItemHeight - 2);  // the browser's line is its text size + 2
    for (size_t i = 0; i < dialog.Items.size(); ++i)
        files.add(dialog.Items[i].c_str(), dialog.Checked[i] ? 1 : 0);
    files.when(FL_WHEN_CHANGED);
    w.List = &files;

    auto button = [&](const char* name) {
        const TControlLayout& c = Control(controls, name);
        auto* b = new Fl_Button(c.Left, c.Top, c.Width, c.Height);
        b->copy_label(c.Text);
        Style(*b, c);
        return b;
    };
    Fl_Button* selectAll = button("Button1");
    Fl_Button* clearAll = button("Button2");
    Fl_Button* download = button("Button3");
    Fl_Button* cancel = button("Button4");

    const TControlLayout& panel = Control(controls, "Panel1");
    Fl_Group bottom(panel.Left, panel.Top, panel.Width, panel.Height);
    bottom.box(FL_DOWN_BOX);
    Style(bottom, panel);
    const TControlLayout& label = Control(controls, "numItems");
    Fl_Box count(panel.Left + label.Left, panel.Top + label.Top, label.Width, label.Height);
    count.box(FL_NO_BOX);
    count.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    Style(count, label);
    bottom.end();
    w.Count = &count;
    win.end();

    auto onList = [&w] { w.TakeTicks(); };
    auto onSelectAll = [&w] {
        w.Form.Button1Click();
        w.ShowTicks();
    };
    auto onClearAll = [&w] {
        w.Form.Button2Click();
        w.ShowTicks();
    };
    auto onDownload = [&w] { w.Form.Button3Click(); };
    auto onCancel = [&w] { w.Form.Button4Click(); };
    OnClick(files, &onList);
    OnClick(*selectAll, &onSelectAll);
    OnClick(*clearAll, &onClearAll);
    OnClick(*download, &onDownload);
    OnClick(*cancel, &onCancel);

    w.ShowTicks();
    win.set_modal();
    win.position((Fl::w() - win.w()) / 2, (Fl::h() - win.h()) / 2);
    win.show();
    SetWindowOpacity(win, f.Alpha);
    loop(win, [&dialog] { return dialog.ModalResult == TFileSelectForm::mrNone; });
    win.hide();
    return dialog.ModalResult;
}

struct TFltkSettingsWindow::TWidgets {
    Fl_Text_Buffer Buffer;  // outlives the memo that shows it
    std::unique_ptr<Fl_Double_Window> Window;
    Fl_Text_Display* Memo = nullptr;
    unsigned Shows = 0;
    bool Shown = false;
};

TFltkSettingsWindow::TFltkSettingsWindow(TDisplayObjForm& form)
    : form_(form), w_(std::make_unique<TWidgets>()) {
    const TFormLayout& f = DisplayObjFormLayout();
    const std::vector<TControlLayout>& controls = DisplayObjControls();
    w_->Window = std::make_unique<Fl_Double_Window>(f.ClientWidth, f.ClientHeight, f.Caption);
    Fl_Double_Window* win = w_->Window.get();
    win->color(Colour(f.Colour));
    // The close box hides it like OK does.
    win->callback([](Fl_Widget*, void* self) { static_cast<TDisplayObjForm*>(self)->Button1Click(); },
                  &form_);
    const TControlLayout& memo = Control(controls, "Memo1");
    w_->Memo = new Fl_Text_Display(memo.Left, memo.Top, memo.Width, memo.Height);
    w_->Memo->buffer(&w_->Buffer);
    w_->Memo->textfont(FontOf(memo.Font));
    w_->Memo->textsize(12);
    const TControlLayout& ok = Control(controls, "Button1");
    auto* button = new Fl_Button(ok.Left, ok.Top, ok.Width, ok.Height);
    button->copy_label(ok.Text);
    Style(*button, ok);
    button->callback([](Fl_Widget*, void* self) { static_cast<TDisplayObjForm*>(self)->Button1Click(); },
                     &form_);
    win->end();
    win->position(528, 63);
}

TFltkSettingsWindow::~TFltkSettingsWindow() {
    if (w_->Window)
        w_->Window->hide();
    w_->Memo = nullptr;
}

void TFltkSettingsWindow::Refresh() {
    TWidgets& w = *w_;
    if (form_.Visible && w.Shows != form_.Shows) {
        w.Shows = form_.Shows;
        w.Buffer.text(PaneText(form_.Memo1).c_str());
    }
    if (form_.Visible && (!w.Shown || form_.BringToFront)) {
        w.Window->show();  // also raises a shown window
        w.Shown = true;
        form_.BringToFront = false;
    } else if (!form_.Visible && w.Shown) {
        w.Window->hide();
        w.Shown = false;
    }
}

}  // namespace brannoc
