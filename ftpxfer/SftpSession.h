// One SFTP session over SSH (libssh), the SFTP half of the FTP component.
//
// The component object owns one TSftpSession for Protocol 1 and drives it from its owner's thread;
// every operation blocks until it is finished. Abort() may be called from any other thread at any
// time, also while no operation runs (then it does nothing).
//
// Connection: the session opens the TCP connection itself (directly, or through a SOCKS4, SOCKS5 or
// HTTP CONNECT proxy by means of libcurl) and hands the socket to libssh. Log-in tries what
// Authentication asks for: 0 password (keyboard-interactive answered with the password when the
// server offers no plain password method), 1 private key, 2 key first, then password. The user's
// ~/.ssh/config is not read.
//
// Host keys: with StrictHost off any host key is taken. With it on, the key must be listed for the
// host in the known-hosts file (KnownHostsFile; when empty, $BRANNOC_KNOWN_HOSTS, else
// $HOME/.ssh/known_hosts) or in /etc/ssh/ssh_known_hosts, OpenSSH format, "[host]:port" for ports
// other than 22. An unlisted host or a changed key refuses the connection; nothing is written there.
//
// Time-outs and abort: no call waits longer than TimeoutSeconds without the server making progress:
// a watchdog thread shuts the socket down then, and also when an Abort() is not honoured between two
// chunks within a fraction of a second (a stalled server). After such a shut-down, or any broken
// connection, the session is closed; the next operation connects and logs in again by itself
// (only after a Connect() that succeeded and no Disconnect() since; else SFTP_ERR_NOT_CONNECTED).
//
// Errors: every failing operation throws ftpxfer::EFtpXferError with one of the SFTP_ERR_* codes
// below and a text naming the detail (the server's own text where there is one).
//
// Downloads are written to a temporary file beside the target ("<target>.part-<random>") and renamed
// onto the target only when complete and synced (by Get itself, or by OnReceived's taker): a failed or
// aborted download leaves an earlier file of that name untouched and no partial file. Uploads go to a
// temporary remote name in the target's folder
// (".<name>.part-<random>") and are renamed into place when complete (an existing target is replaced);
// a failed or aborted upload removes it again, except when the connection itself is gone. A folder in
// which the server lets the user create no new file gets the target written directly.
//
// Build: compile SftpSession.cpp and SftpConnect.cpp and link libssh and libcurl.
//
// Trace: each operation reports itself as one FTP-shaped command and one reply, so the component can
// raise the same events as for FTP:
//   Connect   commands "USER <login>", then "PASS ***" when a password is tried; reply 230 or 530
//             (a failure before log-in gives 421 with the detail)
//   ListDir   "LIST <path>"  -> 226 "<n> entries" or 550 <server text>
//   Get       "RETR <remote>" -> 226 "Transfer complete, <n> bytes" or 550/426/421
//   Put       "STOR <remote>" -> 226 ... or 553/426/421
//   Delete    "DELE <remote>" -> 250 "DELE command successful" or 550
//   Stat      "SIZE <remote>" -> 213 "<size>" or 550
// A reconnect inside an operation reports its USER/PASS commands before the operation's command.
// Internal steps (open, rename, close) are not reported. Replies come before the operation returns
// or throws. Callbacks run on the calling thread, inside the operation.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ftpxfer/FtpXfer.h"
#include "ftpxfer/SafeFile.h"

