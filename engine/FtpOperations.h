// The FTP operation layer of the script thread: it owns the component wrapper, starts every FTP
// operation of a script (PerformFTPFunc) and waits for it on the thread's message queue, handles the
// component's events, and gathers the listings into the list of files the multi-file commands work on.
//
// Threads: made on the main thread inside the script thread's constructor; everything else runs on
// the worker, except CheckTimeout and the component handle, which the main thread may use while the
// worker runs (the window's timer, Cancel and the settings window). So Waiting and Deadline are
// atomics, the results live in the thread's shared state behind its mutex, and the wrapper's Abort is
// safe from either thread. The operation state below is private: commands reach it only through
// PerformFTPFunc, FilesAvailable and TakeFileList, and the setting commands reach the component's
// settings through Component() between operations.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "engine/FtpXferCom.h"
#include "engine/RunRecords.h"
#include "ftpxfer/FtpXfer.h"
#include "platform/MessageQueue.h"

namespace brannoc {

class TScriptCommandState;
struct TFtpOperationsProbe;

// How the thread makes its component objects; empty members mean the real component.
struct TComponentFactory {
    TFtpXferCom::TFactory Xfer;
    std::function<std::shared_ptr<ftpxfer::ICertificate>()> Certificate;
};

// What the operation layer needs from the thread that runs it (worker thread).
class TFtpOperationHost {
  public:
    virtual void DebugLog(const std::string& Text) = 0;
    virtual void LogStatus(const std::string& Text) = 0;
    virtual bool FinishWithMessage(const std::string& Text) = 0;
    virtual void SetTransferStats(int32_t Rate, int32_t Remaining) = 0;
    virtual bool CheckRunState() = 0;
    virtual bool RunCancelled() const = 0;
    virtual bool DumpStatus(const std::string& FileName) = 0;
    // Results, options and status log of the run.
    virtual TScriptCommandState& CommandState() = 0;

  protected:
    ~TFtpOperationHost() = default;
};

class TFtpOperations {
  public:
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

    // Bounds on one listing operation: entries (lines) and bytes of listing text.
    static constexpr int64_t kMaxListingEntries = 1000000;
    static constexpr int64_t kMaxListingBytes = 128 * 1024 * 1024;

    // Main thread. Makes nothing yet: Create does, once the thread log is open.
    TFtpOperations(TFtpOperationHost& Host, platform::TMessageQueue& Queue);
    // Main thread. Makes the certificate object and the component, gives the component its
    // defaults and the proxy of `Info`, and wires its events. Raises the component's error when the
    // component or certificate object cannot be made.
    void Create(TComponentFactory Factory, const TTransmitInfo& Info);

    // --- Worker thread.
    bool PerformFTPFunc(uint8_t Code, const std::string& A, const std::string& B);
    // Lists the current remote folder; true when a plain file matches `Mask`. Otherwise the run ends
    // with "No files found." (or fails, for a cancel or a listing over its bounds).
    bool FilesAvailable(const std::string& Mask);
    // The plain files FilesAvailable found, handed over (the layer's list is left empty).
    TStringList TakeFileList();
    // A multi-file download command's GETs, overlapped with making their files durable. While a
    // batch is open an fGET ends once its file has arrived, and SettleDownloads puts the files in
    // place, in order, each only once its data is on disk. False when the component keeps every
    // download whole: then each fGET ends with its file in place, as without a batch.
    bool BeginDownloads();
    // Puts in place the batch's files whose data is on disk (`All`: every one, waiting for them) and
    // gives each one's local name, as its fGET had it, to `Placed`, in order. False at the first file
    // that fails: the run's result is that file's failure as its fGET would have reported it, and the
    // files after it are dropped. A failed fGET's result from before the call stays otherwise.
    bool SettleDownloads(bool All, const std::function<void(const std::string&)>& Placed);
    // Closes the batch; files not yet in place are dropped (never put in place).
    void EndDownloads();
    // The component's settings, for the setting commands between operations.
    TFtpXferCom& Component() { return *FTP; }
    ftpxfer::ICertificate& AttachCertificate();
    // A status dump to FileName when the component traces.
    void DumpWhileTracing(const std::string& FileName);
    void ClearListings();
    // Releases the component for good; the wrapper stays for the window to read until it is freed.
    void Close();

