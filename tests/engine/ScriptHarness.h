// Runs scripts on a real script thread against a headless main loop: the test's thread pumps
// platform::MainQueue() until the worker's final hand-over has reached the host.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/ScriptThread.h"
#include "tests/engine/FakeFtpXfer.h"
#include "tests/engine/TestHost.h"

namespace brannoc::test {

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
    TTestResults Results;             // the host's copy after the hand-over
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

// Runs `lines` to the end on a worker thread; `host` (when given) is the host to use.
TRunOutcome RunScriptLines(const std::vector<std::string>& lines, TRunOptions options = {},
                           TTestHost* host = nullptr);

TTestSettings MakeSettings(const std::vector<std::string>& lines, const TRunOptions& options);

// Whether `haystack` holds `needle` as a contiguous run of entries.
bool ContainsRun(const std::vector<std::string>& haystack, const std::vector<std::string>& needle);

}  // namespace brannoc::test
