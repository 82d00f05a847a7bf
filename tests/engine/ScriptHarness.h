// Runs scripts on a real script thread against a headless main loop: the test's thread pumps
// platform::MainQueue() until the worker's final hand-over has run ScriptFinished.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "brannoc/ScriptStatus.h"
#include "engine/ScriptThread.h"
#include "tests/engine/FakeFtpXfer.h"

namespace brannoc::test {

// A window that records every hand-over call, in order, as "Log:", "Msg:", "Gauge:", "Info:",
// "StdOut:", "Clear" and "Finished", and checks that each runs on the main thread.
class TRecordingWindow : public TScriptStatus {
  public:
    TRecordingWindow();
    void AddLogLine(const std::string& line) override;
    void ClearLogPane() override;
    void SetMsgCaption(const std::string& text) override;
    void SetGaugePosition(int32_t percent) override;
    void ShowInformation(const std::string& text) override;
    void WriteStdOut(const std::string& text) override;
    void ScriptFinished() override;

    std::vector<std::string> Calls;
    std::vector<std::string> StdOut;
    bool Finished = false;
    bool OffMainThread = false;
    // Clears KeepRunning when the status line is set to this text (a Cancel at a known point).
    std::string CancelOnMsg;
    // Clears KeepRunning when this line is added to the log pane.
    std::string CancelOnLog;

  private:
    void Note(const std::string& call);
    std::thread::id main_;
};

// A temporary drive C: (BRANNOC_DRIVE_C) for the life of the object.
class TTempDriveC {
  public:
    TTempDriveC();
    ~TTempDriveC();
    const std::string& Root() const { return root_; }
    // Reads a file given in Windows spelling; empty when missing.
    std::string Read(const std::string& path) const;
    bool Exists(const std::string& path) const;

  private:
    std::string root_;
    std::string previous_;
    bool hadPrevious_ = false;
};

struct TRunOptions {
    std::vector<std::string> Params;
    std::string DownloadPath;
    bool Quiet = false;
    std::string DebugLogPath = "C:\\ProgramData\\Quenlar\\WebEngine\\ftpdebug.txt";
    std::shared_ptr<TFakeFtpState> Fake;  // made when absent
    // Runs on the main thread after the thread is made and before it starts.
    std::function<void(TFTPScriptThread&)> Prepare;
};

struct TRunOutcome {
    TTestResults Results;             // the window's copy after the hand-over
    std::vector<std::string> Calls;   // hand-over calls, in order
    std::vector<std::string> Pane;    // the log pane at the end
    std::vector<std::string> StdOut;  // standard-output writes
    std::vector<std::string> ThreadLog;
    std::array<std::string, TFTPScriptThread::kVarCount> Vars;
    std::vector<std::string> Infos;  // texts of the information boxes
    bool OffMainThread = false;
};

// Splits a file's text at CR LF.
std::vector<std::string> SplitCrLf(const std::string& text);

// Runs `lines` to the end on a worker thread; `window` (when given) is the owner to use.
TRunOutcome RunScriptLines(const std::vector<std::string>& lines, TRunOptions options = {},
                           TRecordingWindow* window = nullptr);

TTestSettings MakeSettings(const std::vector<std::string>& lines, const TRunOptions& options);

// Whether `haystack` holds `needle` as a contiguous run of entries.
bool ContainsRun(const std::vector<std::string>& haystack, const std::vector<std::string>& needle);

}  // namespace brannoc::test
