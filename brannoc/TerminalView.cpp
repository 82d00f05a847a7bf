#include "brannoc/TerminalView.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "brannoc/ScriptStatus.h"
#include "brannoc/StdHandles.h"
#include "platform/MessageQueue.h"

namespace brannoc {
namespace {

// Control characters would move the cursor: show them as blanks.
std::string Printable(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32)
            c = ' ';
    return out;
}

}  // namespace

TTerminalView::TTerminalView(TScriptStatus& form) : form_(form) {
    int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && isatty(fd))
        tty_ = fd;
    else if (fd >= 0)
        ::close(fd);
}

TTerminalView::~TTerminalView() {
    if (tty_ < 0)
        return;
    if (drawn_)
        Write("\n");
    ::close(tty_);
}

std::string TTerminalView::StatusLine(const TScriptStatus& form) {
    std::string line = form.Caption + ": " + form.Msg;
    if (form.RunOver && !form.Closed())
        line += "  (finished - press Ctrl+C to close)";
    return line;
}

std::string TTerminalView::ProgressLine(const TScriptStatus& form) {
    int percent = std::clamp(static_cast<int>(form.Gauge), 0, 100);
    int filled = percent * 30 / 100;
    return "[" + std::string(filled, '#') + std::string(30 - filled, '.') + "] " + std::to_string(percent) +
           "%  " + form.StatusLabel + " " + form.Timelbl;
}

void TTerminalView::Write(const std::string& text) {
    WriteHandle(tty_, text);
}

void TTerminalView::EraseLines() {
    if (drawn_)
        Write("\r\033[K\033[1A\r\033[K");
    drawn_ = false;
}

void TTerminalView::PrintAbove(const std::string& text) {
    EraseLines();
    Write(Printable(text) + "\n");
}

void TTerminalView::Refresh() {
    if (tty_ < 0)
        return;
    // A hidden window still shows its lines once the run is over, or the one at the terminal would
    // wait for a close that nothing tells them about.
    if (!form_.Visible && !(form_.RunOver && !form_.Closed())) {
        EraseLines();
        return;
    }
    // The log pane, line by line, above the two lines (verbose display only).
    if (form_.LogPaneClears != shownClears_ || form_.LogPane.size() < shownLogLines_) {
        shownClears_ = form_.LogPaneClears;
        shownLogLines_ = 0;
    }
    if (form_.ExtPanelVisible) {
        for (; shownLogLines_ < form_.LogPane.size(); ++shownLogLines_)
            if (!form_.LogPane[shownLogLines_].empty())
                PrintAbove(form_.LogPane[shownLogLines_]);
    } else {
        shownLogLines_ = form_.LogPane.size();
    }
    std::string status = Printable(StatusLine(form_)), progress = Printable(ProgressLine(form_));
    if (drawn_ && status == shownStatus_ && progress == shownProgress_)
        return;
    EraseLines();
    Write(status + "\033[K\n" + progress + "\033[K");
    drawn_ = true;
    shownStatus_ = status;
    shownProgress_ = progress;
}

void TTerminalView::WaitForEvents(std::chrono::milliseconds timeout) {
    platform::MainQueue().ProcessMessages(timeout);
}

void TTerminalView::ShowInformation(const std::string& text) {
    // Nobody can press OK on a window that is not drawn: the box is shown and goes on at once.
    if (tty_ >= 0)
        PrintAbove("Information: " + text);
}

}  // namespace brannoc
