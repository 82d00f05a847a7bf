// The script thread (unit uRunFTPThread): the worker that runs one script against the FTP
// component. The window creates it suspended, resumes it, and waits for it and frees it at the end.
// It is made of four parts, each with its own header:
//   - the runner of lines, sections, GOTO, ONERROR and cancel (engine/ScriptRunner.h), shared with the
//     demo replay;
//   - the command handlers, declared below and grouped by their source files: variable and status
//     commands (VariableCommands.cpp), connection and setting commands (ConnectionCommands.cpp),
//     transfer commands (TransferCommands.cpp), and the dispatcher (CommandTable.cpp);
//   - the FTP operation layer with its events and listings (engine/FtpOperations.h), which owns the
//     component wrapper and the state of the running operation;
//   - the state the commands share: variables, results, the error handler, the status log and the
//     options (engine/ScriptRunContext.h), a base of this class.
//
// Threads: the constructor runs on the main thread; Execute runs on the worker. Everything visible
// goes through the main thread's queue (platform::MainQueue()). Log lines, the status line and the
// gauge, which nothing waits for, are queued and handed over in batches without blocking the
// worker; information boxes, standard output, the file selection and the final hand-over are
// synchronous (platform::Synchronize), and so is CheckRunState when updates are still on their way,
// so that a Cancel prompted by a line is seen at the next check. Order is kept. While the worker runs,
// the main thread may only call CheckTimeout, GetResults and use the component handle FTP (Cancel, the
// timer, the settings window); results are reached only through their guarded accessors. Every field
// of this class, but the read-only handle FTP, is private and belongs to the worker (the fields of
// TWindowWorker are the window hand-over's).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/FtpOperations.h"
#include "engine/FtpXferCom.h"
#include "engine/RunRecords.h"
#include "engine/ScriptRunContext.h"
#include "engine/WindowWorker.h"
#include "ftpxfer/FtpXfer.h"
#include "platform/FolderIndex.h"
#include "platform/MessageQueue.h"

namespace brannoc {

// A failing write or creation of the thread log.
class EThreadLogError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The result of running a section or the error handler.
struct TRunResult {
    bool Ok = true;     // no failure
    bool Stop = false;  // the whole run must end
};

class TFTPScriptThread : public TWindowWorker, public TScriptCommandState, private TFtpOperationHost {
  public:
    // Bound on the repetitions of a failing error-handler section.
    static constexpr int kMaxHandlerRepeats = 10000;

    // Main thread. Copies the settings, opens the thread log, sets up the component and wires its
    // events. Raises EThreadLogError when the log cannot be created, and the component's error when
    // the component or certificate object cannot be made.
    TFTPScriptThread(const TTestSettings& Settings, IScriptHost* Owner, TComponentFactory factory = {});
    // Waits for the body when it runs, then closes the thread log.
    ~TFTPScriptThread() override;

    // The worker's message queue, into which the component posts its events.
    platform::TMessageQueue& Queue() { return queue_; }
    // The FTP operation layer (worker thread; before the start, the main thread sets its clock and
    // listing bounds, and tests reach its events through it).
    TFtpOperations& Operations() { return ftp_; }

    // --- Service operations used by every part of the engine (worker thread).
    void DebugLog(const std::string& Text) override;
    void LogStatus(const std::string& Text) override;
    void SendToStdout(const std::string& Text);
    bool FinishWithMessage(const std::string& Text) override;
    void SetTransferStats(int32_t Rate, int32_t Remaining) override;
    bool CheckRunState() override;
    // Whether the run flag is cleared, without handing anything to the window.
    bool RunCancelled() const override;
    // Any thread: the results as the final hand-over gives them.
    TTestResults GetResults() const override { return CopyResults(); }
    // Worker and main thread (the window's timer): fails a waiting operation past its deadline.
    void CheckTimeout() { ftp_.CheckTimeout(); }

    // --- Script language (ScriptLanguage.cpp).
    static std::string GetCommandWord(const std::string& Line);
    static std::string GetCommandArgs(const std::string& Line);
    static bool UnquoteString(std::string& Text);
    static void SplitPlus(const std::string& Text, std::string& Rest, std::string& Head);
    static void ParseParam(const std::string& Line, std::string& Name, std::string& Value);
    // The value of the first parameter line named `Name`; empty when there is none.
    static std::string FindParam(const TStringListRef& Params, const std::string& Name);
    std::string LookupParam(const std::string& Name) const;
    std::string SubstituteBraces(const std::string& Text) const;
    // The text before the first "{" followed by the value `Lookup` gives for the name in braces.
    static std::string SubstituteBracesWith(const std::string& Text,
                                            const std::function<std::string(const std::string&)>& Lookup);
    void Evaluate(std::string& Text) const;
    // The trimmed text cut at every "+", each term given to `Term`, the results joined.
    static std::string JoinPlusTerms(const std::string& Text,
                                     const std::function<std::string(std::string)>& Term);
    static std::string GetArgRaw(const std::string& Line);
    std::string GetArgEval(const std::string& Line, int Index, bool& Quoted) const;
    std::string GetArgEval(const std::string& Line, int Index) const;
    std::string GetSubArg(const std::string& Text, int Index, bool& Quoted) const;
    std::string GetArgValue(const std::string& Line, int Index) const;
    static int32_t VarIndex(const std::string& Text);

    // --- Runner and command table (ScriptRunner.cpp, CommandTable.cpp).
    void RunScript();
    TRunResult RunFromLabel(const std::string& Label);
    TRunResult HandleError();
    bool ExecuteScriptCommand(const std::string& Line);

