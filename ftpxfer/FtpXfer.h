// The FTP component (libftpxfer.so, standing for the vendor's "ftpxfer.dll"): one object is one
// FTP, FTPS or SFTP session. The engine reaches it only through its wrapper TFtpXferCom.
//
// Threads: an object is made and driven from its owner's thread (the script thread). Operations
// block the caller until they are finished. While an operation runs, the component queues its
// events into the owner's message queue and runs that queue itself at every step (as a blocking COM
// call pumps its thread's messages), so the handlers run on the owner's thread, in the order things
// happen. Events raised after a call has returned wait in the queue until the owner processes it.
// In/out events (OnPreTranslateCommand, OnLoopItem, OnLoopError) are answered before the component
// goes on. Abort() and every property read may come from another thread at any time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace platform {
class TMessageQueue;
}

namespace ftpxfer {

// A failing call raises this; Code is the component's numeric error code, ErrorMessage(Code) its text.
class EFtpXferError : public std::runtime_error {
  public:
    EFtpXferError(int32_t code, const std::string& message) : std::runtime_error(message), Code(code) {}
    int32_t Code;
};

// Protocol codes.
enum : int32_t { PROTOCOL_FTP = 0, PROTOCOL_SFTP = 1, PROTOCOL_FTPS = 3, PROTOCOL_FTPS_IMPLICIT = 4 };
// Proxy types.
enum : int32_t { PROXY_SOCKS4 = 1, PROXY_SOCKS5 = 2, PROXY_HTTP = 3, PROXY_NONE = 6 };
// Item types of the per-item loop of multi-file operations.
enum : int32_t { ITEM_FOLDER = 1, ITEM_FILE = 2, ITEM_LINK = 3 };

// The certificate object (CoCertificate): certificate and private-key files for the FTPS client
// certificate and the SFTP key. PEM or PKCS#12.
class ICertificate {
  public:
    virtual ~ICertificate() = default;
    virtual void LoadPrivateKey(const std::string& path, const std::string& passKey) = 0;
    virtual void LoadCertificate(const std::string& path, const std::string& passKey = "") = 0;
};
std::shared_ptr<ICertificate> CreateCertificate();

// When a changed setting takes effect on an open session (the README's settings table says what each
// one does on FTP, FTPS and SFTP):
//   SETTING_AT_CONNECT  read by Connect only (server, log-in, proxy, security)
//   SETTING_NEXT_CALL   also after Connect: the next operation uses the new value, on every protocol
//   SETTING_COMPONENT   the component's own (paths of the calls without arguments, trace file)
enum TSettingApplies : int32_t { SETTING_AT_CONNECT = 0, SETTING_NEXT_CALL = 1, SETTING_COMPONENT = 2 };

// The component's settings: type, name, default and when a change takes effect. The accessors, the
// settings the object keeps, the update of an open session and the engine's test double are all made
// from this one table.
#define FTPXFER_SETTINGS(X)                                                                      \
    X(std::string, Hostname, "localhost", ::ftpxfer::SETTING_AT_CONNECT)                         \
    X(int32_t, Port, 21, ::ftpxfer::SETTING_AT_CONNECT)                                          \
    X(int32_t, Protocol, ::ftpxfer::PROTOCOL_FTP, ::ftpxfer::SETTING_AT_CONNECT)                 \
    X(std::string, Login, "", ::ftpxfer::SETTING_AT_CONNECT)                                     \
    X(std::string, Password, "", ::ftpxfer::SETTING_AT_CONNECT)                                  \
    X(std::string, LocalPath, "", ::ftpxfer::SETTING_COMPONENT)                                  \
    X(std::string, RemotePath, "", ::ftpxfer::SETTING_COMPONENT)                                 \
    X(std::string, ListParams, "", ::ftpxfer::SETTING_COMPONENT)                                 \
    X(std::string, DebugFile, "", ::ftpxfer::SETTING_COMPONENT)                                  \
    X(int32_t, Authentication, 0, ::ftpxfer::SETTING_AT_CONNECT) /* 0 password, 1 key, 2 both */ \
    X(int32_t, TransferMode, 0, ::ftpxfer::SETTING_NEXT_CALL)    /* 0 binary, 1 ASCII */         \
    X(int32_t, Encryption, 0, ::ftpxfer::SETTING_AT_CONNECT)     /* 0-4, 10-14 */                \
    X(int16_t, Compression, 0, ::ftpxfer::SETTING_AT_CONNECT)    /* 0, 3, 6, 9 */                \
    X(bool, Blocking, true, ::ftpxfer::SETTING_COMPONENT)                                        \
    X(bool, Passive, true, ::ftpxfer::SETTING_NEXT_CALL)                                         \
    X(bool, StrictHost, false, ::ftpxfer::SETTING_AT_CONNECT)                                    \
    X(int16_t, Timeout, 60, ::ftpxfer::SETTING_NEXT_CALL)        /* seconds */                   \
    X(int32_t, MaxTransferRate, 0, ::ftpxfer::SETTING_NEXT_CALL) /* bytes/s, 0 no limit */       \
    X(std::string, ProxyHostname, "", ::ftpxfer::SETTING_AT_CONNECT)                             \
    X(int32_t, ProxyPort, 0, ::ftpxfer::SETTING_AT_CONNECT)                                      \
    X(std::string, ProxyLogin, "", ::ftpxfer::SETTING_AT_CONNECT)                                \
    X(std::string, ProxyPassword, "", ::ftpxfer::SETTING_AT_CONNECT)                             \
    X(int32_t, ProxyType, ::ftpxfer::PROXY_NONE, ::ftpxfer::SETTING_AT_CONNECT)                  \
    X(std::shared_ptr<::ftpxfer::ICertificate>, Certificate, nullptr, ::ftpxfer::SETTING_AT_CONNECT)

// How a setter takes its value.
template <class T>
using TSettingArg = std::conditional_t<std::is_class_v<T>, const T&, T>;

// Event handlers; an empty one is not called. Texts are 8-bit.
struct TFtpXferEvents {
    std::function<void(int32_t errorCode, const std::string& errorText)> OnConnected;
    std::function<void()> OnDisconnected;
    std::function<void(int32_t oldState)> OnStateChange;
    std::function<void(int32_t position, int32_t total)> OnProgress;
    std::function<void(const std::string& fileInfo)> OnListItems;
    std::function<void(int32_t errorCode, const std::string& errorText)> OnDone;
    std::function<void(const std::string& command, int16_t replyCode, const std::string& replyText)>
        OnFTPReply;
    std::function<void(std::string& command)> OnPreTranslateCommand;
    std::function<void(std::string& localFile, std::string& remoteFile, int32_t itemType, bool& skip)>
        OnLoopItem;
    std::function<void(const std::string& localFile, const std::string& remoteFile, int32_t itemType,
                       int32_t& errorCode, const std::string& errorText)>
        OnLoopError;
};

class IFtpXfer {
  public:
    virtual ~IFtpXfer() = default;  // ends the session (and raises OnDisconnected when it was open)

