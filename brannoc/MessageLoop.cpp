/*
 * Runs the window's main loop and turns SIGINT and SIGTERM into close requests. RunWindow fires
 * the form's one-second timer, waits for events until the next tick, drains the main queue and
 * refreshes the view until the form is closed. Threads started after WatchCloseSignals inherit the
 * blocked mask, so these signals reach only the watcher thread.
 */
#include "brannoc/MessageLoop.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include "brannoc/ScriptStatus.h"
#include "platform/MessageQueue.h"
#include "window/FileSelectForm.h"

namespace brannoc {

int TWindowView::ShowFileSelect(TFileSelectForm&) {
    // By default no file dialog is shown and the choice counts as cancelled.
    return TFileSelectForm::mrCancel;
}

void RunWindow(TScriptStatus& form, TWindowView& view) {
    using clock = std::chrono::steady_clock;
    form.OnInformation = [&view](const std::string& text) { view.ShowInformation(text); };
    form.OnShowFileSelect = [&view](TFileSelectForm& dialog) { return view.ShowFileSelect(dialog); };
    // The main window is shown when the loop starts; its show handler runs first.
    form.Visible = true;
    form.FormShow();
    view.Refresh();
    auto nextTick = clock::now() + std::chrono::seconds(1);
    while (!form.Closed()) {
        auto now = clock::now();
        if (now >= nextTick) {
            if (form.Timer1Enabled)
                form.Timer1Timer();
            // Restarting from now means a late tick fires once, not once for each missed second.
            nextTick = now + std::chrono::seconds(1);
            view.Refresh();
            continue;
        }
        // Rounding up keeps the wait from ending just before the tick and spinning.
        view.WaitForEvents(std::chrono::ceil<std::chrono::milliseconds>(nextTick - now));
        platform::MainQueue().ProcessMessages();
        view.Refresh();
    }
    // The hooks capture the view, so they are cleared before the view goes.
    form.OnInformation = nullptr;
    form.OnShowFileSelect = nullptr;
}

void WatchCloseSignals(TScriptStatus& form) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, &form] {
        while (true) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0)
                continue;
            // The close runs on the main thread, through the queue, instead of on the signal
            // thread.
            platform::MainQueue().Post([&form] { form.Close(); });
        }
    }).detach();
}

}  // namespace brannoc
