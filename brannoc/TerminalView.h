// The window without a display: the same window logic, shown, where a terminal is attached to the
// process, as a status line and a progress line on that terminal (never on standard output or
// standard error, which belong to the parent).
#pragma once

#include <cstdint>
#include <string>

#include "brannoc/MessageLoop.h"

namespace brannoc {

class TTerminalView : public TWindowView {
  public:
    // Opens the controlling terminal (/dev/tty) when there is one; otherwise shows nothing.
    explicit TTerminalView(TScriptStatus& form);
    ~TTerminalView() override;
    void Refresh() override;
    void WaitForEvents(std::chrono::milliseconds timeout) override;
    void ShowInformation(const std::string& text) override;
    // A terminal is there to show the window and to close it (Ctrl+C).
    bool HasTerminal() const { return tty_ >= 0; }

    // The two lines the terminal shows for the window's state (without escape sequences). Once the
    // run is over the status line says how to close the window.
    static std::string StatusLine(const TScriptStatus& form);
    static std::string ProgressLine(const TScriptStatus& form);

  private:
    void Write(const std::string& text);
    void EraseLines();
    void PrintAbove(const std::string& text);

    TScriptStatus& form_;
    int tty_ = -1;
    bool drawn_ = false;
    std::string shownStatus_, shownProgress_;
    uint64_t shownClears_ = 0;
    size_t shownLogLines_ = 0;
};

}  // namespace brannoc
