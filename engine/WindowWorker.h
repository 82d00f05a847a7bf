// What the two worker threads (the script thread and the demo replay) share: their copy of the
// settings, the host that shows their run (IScriptHost), and the hand-over of everything visible to
// the main thread.
// Synchronous hand-overs park their texts and values in fields that the main thread reads while the
// worker waits, so they need no lock; batched updates (BatchWindowUpdates) carry copies under a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/RunRecords.h"
#include "engine/ScriptHost.h"
#include "engine/WorkerThread.h"

namespace brannoc {

class TWindowUpdates;

class TWindowWorker : public TThread {
  public:
    ~TWindowWorker() override;

    // --- Hand-overs to the host (worker thread); without a host they do nothing.
    void SetStatusLine(const std::string& Text);
    void SetProgress(int32_t Percent);
    // An information box unless Settings.Quiet; the worker waits until it is closed.
    void ShowMessageBox(const std::string& Text);
    void ClearStatusPane();
    // One line added to the host's log pane, unchanged.
    void SyncAddLogLine(const std::string& Text);
    // With batching on, log lines, the status line and the gauge, which nothing waits for, are
    // queued and reach the host in batches without the worker waiting; order is kept, as every
    // synchronous hand-over is posted after the batch before it. Call on the main thread before the
    // worker starts; without it every hand-over waits until the host has shown it.
    void BatchWindowUpdates();
    // Waits until the host has shown everything queued (so a Cancel prompted by a line is seen).
    void FlushWindowUpdates();
    // Hands the results over to the host (RunFinished).
    void SyncFinish();
    // RunState := whether the host lets the run go on (true without a host).
    void GetRunState();

    // Script line `Index`, trimmed; empty outside the script.
    std::string GetScriptLine(int32_t Index) const;
    int32_t ScriptLineCount() const;

    // The run's results as the final hand-over gives them to the host.
    virtual TTestResults GetResults() const = 0;

  protected:
    // The worker's own: set by the constructor on the main thread before the worker starts, then
    // written only by the worker; the main thread reads them only inside a synchronous hand-over,
    // while the worker waits for it.
    TTestSettings Settings;
    std::string StatusText;
    bool RunState = false;
    int32_t PercentDone = 0;
    IScriptHost* Owner = nullptr;

  private:
    std::shared_ptr<TWindowUpdates> updates_;
};

}  // namespace brannoc
