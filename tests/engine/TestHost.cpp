/*
 * Records each window call for the engine tests. Every call first checks its thread against the
 * one that built the host and appends a prefixed entry to Calls, then stores its effect for the
 * test to inspect. Log lines and status text can clear the run flag when they match a chosen text.
 * Transfer statistics bypass both the record and the thread check.
 */
#include "tests/engine/TestHost.h"

namespace brannoc::test {

// main_ is the constructing thread; CheckThread compares every later call against it.
TTestHost::TTestHost() : main_(std::this_thread::get_id()) {}

void TTestHost::CheckThread() {
    if (std::this_thread::get_id() != main_) {
        // The flag is never reset, so a single off-thread call stays visible to the test.
        OffMainThread = true;
    }
}

void TTestHost::Note(const std::string& call) {
    CheckThread();
    Calls.push_back(call);
}

void TTestHost::AddLogLine(const std::string& line) {
    Note("Log:" + line);
    LogPane.push_back(line);
    // An empty CancelOnLog turns this trigger off.
    if (!CancelOnLog.empty() && line == CancelOnLog) {
        Cancel();
    }
    // The callback sees the line only after it is in LogPane and after any cancel has taken
    // effect.
    if (OnLogLine) {
        OnLogLine(line);
    }
}

void TTestHost::SetMsgCaption(const std::string& text) {
    Note("Msg:" + text);
    Msg = text;
    if (!CancelOnMsg.empty() && text == CancelOnMsg) {
        Cancel();
    }
}

void TTestHost::SetGaugePosition(int32_t percent) {
    Note("Gauge:" + std::to_string(percent));
    Gauge = percent;
}

void TTestHost::ClearLogPane() {
    Note("Clear");
    LogPane.clear();
}

void TTestHost::ShowInformation(const std::string& text) {
    Note("Info:" + text);
}

void TTestHost::WriteStdOut(const std::string& text) {
    Note("StdOut:" + text);
    StdOut.push_back(text);
}

std::vector<std::string> TTestHost::SelectFiles(const std::vector<std::string>& names) {
    CheckThread();
    // With no OnSelectFiles set, nothing is chosen.
    return OnSelectFiles ? OnSelectFiles(names) : std::vector<std::string>{};
}

void TTestHost::RunFinished(const TTestResults& results) {
    Note("Finished");
    Results = results;
    Finished = true;
    ++FinishedRuns;
}

// Writes only the atomics, with no Note or thread check, so any thread may call it and it leaves
// no entry in Calls.
void TTestHost::SetTransferStats(int32_t rate, int32_t remaining) {
    XferRate.store(rate);
    BytesLeft.store(remaining);
}

}  // namespace brannoc::test