    // Settings: one accessor pair per row of FTPXFER_SETTINGS.
#define FTPXFER_DECLARE_SETTING(Type, Name, Default, Applies) \
    virtual Type Name() const = 0;                            \
    virtual void Set##Name(TSettingArg<Type>) = 0;
    FTPXFER_SETTINGS(FTPXFER_DECLARE_SETTING)
#undef FTPXFER_DECLARE_SETTING

    // Read-only information.
    virtual std::string Version() const = 0;
    virtual int32_t TransferRate() const = 0;  // bytes per second of the current or last transfer
    virtual std::string MyIP() const = 0;
    virtual std::string MyHostName() const = 0;
    virtual int32_t BufferSize() const = 0;
    virtual std::string ErrorMessage(int32_t code) const = 0;
    virtual std::string StateText(int32_t state) const = 0;

    // Operations.
    virtual void Connect(const std::string& host, int32_t port, int32_t protocol) = 0;
    virtual void GetFile() = 0;  // LocalPath <- RemotePath
    virtual void GetFile(const std::string& local, const std::string& remote) = 0;
    virtual void PutFile(const std::string& local) = 0;
    virtual void PutFile(const std::string& local, const std::string& remote) = 0;
    virtual void GetFiles(const std::string& local) = 0;
    virtual void GetFiles(const std::string& local, const std::string& remote, int32_t flags) = 0;
    virtual void PutFiles(const std::string& local) = 0;
    virtual void PutFiles(const std::string& local, const std::string& remote) = 0;
    virtual void DeleteFile(const std::string& remote) = 0;
    virtual void DeleteFiles(const std::string& remote, int32_t flags) = 0;
    virtual void ListDir() = 0;
    virtual void ListNames() = 0;
    virtual void SendCommand(const std::string& line) = 0;  // one raw line ended by CR LF (FTP only)
    // Ends the session (QUIT, bounded by the time-out; Abort from another thread ends it at once) and
    // raises OnDisconnected when one was open. The object stays usable; the destructor does the same.
    virtual void Disconnect() = 0;
    virtual void Abort() = 0;  // any thread

    // Batches of single downloads, for a caller that fetches many files one GetFile at a time (owner
    // thread; not part of the scripted interface). While a batch is open, GetFile returns once its
    // file has arrived and is handed over to be made durable, so the next transfer overlaps that
    // file's sync; the file's OnDone waits for SettleGetBatch. BeginGetBatch is false for an object
    // that keeps every GetFile whole (the default); the other two then do nothing.
    virtual bool BeginGetBatch() {
        return false;
    }
    // Puts in place, in order, the batch's files whose sync has ended (`all`: waits for every one);
    // for each, its OnDone is delivered and then `placed` is called. The first file that cannot be put
    // in place gets OnDone with its error, every file after it is dropped, and its error is thrown.
    virtual void SettleGetBatch(bool all, const std::function<void()>& placed) {
        (void)all;
        (void)placed;
    }
    // Closes the batch; files not yet put in place are dropped (their temporary files removed).
    virtual void EndGetBatch() {}
};

// Makes a new component object with the component's defaults. Its events are queued into `owner`
// (the queue of the thread that drives it) and delivered by `events`.
std::unique_ptr<IFtpXfer> CreateFtpXfer(platform::TMessageQueue& owner, const TFtpXferEvents& events);

}  // namespace ftpxfer
