// The state of one run that the commands of a script share, apart from the FTP operation layer's:
// the variables $0 to $64, the results with the mutex that guards them, the error handler set by
// ONERROR and the opener of SHOWFILE (TScriptRunContext, used by the script thread and the demo
// replay alike), and, for the script thread only, the status log and the options the setting
// commands keep (TScriptCommandState).
//
// Threads: everything here belongs to the worker that runs the script, except the results. The
// main thread reads the results (the final hand-over, the window's time-out check through the FTP
// layer), so they are held privately and reached only through the accessors below, each of which
// takes ResultsMutex. Set the shell opener on the main thread before the worker starts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "engine/RunRecords.h"

namespace brannoc {

// A variable number outside $0 to $64.
class EVarRangeError : public std::out_of_range {
  public:
    using std::out_of_range::out_of_range;
};

class TScriptRunContext {
  public:
    static constexpr int kVarCount = 65;  // variables $0 to $64
    using TVarTable = std::array<std::string, kVarCount>;

    // --- Variables (worker thread).
    // Variable n; raises EVarRangeError outside 0 to 64.
    std::string& Var(int32_t n);
    const std::string& Var(int32_t n) const;
    const TVarTable& VarTable() const { return Vars; }
    void SetVars(const TVarTable& Table) { Vars = Table; }
    // A text starting with "$" is the value of the variable it names; any other text is itself.
    std::string ResolveVar(const std::string& Text) const;

    // --- Results (any thread; each accessor holds ResultsMutex).
    int32_t GetResultCode() const;
    std::string GetResultText() const;
    void SetResultCode(int32_t Code);
    void SetResultText(const std::string& Text);
    void SetResult(int32_t Code, const std::string& Text);
    // Failure code with `Text`, unless a text is already there: the first text of a failure is the
    // one reported.
    void FailKeepingFirstText(const std::string& Text);
    // Runs `Change` on the results while holding the mutex; `Change` must not call back in here.
    void UpdateResults(const std::function<void(TTestResults&)>& Change);
    TTestResults CopyResults() const;

    // --- Error handler (worker thread).
    const TOnError& GetOnError() const { return OnError; }
    void SetOnError(const TOnError& Handler) { OnError = Handler; }

    // --- SHOWFILE: opens a file with its associated program; replaceable for tests.
    void SetShellOpener(std::function<void(const std::string& path)> Opener) {
        ShellOpener = std::move(Opener);
    }
    void OpenWithShell(const std::string& Path) const;

  private:
    TVarTable Vars;
    TTestResults Results;
    mutable std::mutex ResultsMutex;  // guards Results
    TOnError OnError;
    std::function<void(const std::string& path)> ShellOpener;
};

// The script thread's own part of the shared state (worker thread only): the status log that dumps
// and the log pane show, and the options the setting commands keep for the operations.
class TScriptCommandState : public TScriptRunContext {
  public:
    // --- Status log.
    const TStringList& GetStatusList() const { return StatusList; }
    void AddStatus(const std::string& Entry) { StatusList.push_back(Entry); }
    void PutStatusOnTop(const std::string& Entry) { StatusList.insert(StatusList.begin(), Entry); }
    void ClearStatusList() { StatusList.clear(); }

    // --- Options.
    // Seconds an operation may take before the run fails with a time-out.
    int32_t GetOpTimeout() const { return OpTimeout; }
    void SetOpTimeout(int32_t Seconds) { OpTimeout = Seconds; }
    // The remote folder the script settled on (SETREMOTEDIR); every operation returns to it.
    const std::string& GetRemoteDir() const { return RemoteDir; }
    void SetRemoteDir(const std::string& Dir) { RemoteDir = Dir; }
    // Kept as the script sets them; no operation reads them.
    void SetLastUrl(const std::string& Url) { LastUrl = Url; }
    void SetRetryCount(int32_t Count) { RetryCount = Count; }
    void SetResetFlag(bool Flag) { ResetFlag = Flag; }

  private:
    TStringList StatusList;
    int32_t OpTimeout = 90;
    std::string RemoteDir;
    std::string LastUrl;
    int32_t RetryCount = 0;
    bool ResetFlag = false;
};

}  // namespace brannoc
