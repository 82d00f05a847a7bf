// The component object behind IFtpXfer: its settings (readable from any thread), the event
// delivery into the owner's queue, and the operations, which it hands to its one session (ISession:
// libcurl for FTP and FTPS, libssh for SFTP) without knowing which protocol that speaks.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ftpxfer/Committer.h"
#include "ftpxfer/DebugTrace.h"
#include "ftpxfer/FtpListing.h"
#include "ftpxfer/FtpXfer.h"
#include "ftpxfer/FtpXferSettings.h"
#include "ftpxfer/XferSession.h"
#include "platform/FolderIndex.h"
#include "platform/MessageQueue.h"

namespace ftpxfer {

// Values of the component's state (StateText).
enum : int32_t {
    STATE_DISCONNECTED = 0,
    STATE_CONNECTING = 1,
    STATE_CONNECTED = 2,
    STATE_COMMAND = 3,
    STATE_LISTING = 4,
    STATE_DOWNLOADING = 5,
    STATE_UPLOADING = 6,
    STATE_DELETING = 7,
    STATE_DISCONNECTING = 8,
};

class TFtpXfer : public IFtpXfer {
  public:
    TFtpXfer(platform::TMessageQueue& owner, const TFtpXferEvents& events);
    ~TFtpXfer() override;

#define FTPXFER_SETTING_ACCESSORS(Type, Name, Default, Applies) \
    Type Name() const override {                                \
        std::lock_guard lock(mutex_);                           \
        return settings_.Name;                                  \
    }                                                           \
    void Set##Name(TSettingArg<Type> value) override {          \
        {                                                       \
            std::lock_guard lock(mutex_);                       \
            settings_.Name = value;                             \
        }                                                       \
        Changed();                                              \
    }
    FTPXFER_SETTINGS(FTPXFER_SETTING_ACCESSORS)
#undef FTPXFER_SETTING_ACCESSORS

    std::string Version() const override;
    int32_t TransferRate() const override;
    std::string MyIP() const override;
    std::string MyHostName() const override;
    int32_t BufferSize() const override;
    std::string ErrorMessage(int32_t code) const override;
    std::string StateText(int32_t state) const override;

    void Connect(const std::string& host, int32_t port, int32_t protocol) override;
    void GetFile() override;
    void GetFile(const std::string& local, const std::string& remote) override;
    void PutFile(const std::string& local) override;
    void PutFile(const std::string& local, const std::string& remote) override;
    void GetFiles(const std::string& local) override;
    void GetFiles(const std::string& local, const std::string& remote, int32_t flags) override;
    void PutFiles(const std::string& local) override;
    void PutFiles(const std::string& local, const std::string& remote) override;
    void DeleteFile(const std::string& remote) override;
    void DeleteFiles(const std::string& remote, int32_t flags) override;
    void ListDir() override;
    void ListNames() override;
    void SendCommand(const std::string& line) override;
    void Disconnect() override;
    void Abort() override;
    bool BeginGetBatch() override;
    void SettleGetBatch(bool all, const std::function<void()>& placed) override;
    void EndGetBatch() override;

  private:
    TFtpXferSettings Snapshot() const;
    void Changed();  // a setting changed: the trace file follows DebugFile

    // Events. Out events are queued into the owner's queue; in/out events are answered at once on the
    // owner's thread after everything queued before them has run.
    void Post(std::function<void()> message);
    void Pump();
    void InOut(const std::function<void()>& call);
    void SetState(int32_t state);
    void FireDone(int32_t code, const std::string& text);
    void FireReply(const std::string& command, int16_t code, const std::string& line);
    std::string PreTranslate(const std::string& command);  // returns the command to send, no CR LF
    bool LoopItem(std::string& local, std::string& remote, int32_t type);  // false: skip
    // A failed item goes to OnLoopError; the operation goes on with the next item when the handler
    // clears the code, and ends with that code otherwise.
    void ItemFailed(const std::string& local, const std::string& remote, int32_t type, int32_t code,
                    const std::string& text);
    // Runs one item's transfer; a non-fatal error becomes ItemFailed. True when the item succeeded.
    bool TryItem(const std::string& local, const std::string& remote, int32_t type,
                 const std::function<void()>& transfer);

