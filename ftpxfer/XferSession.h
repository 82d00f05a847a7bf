// One session of the component, whatever the protocol: the component object holds one and drives
// it without knowing which protocol it speaks. TFtpSession (libcurl) serves FTP and FTPS,
// TSftpXferSession (libssh) serves SFTP; MakeSession picks one by the Protocol setting.
//
// Contract shared by both:
// - Every call blocks until it is done and throws EFtpXferError on failure. No phase waits longer
//   than the Timeout setting without the server making progress, Disconnect() included, and Abort()
//   from any other thread ends the running call at once.
// - A session never reconnects by itself. Once its connection is gone (the server closed it, the
//   network dropped it, a time-out or Abort() cut it), Alive() is false and every later call fails;
//   the component then reports the loss (OnDisconnected) and a new Connect is needed.
// - Downloads go through TSafeFile (handed to OnReceived when set, else committed by Get); paths and commands
// holding CR, LF or NUL are refused before
//   anything is sent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ftpxfer/FtpListing.h"
#include "ftpxfer/FtpXferSettings.h"
#include "ftpxfer/SafeFile.h"

namespace ftpxfer {

struct TSessionCallbacks {
    std::function<void(const std::string& command)> OnCommand;  // each command sent, passwords masked
    std::function<void(const std::string& command, int16_t code, const std::string& line)> OnReply;
    std::function<void(int64_t position, int64_t total)> OnProgress;
    std::function<void()> OnIdle;  // while waiting on the server: lets the owner run its events
    // A download's whole file, not yet durable: the taker syncs it and puts it in place (TCommitter),
    // so the next transfer need not wait for the disk. Without one, Get commits the file itself.
    TFileReceiver OnReceived;
};

class ISession {
  public:
    virtual ~ISession() = default;

    virtual void Connect() = 0;     // opens the connection and logs in
    virtual void Disconnect() = 0;  // polite close (QUIT), bounded; nothing when not connected
    virtual bool Alive() const = 0;
    // Settings changed after Connect: the transfer settings (rate, time-out, mode ...) take effect
    // from the next call on; server, login and proxy stay those of Connect.
    virtual void Update(const TFtpXferSettings& settings) = 0;

    // The session's current folder for the calls that follow (CWD).
    virtual void ChangeFolder(const std::string& folder) = 0;
    // Listing text of the current folder, LIST (`namesOnly` false) or NLST, in pieces as it arrives.
    virtual void List(bool namesOnly, const std::function<void(const char*, size_t)>& sink) = 0;
    // The entries of `folder` (the current folder when empty), "." and ".." left out.
    virtual std::vector<TListEntry> ReadFolder(const std::string& folder) = 0;
    virtual int64_t Get(const std::string& remote, const std::string& localNative) = 0;
    virtual int64_t Put(const std::string& localNative, const std::string& remote) = 0;
    virtual void Delete(const std::string& remote) = 0;
    // One raw command line (no CR LF); its reply arrives through OnReply.
    virtual void Command(const std::string& line) = 0;

    virtual void Abort() = 0;  // any thread
    virtual int64_t TransferRate() const = 0;
};

std::unique_ptr<ISession> MakeSession(const TFtpXferSettings& settings, TSessionCallbacks callbacks);
std::unique_ptr<ISession> MakeSftpSession(const TFtpXferSettings& settings,
                                          const TSessionCallbacks& callbacks);

// The entries of a LIST text (FTP); shared by the sessions that list through LIST.
std::vector<TListEntry> EntriesOfListing(const std::string& text);

}  // namespace ftpxfer
