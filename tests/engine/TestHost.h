// The engine's host in its tests: records every hand-over, in order, as "Log:", "Msg:", "Gauge:",
// "Info:", "StdOut:", "Clear" and "Finished", keeps what a window would show, answers the file
// selection, and checks that each hand-over runs on the thread that made the host (the test's main
// thread, which serves platform::MainQueue()).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/ScriptHost.h"

namespace brannoc::test {

class TTestHost : public IScriptHost {
  public:
    TTestHost();

    void AddLogLine(const std::string& line) override;
    void SetMsgCaption(const std::string& text) override;
    void SetGaugePosition(int32_t percent) override;
    void ClearLogPane() override;
    void ShowInformation(const std::string& text) override;
    void WriteStdOut(const std::string& text) override;
    std::vector<std::string> SelectFiles(const std::vector<std::string>& names) override;
    void RunFinished(const TTestResults& results) override;
    void SetTransferStats(int32_t rate, int32_t remaining) override;
    bool RunGoesOn() const override { return KeepRunning.load(); }

    // The run flag, as the window's Cancel clears it.
    void Cancel() { KeepRunning = false; }
    std::atomic<bool> KeepRunning{true};
    std::atomic<int32_t> XferRate{0};
    std::atomic<int32_t> BytesLeft{0};

    std::vector<std::string> Calls;
    std::vector<std::string> LogPane;  // one entry per line added since the last clear
    std::string Msg;                   // the status line
    int32_t Gauge = 0;
    std::vector<std::string> StdOut;
    TTestResults Results;  // as the final hand-over gave them
    bool Finished = false;
    int FinishedRuns = 0;
    bool OffMainThread = false;

    // The answer to the file selection; without it nothing is chosen, as when nobody can answer.
    std::function<std::vector<std::string>(const std::vector<std::string>& names)> OnSelectFiles;
    // Cancels the run when the status line is set to this text (a Cancel at a known point).
    std::string CancelOnMsg;
    // Cancels the run when this line is added to the log pane.
    std::string CancelOnLog;
    // Sees every line added to the log pane, after it is added.
    std::function<void(const std::string& line)> OnLogLine;

  private:
    void Note(const std::string& call);
    void CheckThread();
    std::thread::id main_;
};

}  // namespace brannoc::test
