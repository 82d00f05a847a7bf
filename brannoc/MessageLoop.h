// The window's message loop, shared by the drawn window and the headless one: the main queue's
// messages (the posted start of the run, the workers' hand-overs, close requests), the one-second
// timer, and a view that shows the window's state after every step.
#pragma once

#include <chrono>
#include <string>

namespace brannoc {

class TScriptStatus;
class TFileSelectForm;

class TWindowView {
  public:
    virtual ~TWindowView() = default;
    // Shows the window's current texts, values and visibility.
    virtual void Refresh() = 0;
    // Waits up to `timeout` for the toolkit's events or a message of the main queue, and handles the
    // toolkit's events that came.
    virtual void WaitForEvents(std::chrono::milliseconds timeout) = 0;
    // The modal information box; returns when it has been closed.
    virtual void ShowInformation(const std::string& text) = 0;
    // The modal file-selection dialog; returns its modal result. A view that cannot show it (no
    // display) answers as its Cancel would.
    virtual int ShowFileSelect(TFileSelectForm& dialog);
};

// Shows the window (FormShow first), then runs the loop until the window has closed.
void RunWindow(TScriptStatus& form, TWindowView& view);

// Blocks SIGINT and SIGTERM in the calling thread and every thread it starts afterwards; a watcher
// thread turns each of them into a close request on the main queue (the close box: during a run it
// cancels the run, afterwards the window closes). Call first, on the main thread.
void WatchCloseSignals(TScriptStatus& form);

}  // namespace brannoc
