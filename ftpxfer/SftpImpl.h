// Inside of TSftpSession: the connection (socket, proxy, SSH session, log-in) and the watchdog that
// ends stalled or aborted calls. Only SftpSession.cpp and SftpConnect.cpp include this.
#pragma once

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "ftpxfer/SftpSession.h"

namespace ftpxfer {

// How the watchdog last ended a call by shutting the socket down.
enum class TKill : int { None = 0, Timeout = 1, Abort = 2 };

struct TSftpSession::TImpl {
    explicit TImpl(TSftpSession& owner);
    ~TImpl();

    // Connection.
    void Open(const TSftpSettings& s);  // socket, handshake, host key, log-in, SFTP channel
    void Close();                       // polite when the connection is alive, else just frees
    bool IsOpen() const { return sftp != nullptr; }
    // After a failed call: drop a connection that is gone, so the next operation reconnects.
    void CloseIfBroken();

    // The running operation: marks it for the watchdog and clears a stale abort.
    void BeginOp(int32_t timeoutSeconds);
    void EndOp();
    void Touch() { lastActivity.store(Now()); }  // the server made progress
    bool AbortRequested() const { return abortRequested.load(); }
    void RequestAbort();

    // Throws the error for a failed libssh/SFTP call, telling time-out and abort apart.
    [[noreturn]] void Fail(int32_t code, const std::string& text) const;
    [[noreturn]] void FailSftp(const std::string& what) const;  // after an sftp_* call failed
    [[noreturn]] void FailSsh(int32_t code, const std::string& what) const;

    static int64_t Now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    TSftpSession& owner;
    ssh_session ssh = nullptr;
    sftp_session sftp = nullptr;
    void* curl = nullptr;         // CURL* of a proxy tunnel, freed after the SSH session
    bool curlHandedOver = false;  // the tunnel socket now belongs to libssh
    std::string banner;
    bool wanted = false;  // Connect() succeeded and no Disconnect() since: reconnect when lost
    bool openSshServer = false;

    // Watchdog.
    std::mutex sockMutex;  // guards sockFd against the watchdog's shutdown
    int sockFd = -1;       // the socket while libssh may use it
    std::atomic<bool> busy{false};
    std::atomic<bool> abortRequested{false};
    std::atomic<int64_t> abortAt{0};
    std::atomic<int64_t> lastActivity{0};
    std::atomic<int64_t> timeoutNs{0};
    std::atomic<int> killed{0};
    std::mutex wdMutex;
    std::condition_variable wdWake;
    bool wdStop = false;
    bool wdTimed = false;  // under wdMutex: the watchdog sleeps with a deadline, not until woken
    std::thread watchdog;
    int abortEvent = -1;  // eventfd, readable after RequestAbort: ends the wait for a connect

  private:
    void WatchdogLoop();
    void ShutdownSocket(TKill why);
    void DrainAbortEvent() const;
    int ConnectDirect(const TSftpSettings& s);
    int ConnectProxy(const TSftpSettings& s);
    void CheckHostKey(const TSftpSettings& s);
    void Authenticate(const TSftpSettings& s);
    bool PasswordLogin(const TSftpSettings& s);
    bool AuthDone(int rc) const;
};

}  // namespace ftpxfer
