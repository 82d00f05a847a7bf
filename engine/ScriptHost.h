// What a worker (the script thread or the demo replay) needs from the program that hosts it: a place
// to show its progress, the answers only a person can give, the run flag, and the end of the run.
// The program's main window is the host of a real run; tests use hosts of their own.
//
// Threads. The worker never shows anything itself: it hands each call below over to the main thread
// (platform::Synchronize on platform::MainQueue(), or the batched delivery of log lines, status line
// and gauge values), in the order the worker made them, so those members run on the main thread and
// need no lock. Only SetTransferStats and RunGoesOn are called on the worker itself, at any time, and
// must be safe against the main thread (atomics).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/RunRecords.h"

namespace brannoc {

class IScriptHost {
  public:
    virtual ~IScriptHost() = default;

    // --- Main thread, batched or synchronous: nothing waits for them to be shown.
    // One line for the log pane, unchanged.
    virtual void AddLogLine(const std::string& line) = 0;
    // The status line.
    virtual void SetMsgCaption(const std::string& text) = 0;
    // The gauge, in percent.
    virtual void SetGaugePosition(int32_t percent) = 0;

    // --- Main thread, synchronous: the worker waits until the member has returned.
    virtual void ClearLogPane() = 0;
    // An information box; returns when it is closed.
    virtual void ShowInformation(const std::string& text) = 0;
    // Writes `text` to standard output, exactly its bytes.
    virtual void WriteStdOut(const std::string& text) = 0;
    // Lets the user choose among `names`; returns the chosen ones (none when nobody can answer).
    virtual std::vector<std::string> SelectFiles(const std::vector<std::string>& names) = 0;
    // The final hand-over: the run's results, after everything queued before it has been shown.
    // Nothing reaches the host from this worker afterwards.
    virtual void RunFinished(const TTestResults& results) = 0;

    // --- Worker thread, at any time.
    // The transfer rate and the bytes still to go of the transfer in progress.
    virtual void SetTransferStats(int32_t rate, int32_t remaining) = 0;
    // False once the run must end (Cancel, the window closing).
    virtual bool RunGoesOn() const = 0;
};

}  // namespace brannoc