    // --- Worker and main thread (the window's timer).
    void CheckTimeout();
    // The component wrapper as the main thread sees it (Cancel, the settings window).
    const std::unique_ptr<TFtpXferCom>& ComponentHandle() const { return FTP; }

    // --- Set on the main thread before the worker starts.
    // The clock of the operation deadline: the current date and time as a day count with fraction.
    // The default counts in UTC, so a change of the local clock (daylight saving) does not move a
    // deadline; tests set their own.
    void SetClock(std::function<double()> NowFunction) { Clock = std::move(NowFunction); }
    static double SystemNow();
    void SetListingBounds(int64_t Entries, int64_t Bytes);

    // --- Component events: called by the component, through the wiring Create makes, on the
    // worker thread while it is inside a component call or waits for an operation.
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

    // GET's remote file name, kept as the component's loop items are.
    void SetCurrentFile(const std::string& Name) { CurrentFile = Name; }

  private:
    friend struct TFtpOperationsProbe;  // tests: the operation state around the events

    void StartFTPOperation(uint8_t Code, const std::string& A, const std::string& B,
                           std::string& ErrorPrefix);
    // Inside a catch: the failure of the component call of the operation with `ErrorPrefix` becomes
    // the run's result (status line and error dump for the component's own errors).
    void CallFailed(const std::string& ErrorPrefix);
    void TryErrorDump();
    void SetDeadline(int32_t Seconds);
    double Now() const;
    // Whether the clock is more than a millisecond past the operation deadline.
    bool DeadlinePassed() const;
    std::chrono::milliseconds EventWait() const;  // how long the operation's wait may sleep
    void LogFTPState(int32_t State);
    void LogStatus(const std::string& Text) { host_.LogStatus(Text); }
    TScriptCommandState& State() { return host_.CommandState(); }

    // Listings.
    void ParseListing(const std::string& Piece);
    void BuildFileList();
    // Whether a loop over listing entries may go on: false once the run is cancelled, the running
    // operation is past its deadline or the listing is over its bounds (each also stops the
    // component's listing). `CountEntry` counts one more entry of the running listing.
    bool ListingGoesOn(bool CountEntry);
    // Fails the running listing with `Text`: it is over its bounds.
    void RefuseListing(const std::string& Text);

    TFtpOperationHost& host_;
    platform::TMessageQueue& queue_;
    std::function<double()> Clock;

    // The running operation (worker thread; Waiting and Deadline also main thread).
    uint8_t OpCode = 0;
    std::atomic<bool> Waiting{false};
    // Date and time as a day count with fraction.
    std::atomic<double> Deadline{0.0};
    bool RawMode = false;
    bool Listing = false;
    std::string LastVerb;      // verb of the last command the component sent
    std::string ExpectedVerb;  // verb whose completion ends the operation
    int32_t FileCount = 0;     // items of a multi-file operation
    std::string CurrentFile;
    std::string DeleteMask;

    // The open batch of downloads: the fGETs whose files have arrived and are not in place yet.
    struct TBatchedGet {
        std::string Local;
        std::string ErrorPrefix;
    };
    bool Batch = false;
    std::deque<TBatchedGet> Batched;
    // SettleDownloads waits for the disk: the operation deadline applies to that wait too.
    std::atomic<bool> Settling{false};

    // Listings: the text not yet ended by a line break, names of name listings, lines of directory
    // listings (then the plain files paired from both).
    std::string ListRemainder;
    TStringList NameList;
    TStringList FileList;
    // The running listing operation: entries and bytes received, and whether it was stopped
    // (cancel, time-out or bounds) or refused as too large. Reset by every operation.
    int64_t ListedEntries = 0;
    int64_t ListedBytes = 0;
    bool ListingStopped = false;
    bool ListingTooLarge = false;
    int64_t MaxListingEntries = kMaxListingEntries;
    int64_t MaxListingBytes = kMaxListingBytes;

    std::shared_ptr<ftpxfer::ICertificate> CertObject;
    std::unique_ptr<TFtpXferCom> FTP;
};

}  // namespace brannoc
