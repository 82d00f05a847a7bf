// The script thread (unit uRunFTPThread): the worker that runs one script against the FTP
// component. The window creates it suspended, resumes it, and waits for it and frees it at the end.
//
// Threads: the constructor runs on the main thread; Execute runs on the worker. Everything visible
// goes through the main thread's queue (platform::MainQueue()). Log lines, the status line and the
// gauge, which nothing waits for, are queued and handed over in batches without blocking the
// worker; information boxes, standard output, the file selection and the final hand-over are
// synchronous (platform::Synchronize), and so is CheckRunState when updates are still on their way,
// so that a Cancel prompted by a line is seen at the next check. Order is kept. The main thread may call
// CheckTimeout and read the component (Cancel, the timer, the settings window) while the worker runs, so
// the results are held by the shared run state (engine/ScriptRunContext.h) behind their mutex and Waiting
// and Deadline are atomics.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/FtpXferCom.h"
#include "engine/RunRecords.h"
#include "engine/ScriptRunContext.h"
#include "engine/WindowWorker.h"
#include "ftpxfer/FtpXfer.h"
#include "platform/MessageQueue.h"

namespace brannoc {

class TScriptStatus;

// A failing write or creation of the thread log.
class EThreadLogError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How the thread makes its component objects; empty members mean the real component.
struct TComponentFactory {
    TFtpXferCom::TFactory Xfer;
    std::function<std::shared_ptr<ftpxfer::ICertificate>()> Certificate;
};

// The result of running a section or the error handler.
struct TRunResult {
    bool Ok = true;     // no failure
    bool Stop = false;  // the whole run must end
};

class TFTPScriptThread : public TWindowWorker, public TScriptCommandState {
  public:
    // Bound on the repetitions of a failing error-handler section.
    static constexpr int kMaxHandlerRepeats = 10000;
    // Bounds on one listing operation: entries (lines) and bytes of listing text.
    static constexpr int64_t kMaxListingEntries = 1000000;
    static constexpr int64_t kMaxListingBytes = 128 * 1024 * 1024;

    // Main thread. Copies the settings, opens the thread log, sets up the component and wires its
    // events. Raises EThreadLogError when the log cannot be created, and the component's error when
    // the component or certificate object cannot be made.
    TFTPScriptThread(const TTestSettings& Settings, TScriptStatus* Owner, TComponentFactory factory = {});
    // Waits for the body when it runs, then closes the thread log.
    ~TFTPScriptThread() override;

    // The worker's message queue, into which the component posts its events.
    platform::TMessageQueue& Queue() { return queue_; }

    // --- Service operations used by every part of the engine (worker thread).
    void DebugLog(const std::string& Text);
    void LogStatus(const std::string& Text);
    void SendToStdout(const std::string& Text);
    bool FinishWithMessage(const std::string& Text);
    void SetTransferStats(int32_t Rate, int32_t Remaining);
    bool CheckRunState();

    TTestResults GetResults() const override { return CopyResults(); }

    // --- Script language.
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

    // --- Runner and command table.
    void RunScript();
    TRunResult RunFromLabel(const std::string& Label);
    TRunResult HandleError();
    bool ExecuteScriptCommand(const std::string& Line);

    // --- Variable and status commands.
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
    bool DumpStatus(const std::string& FileName);

    // --- FTP layer begin
    // Operation codes of PerformFTPFunc.
    static constexpr uint8_t fCONNECT = 0;
    static constexpr uint8_t fDISCONNECT = 1;
    static constexpr uint8_t fGET = 2;
    static constexpr uint8_t fGETFILES = 3;
    static constexpr uint8_t fPUT = 4;
    static constexpr uint8_t fPUTFILES = 5;
    static constexpr uint8_t fRAWSEND = 6;
    static constexpr uint8_t fDELETEFILE = 7;
    static constexpr uint8_t fDELETEFILES = 8;
    static constexpr uint8_t fLISTDIR = 9;
    static constexpr uint8_t fLISTNAMES = 10;
    static constexpr uint8_t fEDIGET = 11;
    static constexpr uint8_t fFILESAVAILABLE = 12;

    // Operation layer.
    bool PerformFTPFunc(uint8_t Code, const std::string& A, const std::string& B);
    void SetDeadline(int32_t Seconds);
    // Worker and main thread (the window's timer).
    void CheckTimeout();

