// The engine's program body: creates the main window and runs its message loop, drawn by FLTK when a
// display is there and headless otherwise. No command-line argument is read; the exit code is 0.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "brannoc/FltkView.h"
#include "brannoc/MessageLoop.h"
#include "brannoc/ScriptStatus.h"
#include "brannoc/TerminalView.h"
#include "brannoc/VersionInfo.h"
#include "platform/MessageQueue.h"

BRANNOC_EMBED_VERSION_INFO(BRANNOC_FILE_VERSION);

int main() {
    // A parent that closed its end of a pipe loses the text; the engine goes on.
    std::signal(SIGPIPE, SIG_IGN);
    platform::MainQueue();
    auto form = std::make_unique<brannoc::TScriptStatus>();
    brannoc::WatchCloseSignals(*form);
    form->FormCreate();
    {
        std::unique_ptr<brannoc::TWindowView> view;
        if (brannoc::FltkOpenDisplay()) {
            view = std::make_unique<brannoc::TFltkView>(*form);
        } else {
            auto terminal = std::make_unique<brannoc::TTerminalView>(*form);
            form->Unattended = !terminal->HasTerminal();
            view = std::move(terminal);
        }
        brannoc::RunWindow(*form, *view);
    }
    try {
        form->FormDestroy();
    } catch (const std::exception&) {
        // The debug log could not be closed: nothing is left to report it to.
    }
    form.reset();
    std::fflush(nullptr);
    // The signal watcher is still waiting; end without running static destructors under it.
    std::_Exit(0);
}