    // --- Variable and status commands (VariableCommands.cpp).
    bool DoSetVar(const std::string& Line);
    bool DoTrim(const std::string& Line);
    bool DoCopy(const std::string& Line);
    bool DoMathAdd(const std::string& Line);
    bool DoMathSub(const std::string& Line);
    bool DoPos(const std::string& Line);
    bool DoLength(const std::string& Line);
    bool DoStatusMsg(const std::string& Line);
    bool DoShowStatus(const std::string& Line);
    bool DoDumpStatus(const std::string& Line);
    bool DoStatusPercent(const std::string& Line);
    bool DoShowFile(const std::string& Line);
    bool DoMessage(const std::string& Line);
    // Writes the settings block and the status log to FileName ("C:\qnFTPStatus.txt" when empty).
    bool DumpStatus(const std::string& FileName) override;

    // --- Connection and setting commands (ConnectionCommands.cpp).
    bool DoConnect(const std::string& Line);
    bool DoDisconnect(const std::string& Line);
    bool DoFtpType(const std::string& Line);
    bool DoSetUrl(const std::string& Line);
    bool DoSetPort(const std::string& Line);
    bool DoSetLogin(const std::string& Line);
    bool DoSetAuthMode(const std::string& Line);
    bool DoSetPass(const std::string& Line);
    bool DoSetCert(const std::string& Line);
    bool DoSetPrivateKey(const std::string& Line);
    bool DoSetEncryption(const std::string& Line);
    bool DoSetCompression(const std::string& Line);
    bool DoSetAsciiMode(const std::string& Line);
    bool DoSetBinaryMode(const std::string& Line);
    bool DoSetActive(const std::string& Line);
    bool DoSetPassive(const std::string& Line);
    bool DoSetStrictHost(const std::string& Line);
    bool DoSetLocalDir(const std::string& Line);
    bool DoSetRemoteDir(const std::string& Line);
    bool DoTimeout(const std::string& Line);
    bool DoRetries(const std::string& Line);
    bool DoHostType(const std::string& Line);
    bool DoResetAll(const std::string& Line);
    bool DoDebug(const std::string& Line);

    // --- Transfer commands (TransferCommands.cpp).
    bool DoSendCmd(const std::string& Line);
    bool DoGet(const std::string& Line);
    bool DoGetEdi(const std::string& Line);
    bool DoPut(const std::string& Line);
    bool DoPutFiles(const std::string& Line);
    bool DoGetFiles(const std::string& Line);
    bool DoDownloadFiles(const std::string& Line);
    bool DoSelectAndDownload(const std::string& Line);
    bool DoDeleteFile(const std::string& Line);
    bool DoDeleteFiles(const std::string& Line);
    bool DoListDir(const std::string& Line);
    bool DoListNames(const std::string& Line);
    // GET's local destination for the remote file name `Name`.
    std::string GetDestination(const std::string& Local, const std::string& Name) const;

  protected:
    // The thread body.
    void Execute() override;

  private:
    TScriptCommandState& CommandState() override { return *this; }
    TFtpXferCom& Component() { return ftp_.Component(); }
    bool PerformFTPFunc(uint8_t Code, const std::string& A, const std::string& B) {
        return ftp_.PerformFTPFunc(Code, A, B);
    }

    void RunGuarded();
    void WriteDump(const std::string& Name);

    // Helpers of the commands.
    bool LoadSecurityFile(const std::string& Line, bool Certificate);
    bool IsSftp();
    // Lists the remote folder; when a file matches `Mask`, FileList holds the folder's plain files.
    bool FilesAvailable(const std::string& Mask);
    void SelectFiles();
    // Fails a download whose remote name would leave the local folder.
    bool RefuseLocalName(const std::string& Name);
    void EnterRemoteFolder();
    // Mask := argument 2 ("*.*" when empty); enters the remote folder and lists it for the mask.
    bool ListMatchingFiles(const std::string& Line, std::string& Mask);
    bool DownloadEach(const std::string& Folder, const std::string& Prefix, const std::string& Mask);

    // Declared before the operation layer so it outlives the component wrapper.
    platform::TMessageQueue queue_;
    TFtpOperations ftp_{*this, queue_};

  public:
    // The component wrapper the operation layer owns, for the main thread (Cancel, the settings
    // window): the handle cannot be reseated, and the wrapper's calls are safe from either thread.
    const std::unique_ptr<TFtpXferCom>& FTP = ftp_.ComponentHandle();

  private:
    // The plain files of the remote folder the running multi-file command works on.
    TStringList FileList;
    // The last text handed to standard output.
    std::string StdOutText;

    // What each dump file of this run holds, so that the next dump to it only adds the status-log
    // entries logged since (a failing handler dumps after every repetition).
    struct TDumpRecord {
        std::string Path;  // native path
        size_t Entries = 0;
        int64_t Size = 0;
        uint64_t Generation = 0;  // dumpGeneration_ when written
    };
    static constexpr size_t kMaxDumpRecords = 16;
    std::vector<TDumpRecord> dumpRecords_;
    // Counts the settings blocks put on top of the status log: a new one shifts every entry.
    uint64_t dumpGeneration_ = 0;
    bool blockOnTop_ = false;

    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> threadLog_;
    // The local folders' names as this run resolves them (a download target per file); asked from
    // const readers too, and safe on any thread.
    mutable platform::TFolderIndex localNames_;
};

}  // namespace brannoc
