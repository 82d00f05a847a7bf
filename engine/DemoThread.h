// The demo replay (unit uRunFTPDemoThread): walks the bank's script with the same runner and line
// syntax as a real run, but without any network. Its command table does almost nothing; every
// transfer command replays the log captured from a real run into the window's log pane at a fixed
// pace, and a download copies the file captured from that run to the place the script names. A
// replay always reports success, writes nothing to standard output and leaves no dump or log.
//
// Threads: the constructor runs on the main thread, Execute on the worker; everything visible goes
// through the synchronous hand-over (TWindowWorker). The variables, the results and the error
// handler are the shared run state (TScriptRunContext, its results guarded there); every field of
// this class is private and belongs to the worker. Set the replaceable pauses and the shell opener
// before the start.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/RunRecords.h"
#include "engine/ScriptRunContext.h"
#include "engine/ScriptThread.h"
#include "engine/WindowWorker.h"

namespace brannoc {

// The captured log cannot be read.
class EDemoFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TFTPDemoThread : public TWindowWorker, public TScriptRunContext {
  public:
    static constexpr const char* kCancelText = "Cancelled by operator";
    enum class TTransferKind { GET, GETFILES, PUT, PUTFILES };

    // Main thread. Copies the settings and loads the captured log (one entry per line); raises
    // EDemoFileError when it cannot be read. ResultFile may be empty and is not tested here.
    TFTPDemoThread(const TTestSettings& Settings, IScriptHost* Owner, const std::string& DemoLogFile,
                   const std::string& ResultFile);
    ~TFTPDemoThread() override;

    TTestResults GetResults() const override { return CopyResults(); }

    // --- Run state. True when the run must stop ("Cancelled by operator").
    bool CheckRunState();

    // --- Replay.
    void ReplayTransfer(TTransferKind Kind, const std::string& Arg1);
    void ReplayNextLine();
    void AddLogLine(const std::string& Line);

    // --- Script language: the replay's twins of the script thread's readers.
    static bool UnquoteString(std::string& Text);
    std::string LookupParam(const std::string& Name) const;
    std::string SubstituteBraces(const std::string& Text) const;
    void Evaluate(std::string& Text) const;
    std::string GetArgEval(const std::string& Line, int Index, bool& Quoted) const;
    // Argument `Index`; an unquoted one is then looked up as a variable reference.
    std::string GetArgValue(const std::string& Line, int Index) const;

    // --- Runner and command table.
    void RunScript();
    TRunResult RunFromLabel(const std::string& Label);
    TRunResult HandleError();
    bool ExecuteScriptCommand(const std::string& Line);
    // The replay keeps no thread log.
    void DebugLog(const std::string&) {}

    // The pauses of the replay; replaceable for tests.
    void SetSleep(std::function<void(std::chrono::milliseconds)> Pause) { Sleep = std::move(Pause); }

  protected:
    void Execute() override;

  private:
    void Pause(std::chrono::milliseconds span);

    std::function<void(std::chrono::milliseconds)> Sleep;
    std::string ResultFile;
    TStringList DemoLines;
    int32_t DemoLineIndex = 0;
};

}  // namespace brannoc