    // Component events (worker thread).
    void FTPDone(int32_t ErrorCode, const std::string& ErrorText);
    void FTPStateChange(int32_t OldState);
    void FTPConnected(int32_t ErrorCode, const std::string& ErrorText);
    void FTPDisconnected();
    void FTPProgress(int32_t Position, int32_t Total);
    void FTPReply(const std::string& Command, int16_t ReplyCode, const std::string& ReplyText);
    void FTPPreTranslateCommand(std::string& Command);
    void FTPLoopItem(std::string& LocalFile, std::string& RemoteFile, int32_t ItemType, bool& Skip);
    void FTPListItems(const std::string& FileInfo);
    void FTPLoopError(const std::string& LocalFile, const std::string& RemoteFile, int32_t ItemType,
                      int32_t& ErrorCode, const std::string& ErrorText);
    void LogFTPState(int32_t State);

    // Listings and file lists.
    void ParseListing(const std::string& Piece);
    void BuildFileList();
    // Whether a loop over listing entries may go on: false once the run is cancelled, the running
    // operation is past its deadline or the listing is over its bounds (each also stops the
    // component's listing). `CountEntry` counts one more entry of the running listing.
    bool ListingGoesOn(bool CountEntry);
    // Whether the run flag is cleared, without handing anything to the window.
    bool RunCancelled() const;
    // Fails the running listing with `Text`: it is over its bounds.
    void RefuseListing(const std::string& Text);
    bool FilesAvailable(const std::string& Mask);
    void SelectFiles();

    // Connection and setting commands.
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

    // Transfer commands.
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

    // The clock of the operation deadline: the current date and time as a day count with fraction.
    // The default counts in UTC, so a change of the local clock (daylight saving) does not move a
    // deadline; tests set their own. Set it before the thread starts.
    std::function<double()> Clock;
    static double SystemNow();
    double Now() const;
    // Whether the clock is more than a millisecond past the operation deadline.
    bool DeadlinePassed() const;
    std::chrono::milliseconds EventWait() const;  // how long the operation's wait may sleep

    // Helpers of the FTP layer.
    void StartFTPOperation(uint8_t Code, const std::string& A, const std::string& B,
                           std::string& ErrorPrefix);
    void DumpWhileTracing(const std::string& FileName);
    bool LoadSecurityFile(const std::string& Line, bool Certificate);
    bool IsSftp() const;
    // GET's local destination for the remote file name `Name`.
    std::string GetDestination(const std::string& Local, const std::string& Name) const;
    // Fails a download whose remote name would leave the local folder.
    bool RefuseLocalName(const std::string& Name);
    void EnterRemoteFolder();
    bool DownloadEach(const std::string& Folder, const std::string& Prefix, const std::string& Mask);
    // --- FTP layer end

  private:
    // Declared before the fields so it outlives the component wrapper.
    platform::TMessageQueue queue_;

  public:
    // --- Fields.
    std::shared_ptr<ftpxfer::ICertificate> CertObject;
    bool Listing = false;
    std::atomic<bool> Waiting{false};
    std::string RawCommand;
    int32_t FileCount = 0;
    TStringList FileList;
    TStringList NameList;
    uint8_t OpCode = 0;
    // Local date and time as a day count with fraction.
    std::atomic<double> Deadline{0.0};
    std::string StdOutText;
    bool RawMode = false;
    std::string LastVerb;
    std::string ExpectedVerb;
    std::string CurrentFile;
    std::string ListRemainder;
    std::string DeleteMask;
    // The running listing operation: entries and bytes received, and whether it was stopped
    // (cancel, time-out or bounds) or refused as too large. Reset by every operation.
    int64_t ListedEntries = 0;
    int64_t ListedBytes = 0;
    bool ListingStopped = false;
    bool ListingTooLarge = false;
    int64_t MaxListingEntries = kMaxListingEntries;
    int64_t MaxListingBytes = kMaxListingBytes;
    std::unique_ptr<TFtpXferCom> FTP;

  protected:
    // The thread body.
    void Execute() override;

  private:
    void RunGuarded();
    bool RunCommandFor(const std::string& Word, const std::string& Line);
    void WriteDump(const std::string& Name);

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
};

}  // namespace brannoc
