// One FTP or FTPS session on libcurl: one easy handle keeps the control connection from the log-in
// to the end, and every operation is driven through a multi handle so that Abort() from another
// thread ends it at once, also when the server has stalled.
//
// Paths are used as given: absolute ones ("/out/a.txt") from the root, relative ones from the
// session's current folder. libcurl itself never changes folder (no CWD of its own), so a folder
// set by a raw "CWD" stays in force for the following operations.
//
// The session keeps the control connection it logged in on and no other: when that connection is
// gone (closed by the server, dropped, cut by an abort or a time-out) it never opens another one
// behind the caller's back, which would land in the home folder and forget every CWD; the call fails
// with "connection closed by server" (or the server's own "421 ..." text) and Alive() turns false.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "ftpxfer/XferSession.h"

namespace ftpxfer {

class TFtpSession : public ISession {
  public:
    static constexpr long kBufferSize = 512 * 1024;

    TFtpSession(const TFtpXferSettings& settings, TSessionCallbacks callbacks);
    ~TFtpSession() override;
    TFtpSession(const TFtpSession&) = delete;
    TFtpSession& operator=(const TFtpSession&) = delete;

    void Connect() override;
    void Disconnect() override;
    bool Alive() const override;
    void Update(const TFtpXferSettings& settings) override;
    void ChangeFolder(const std::string& folder) override;
    void List(bool namesOnly, const std::function<void(const char*, size_t)>& sink) override;
    std::vector<TListEntry> ReadFolder(const std::string& folder) override;
    int64_t Get(const std::string& remote, const std::string& localNative) override;
    int64_t Put(const std::string& localNative, const std::string& remote) override;
    void Delete(const std::string& remote) override;
    void Command(const std::string& line) override;
    void Abort() override;
    int64_t TransferRate() const override { return rate_.load(); }

  private:
    struct TOp;
    // A listing of `folder` (the current folder when empty) with LIST or NLST.
    void Listing(const std::string& verb, const std::string& folder,
                 const std::function<void(const char*, size_t)>& sink);
    // One command; returns the reply code. A reply of 400 or more throws when `mustSucceed`.
    int16_t Quote(const std::string& line, bool mustSucceed);
    void Begin(TOp& op);  // checks the control connection, then Prepare
    void Prepare(TOp& op);
    void Perform(TOp& op);
    // The sleep before the next libcurl step, in ms; `pauseWait` >= 0 while the rate limit holds.
    long SleepMs(long pauseWait, std::chrono::steady_clock::duration idleLimit);
    bool WatchesSocket();
    [[noreturn]] void Fail(TOp& op, int code);
    [[noreturn]] void Lost(const std::string& what, const std::string& reply);
    void CheckControlConnection(const std::string& what);
    std::string Url(const std::string& path, bool folder) const;

    static int DebugCb(CURL* handle, curl_infotype type, char* data, size_t size, void* self);
    static int ProgressCb(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                          curl_off_t ulnow);
    static curl_socket_t OpenSocketCb(void* self, curlsocktype purpose, curl_sockaddr* address);
    static int CloseSocketCb(void* self, curl_socket_t fd);
    void OnInLine(const std::string& line);

    TSessionCallbacks callbacks_;
    TFtpXferSettings settings_;  // as connected; the transfer settings follow Update()
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    std::atomic<bool> abort_{false};
    std::atomic<int64_t> rate_{0};
    std::string lastCommand_;
    std::string lastReply_;
    std::string inBuffer_;
    int16_t lastCode_ = 0;
    std::chrono::steady_clock::time_point lastActivity_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastProgress_;
    int64_t lastBytes_ = -1;
    uint64_t steps_ = 0;  // commands, replies and data seen: a step libcurl has taken
    bool loggingIn_ = false;
    bool loggedIn_ = false;
    bool lost_ = false;               // the logged-in control connection is gone
    bool refusedReconnect_ = false;   // libcurl tried to open a new control connection
    mutable std::mutex socketMutex_;  // controlFd_ and multi_, against Abort() from another thread
    curl_socket_t controlFd_ = CURL_SOCKET_BAD;
    bool closing_ = false;  // under socketMutex_
};

}  // namespace ftpxfer