    // Operation frame: one at a time; state and events settled before it returns or throws.
    void Run(int32_t state, const std::function<void()>& body);
    void CheckAbort() const;
    void RequireConnection();  // also hands the settings changed since Connect to the session
    // Ends the session (QUIT, bounded); OnDisconnected when one was open and `fireEvent`.
    void CloseSession(bool fireEvent);
    // After a failed call: a session whose connection is gone is ended and the loss reported.
    void ReportLoss();

    // Steps shared by the operations.
    std::string ChangeFolder(const std::string& folder);  // announces and does a CWD; returns the folder
    void Listing(bool namesOnly);
    std::vector<TListEntry> ReadFolder(const std::string& folder);
    // The items of a multi-file operation on the remote folder: what is neither file nor folder is
    // skipped, unsafe names are refused, OnLoopItem is asked about the rest, and `item` gets the local
    // (empty without `local`) and remote names it left, with the item's type.
    void ForEachRemoteItem(const std::string& remote, const std::string* local,
                           const std::function<void(const std::string&, std::string&, int32_t)>& item);
    // Transfers one file and hands it to the committer; its end (OnDone, or a failure like any failed
    // item when `loop`, else thrown) is reported by SettleDownloads once it is durable and in place.
    void DownloadOne(const std::string& local, const std::string& remote, int32_t type, bool loop);
    // Reports the handed-over downloads whose commit has ended, all but the newest `keep`, after waiting
    // until no more than `unsynced` are still syncing (or an abort). Returns how many are in place.
    // With `placed` (a batch): each file's OnDone is delivered and then `placed` called, and the first
    // file that fails is thrown, the files after it left unplaced.
    int SettleDownloads(size_t keep, size_t unsynced, const std::function<void()>* placed = nullptr);
    // Every one; an abort that cut the wait is thrown.
    int SettleAllDownloads(const std::function<void()>* placed = nullptr);
    // The operation ends by an error: the downloads not yet reported are put in place and reported, or
    // dropped (never put in place) after an abort. An open batch keeps its downloads for SettleGetBatch.
    void EndDownloads();
    void DropDownloads();  // never put in place, temporary files removed
    int64_t UploadOne(const std::string& local, const std::string& remote);
    void DeleteOne(const std::string& remote);
    void Summary(const std::string& what, int64_t bytes, int64_t rate);

    platform::TMessageQueue& owner_;
    TFtpXferEvents events_;
    mutable std::mutex mutex_;  // settings_
    TFtpXferSettings settings_;
    TDebugTrace trace_;

    std::atomic<int32_t> state_{STATE_DISCONNECTED};
    std::atomic<bool> busy_{false};
    std::atomic<bool> abort_{false};
    std::atomic<int64_t> lastRate_{0};
    std::mutex sessionMutex_;  // session_, against Abort() from another thread
    std::unique_ptr<ISession> session_;
    bool connected_ = false;

    // A download handed to the committer whose end is not reported yet.
    struct TPendingDownload {
        std::string local, remote, source;
        int32_t type = 0;
        int64_t bytes = 0;
        int64_t rate = 0;
        bool loop = false;  // an item of a multi-file operation
    };
    std::deque<TPendingDownload> pending_;  // in the committer's order
    std::unique_ptr<TSafeFile> received_;   // the file the running Get handed over
    bool batch_ = false;                    // a batch of single downloads is open (owner thread)
    TCommitter committer_{abort_};
    // The local folders' names as this object's transfers resolve them: a folder that takes many
    // files is read once, not once per file.
    platform::TFolderIndex localNames_;
};

}  // namespace ftpxfer