namespace ftpxfer {

// Error codes of SFTP sessions (EFtpXferError::Code). SftpErrorText gives a short general text.
enum : int32_t {
    SFTP_ERR_CONNECT = 12001,        // TCP connection or SSH handshake failed
    SFTP_ERR_HOST_UNKNOWN = 12002,   // strict host checking: host not in the known-hosts files
    SFTP_ERR_HOST_CHANGED = 12003,   // strict host checking: the host's key differs from the listed one
    SFTP_ERR_LOGIN = 12004,          // authentication refused
    SFTP_ERR_KEY_FILE = 12005,       // private key missing, unreadable or wrong pass phrase
    SFTP_ERR_PROXY = 12006,          // the proxy refused or failed
    SFTP_ERR_PROTOCOL = 12007,       // the SSH or SFTP session broke down
    SFTP_ERR_NO_SUCH_FILE = 12010,   // remote file or folder does not exist
    SFTP_ERR_PERMISSION = 12011,     // the server denied access
    SFTP_ERR_REMOTE = 12012,         // any other failure reported by the server
    SFTP_ERR_LOCAL_FILE = 12013,     // local file cannot be read or written
    SFTP_ERR_TIMEOUT = 12020,        // no progress within the time-out
    SFTP_ERR_ABORTED = 12021,        // Abort() was called
    SFTP_ERR_UNSAFE_NAME = 12022,    // a server-supplied name was refused
    SFTP_ERR_NOT_CONNECTED = 12023,  // an operation before any Connect()
};
std::string SftpErrorText(int32_t code);

struct TSftpSettings {
    std::string Host;
    int32_t Port = 22;
    std::string Login;
    std::string Password;
    int32_t TimeoutSeconds = 30;  // 0 or less: 30
    int32_t Compression = 0;      // 0 off; 1-9 zlib level (the component's 3, 6, 9)
    int32_t Encryption = 0;  // component code: 2 3DES, 3 AES, 4 Blowfish prefer that cipher; others default
    bool StrictHost = false;
    std::string KnownHostsFile;      // empty: $BRANNOC_KNOWN_HOSTS, else $HOME/.ssh/known_hosts
    int32_t Authentication = 0;      // 0 password, 1 key, 2 key then password
    std::string PrivateKeyFile;      // OpenSSH or PEM private key
    std::string PrivateKeyPass;      // its pass phrase, empty for none
    int32_t ProxyType = PROXY_NONE;  // PROXY_SOCKS4, PROXY_SOCKS5, PROXY_HTTP (CONNECT), PROXY_NONE
    std::string ProxyHost;
    int32_t ProxyPort = 0;
    std::string ProxyLogin;
    std::string ProxyPassword;
    int64_t MaxTransferRate = 0;  // bytes per second, 0 unlimited
};

// One entry of a folder listing.
struct TSftpEntry {
    std::string Name;      // as the server sent it
    std::string LongName;  // the server's own `ls -l` line (made up in that shape when it sent none)
    int32_t Type = 0;      // ITEM_FILE, ITEM_FOLDER, ITEM_LINK; 0 for anything else (device, socket, ...)
    uint64_t Size = 0;
    uint32_t Permissions = 0;
    uint64_t ModifyTime = 0;  // seconds since 1970
    // UnsafeRemoteName(Name): never use it as a local or remote path part.
    bool Unsafe = false;
};

struct TSftpCallbacks {
    // A command as described at the top ("RETR /out/a.txt"), without CR LF.
    std::function<void(const std::string& command)> OnCommand;
    // The reply to the last command: an FTP-like code and text.
    std::function<void(const std::string& command, int16_t code, const std::string& text)> OnReply;
    // Transfer progress: bytes done, total (0 when unknown) and the current rate in bytes per second.
    // At the start, at most every 100 ms, and once at the end.
    std::function<void(int64_t position, int64_t total, int64_t rate)> OnProgress;
    // A download's whole file, to be made durable and put in place by the receiver; without one, Get
    // does that itself before it returns.
    TFileReceiver OnReceived;
};

class TSftpSession {
  public:
    TSftpSession(TSftpSettings settings, TSftpCallbacks callbacks);
    ~TSftpSession();  // closes the session; must not run while another thread is inside an operation
    TSftpSession(const TSftpSession&) = delete;
    TSftpSession& operator=(const TSftpSession&) = delete;

    // Replaces the settings; they take effect at the next Connect().
    void SetSettings(TSftpSettings settings);
    const TSftpSettings& Settings() const { return settings_; }

    // Opens the connection and logs in (closing an open one first).
    void Connect();
    // Closes the connection (nothing when none is open).
    void Disconnect();
    bool Connected() const;
    // The server's SSH banner ("SSH-2.0-OpenSSH_9.2p1 ...") of the open connection.
    std::string ServerBanner() const;

    // Entries of a remote folder, "." and ".." left out, in the server's order.
    std::vector<TSftpEntry> ListDir(const std::string& remotePath);
    // Attributes of one remote path (Name is the path as given; LongName empty).
    TSftpEntry Stat(const std::string& remotePath);
    // remote -> local; returns the byte count. `listedSize`: the file's size as a listing showed it
    // (-1 unknown). A small file that still has exactly that size then arrives in one round trip
    // fewer; whatever the file holds now is what is downloaded, listed size or not.
    int64_t Get(const std::string& remotePath, const std::string& localPath, int64_t listedSize = -1);
    // local -> remote; returns the byte count.
    int64_t Put(const std::string& localPath, const std::string& remotePath);
    void Delete(const std::string& remotePath);

    // Any thread: ends the running operation soon with SFTP_ERR_ABORTED.
    void Abort();
    // Bytes per second of the current or last transfer.
    int64_t TransferRate() const { return rate_.load(); }

    struct TImpl;

  private:
    class TPacer;
    TSftpSettings settings_;
    TSftpCallbacks callbacks_;
    std::unique_ptr<TImpl> impl_;
    std::atomic<int64_t> rate_{0};
};

}  // namespace ftpxfer
