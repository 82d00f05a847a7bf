// What the two worker threads (the script thread and the demo replay) share: their copy of the
// settings, the window that owns them, and the synchronous hand-over of everything visible to the
// main thread. The texts and values handed over are parked in fields and read by the main thread
// while the worker waits, so they need no lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/TestDefs.h"
#include "engine/WorkerThread.h"

namespace brannoc {

class TScriptStatus;

class TWindowWorker : public TThread {
  public:
    // --- Hand-overs to the window (worker thread); without a window they do nothing.
    void SetStatusLine(const std::string& Text);
    void SetProgress(int32_t Percent);
    // An information box unless Settings.Quiet; the worker waits until it is closed.
    void ShowMessageBox(const std::string& Text);
    void ClearStatusPane();
    // One line added to the window's log pane, unchanged.
    void SyncAddLogLine(const std::string& Text);
    // Copies the results into the window and runs its ScriptFinished.
    void SyncFinish();
    // RunState := the window's KeepRunning.
    void GetRunState();

    // Script line `Index`, trimmed; empty outside the script.
    std::string GetScriptLine(int32_t Index) const;
    int32_t ScriptLineCount() const;

    // The run's results as the final hand-over gives them to the window.
    virtual TTestResults GetResults() const = 0;

    TTestSettings Settings;
    std::string StatusText;
    bool RunState = false;
    int32_t PercentDone = 0;
    TScriptStatus* Owner = nullptr;
};

}  // namespace brannoc
