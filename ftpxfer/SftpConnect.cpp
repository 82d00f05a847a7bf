// The connection half of TSftpSession: TCP (direct or through a proxy), SSH handshake, host key
// check, log-in, the SFTP channel, and the watchdog that shuts a stalled socket down.
// Shares the session internals of SftpImpl.h with SftpSession.cpp.
#include <curl/curl.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ftpxfer/Endpoint.h"
#include "ftpxfer/SftpImpl.h"

namespace ftpxfer {

namespace {

// After an abort request, an operation still running this many nanoseconds (0.2 s) later has its
// socket shut down by the watchdog.
constexpr int64_t kAbortGraceNs = 200'000'000;  // an abort not honoured by then shuts the socket
// The longest the watchdog sleeps while an operation runs, so a changed deadline or a new abort is
// seen within one second.
constexpr int64_t kMaxWatchSleepNs = 1'000'000'000;

// Precedence: the KnownHostsFile setting, then the environment variable named here when set and
// non-empty, then "$HOME/.ssh/known_hosts", falling back to "/root" when HOME is unset or empty.
std::string KnownHostsPath(const TSftpSettings& s) {
    if (!s.KnownHostsFile.empty())
        return s.KnownHostsFile;
    if (const char* env = std::getenv("BRANNOC_KNOWN_HOSTS"); env && *env)
        return env;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/root") + "/.ssh/known_hosts";
}

// Cipher preference for the component's encryption code; libssh drops the names it does not know.
std::string CipherList(int32_t encryption) {
    // Encryption code 2 or 4 puts its old cipher first and keeps the modern list after it, so a
    // server without that cipher can still agree on another; code 3 offers only AES ciphers before
    // ChaCha20; any other code gets the modern list alone.
    const std::string modern =
        "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,aes128-ctr,aes192-ctr,"
        "aes256-ctr";
    switch (encryption) {
        case 2:  // 3DES
            return "3des-cbc," + modern;
        case 3:  // AES
            return "aes256-gcm@openssh.com,aes128-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr,aes256-"
                   "cbc,"
                   "aes192-cbc,aes128-cbc,chacha20-poly1305@openssh.com";
        case 4:  // Blowfish
            return "blowfish-cbc," + modern;
        default:  // any: the fastest first
            return modern;
    }
}

// Turns off Nagle batching so small SSH packets leave at once; a failure only costs latency, so
// the result is ignored.
void SetNoDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// libcurl closes its socket through this; once libssh owns the tunnel socket it must not.
curl_socket_t CloseTunnelSocket(void* clientp, curl_socket_t fd) {
    // Until Open sets curlHandedOver, libcurl's close closes the socket as usual; afterwards
    // libssh owns it, and closing it here too would close a descriptor number that may already be
    // reused. Returning 0 reports success to libcurl.
    auto* impl = static_cast<TSftpSession::TImpl*>(clientp);
    if (!impl->curlHandedOver)
        close(fd);
    return 0;
}

int CurlProgress(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero return makes libcurl stop curl_easy_perform, so an abort also interrupts a proxy
    // connection in progress.
    return static_cast<TSftpSession::TImpl*>(clientp)->AbortRequested() ? 1 : 0;
}

// curl_global_init is not thread-safe, so every session runs it through this flag exactly once per
// process.
std::once_flag curlInitOnce;

}  // namespace

// The eventfd is non-blocking so DrainAbortEvent never waits; if it cannot be made, abortEvent
// stays negative and ConnectDirect polls in short slices instead. The watchdog starts now and
// sleeps until an operation begins.
TSftpSession::TImpl::TImpl(TSftpSession& o) : owner(o) {
    abortEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    watchdog = std::thread([this] { WatchdogLoop(); });
}

// Close runs first so no socket is left for the watchdog; wdStop is set under wdMutex so the
// watchdog's wait predicate cannot miss it, and the thread is joined before the eventfd it never
// touches is closed.
TSftpSession::TImpl::~TImpl() {
    Close();
    {
        std::lock_guard lock(wdMutex);
        wdStop = true;
    }
    wdWake.notify_all();
    watchdog.join();
    if (abortEvent >= 0)
        close(abortEvent);
}

// Reading an eventfd returns its counter and resets it to zero; with nothing pending the
// non-blocking read fails, which is fine since the value is discarded.
void TSftpSession::TImpl::DrainAbortEvent() const {
    uint64_t count = 0;
    if (abortEvent >= 0 && read(abortEvent, &count, sizeof count) < 0)
        count = 0;  // nothing pending
}

// Example: a 30 s time-out and last activity 10 s ago give a deadline 20 s away, but the wait is
// clamped to 1 s, so the watchdog wakes each second; the extra millisecond makes it wake just past
// the deadline rather than just before it.
void TSftpSession::TImpl::WatchdogLoop() {
    // Sleeps until the next moment something may be due (the abort's grace, the time-out since the
    // last progress), or until woken by a new operation, an abort or the end: no periodic tick.
    std::unique_lock lock(wdMutex);
    while (!wdStop) {
        // wdTimed false tells BeginOp that this untimed wait needs a notify to see the next
        // operation.
        if (!busy.load()) {
            wdTimed = false;
            wdWake.wait(lock, [this] { return wdStop || busy.load(); });
            continue;
        }
        const int64_t now = Now();
        int64_t due;
        // An abort takes precedence over the time-out; after shutting the socket the watchdog
        // looks again in a second, and ShutdownSocket ignores repeats because killed is already
        // set.
        if (abortRequested.load()) {
            due = abortAt.load() + kAbortGraceNs;
            if (now > due) {
                ShutdownSocket(TKill::Abort);
                due = now + kMaxWatchSleepNs;
            }
        } else {
            due = lastActivity.load() + timeoutNs.load();
            if (now > due) {
                ShutdownSocket(TKill::Timeout);
                due = now + kMaxWatchSleepNs;
            }
        }
        wdTimed = true;
        wdWake.wait_for(lock, std::chrono::nanoseconds(
                                  std::clamp<int64_t>(due - now + 1'000'000, 1'000'000, kMaxWatchSleepNs)));
    }
}

// Runs under sockMutex so Close cannot clear or free the descriptor between the check and the
// shutdown. shutdown, not close, keeps the descriptor number owned by libssh while making its
// reads and writes fail; the first recorded reason wins.
void TSftpSession::TImpl::ShutdownSocket(TKill why) {
    std::lock_guard lock(sockMutex);
    if (sockFd < 0 || killed.load() != 0)
        return;
    killed.store(static_cast<int>(why));
    shutdown(sockFd, SHUT_RDWR);
}

// Clears abort and kill state left from the previous operation. A time-out of 0 or less means 30
// s: for example 0 gives 30'000'000'000 ns.
void TSftpSession::TImpl::BeginOp(int32_t timeoutSeconds) {
    abortRequested.store(false);
    DrainAbortEvent();
    killed.store(0);
    timeoutNs.store(int64_t(timeoutSeconds > 0 ? timeoutSeconds : 30) * 1'000'000'000);
    lastActivity.store(Now());
    bool wake = false;
    {
        // Under the watchdog's lock, so that its wait cannot miss the start.
        std::lock_guard lock(wdMutex);
        busy.store(true);
        // One asleep with a deadline looks again by then, at most a second after it last looked and
        // so before this operation can be due; only one waiting for an operation needs the call
        // (which would otherwise cost a thread switch for every file of a long run).
        wake = !wdTimed;
    }
    if (wake)
        wdWake.notify_all();
}

// No notify: the watchdog's next timed wake, at most a second away, sees busy false and then waits
// untimed.
void TSftpSession::TImpl::EndOp() {
    busy.store(false);
}

// An abort while idle is dropped, so it cannot hit the next operation. abortAt is stored before
// the flag, under wdMutex, so the watchdog never pairs the flag with an old time; the eventfd
// write wakes a poll in ConnectDirect.
void TSftpSession::TImpl::RequestAbort() {
    if (!busy.load())
        return;
    {
        std::lock_guard lock(wdMutex);
        abortAt.store(Now());
        abortRequested.store(true);
    }
    wdWake.notify_all();
    if (abortEvent >= 0) {
        const uint64_t one = 1;
        if (write(abortEvent, &one, sizeof one) < 0)
            return;  // the counter is full: an abort is pending anyway
    }
}

// A watchdog kill overrides the caller's code, because the caller's error is only the effect of
// the shut-down socket. The time-out message shows whole seconds, e.g. 30 for 30'000'000'000 ns.
void TSftpSession::TImpl::Fail(int32_t code, const std::string& text) const {
    const auto why = static_cast<TKill>(killed.load());
    if (why == TKill::Timeout) {
        throw EFtpXferError(SFTP_ERR_TIMEOUT, "Timed out: no answer from the server within " +
                                                  std::to_string(timeoutNs.load() / 1'000'000'000) +
                                                  " seconds");
    }
    if (why == TKill::Abort || abortRequested.load())
        throw EFtpXferError(SFTP_ERR_ABORTED, "Operation aborted");
    throw EFtpXferError(code, text);
}

// The libssh error text is appended only when there is a session and the text is non-empty.
void TSftpSession::TImpl::FailSsh(int32_t code, const std::string& what) const {
    const char* detail = ssh ? ssh_get_error(ssh) : "";
    Fail(code, what + (detail && *detail ? std::string(": ") + detail : std::string()));
}

// Each Fail and FailSsh throws, so no case runs into the next except the marked fallthrough.
// Status OK or a lost connection becomes a protocol error when the SSH link itself is down or
// fatally failed, otherwise a remote error.
void TSftpSession::TImpl::FailSftp(const std::string& what) const {
    if (!sftp)
        Fail(SFTP_ERR_NOT_CONNECTED, "Not connected");
    switch (sftp_get_error(sftp)) {
        case SSH_FX_NO_SUCH_FILE:
        case SSH_FX_NO_SUCH_PATH:
            Fail(SFTP_ERR_NO_SUCH_FILE, what + ": No such file or folder");
        case SSH_FX_PERMISSION_DENIED:
        case SSH_FX_WRITE_PROTECT:
            Fail(SFTP_ERR_PERMISSION, what + ": Permission denied");
        case SSH_FX_FILE_ALREADY_EXISTS:
            Fail(SFTP_ERR_REMOTE, what + ": File already exists");
        case SSH_FX_OK:
        case SSH_FX_CONNECTION_LOST:
        case SSH_FX_NO_CONNECTION:
            if (ssh && !ssh_is_connected(ssh))
                FailSsh(SFTP_ERR_PROTOCOL, what + ": connection lost");
            if (ssh && ssh_get_error_code(ssh) == SSH_FATAL)
                FailSsh(SFTP_ERR_PROTOCOL, what);
            [[fallthrough]];
        default:
            FailSsh(SFTP_ERR_REMOTE, what);
    }
}

// --- connecting ---

int TSftpSession::TImpl::ConnectDirect(const TSftpSettings& s) {
    // Tries each resolved address in order and returns the first socket that connects; lastError
    // keeps only the last failure for the final message.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(s.Port);
    if (int rc = getaddrinfo(s.Host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        Fail(SFTP_ERR_CONNECT, "Cannot resolve host " + s.Host + ": " + gai_strerror(rc));
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
    std::string lastError = "no address";
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0)
            continue;
        int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            // Wait for the connection, an abort (its event) or the time-out.
            while (true) {
                if (AbortRequested()) {
                    close(fd);
                    Fail(SFTP_ERR_ABORTED, "Operation aborted");
                }
                // The deadline counts from lastActivity, set by BeginOp, so the time-out bounds
                // the whole address list, not each address.
                if (Now() - lastActivity.load() > timeoutNs.load()) {
                    close(fd);
                    Fail(SFTP_ERR_CONNECT, "Timed out connecting to " + s.Host + ":" + port);
                }
                pollfd p[2] = {{fd, POLLOUT, 0}, {abortEvent, POLLIN, 0}};
                // Milliseconds left, plus one so truncation never wakes poll just before the
                // deadline; e.g. 29.5 s gone of 30 gives 501, capped at 1000 with the event and at
                // 20 without.
                const int64_t left = (timeoutNs.load() - (Now() - lastActivity.load())) / 1'000'000 + 1;
                // Without the abort event, short slices are what sees an abort.
                const int64_t cap = abortEvent >= 0 ? 1000 : 20;
                if (poll(p, abortEvent >= 0 ? 2 : 1, static_cast<int>(std::clamp<int64_t>(left, 1, cap))) >
                    0) {
                    if (p[0].revents)
                        break;
                    // Woken by the event without the socket ready, the loop goes round again and
                    // AbortRequested decides whether to stop.
                    DrainAbortEvent();  // the flag above tells whether it is this operation's
                }
            }
            // SO_ERROR holds the outcome of the non-blocking connect; it is copied into errno so
            // the strerror below reports it.
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            rc = err == 0 ? 0 : -1;
            errno = err;
        }
        if (rc == 0) {
            SetNoDelay(fd);
            return fd;
        }
        lastError = std::strerror(errno);
        close(fd);
    }
    Fail(SFTP_ERR_CONNECT, "Cannot connect to " + s.Host + ":" + port + ": " + lastError);
}

// With CONNECT_ONLY libcurl stops once the proxy tunnel to host and port is open and leaves the
// socket open; the telnet URL just names a plain TCP target. The handle is kept in curl so Close
// releases it.
int TSftpSession::TImpl::ConnectProxy(const TSftpSettings& s) {
    std::call_once(curlInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* c = curl_easy_init();
    if (!c)
        Fail(SFTP_ERR_PROXY, "Cannot start the proxy connection");
    curl = c;
    curlHandedOver = false;
    const std::string url = ServerUrl("telnet", s.Host, s.Port);
    char errbuf[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    const std::string proxy =
        ApplyProxy(c, s.ProxyType, s.ProxyHost, s.ProxyPort, s.ProxyLogin, s.ProxyPassword);
    curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(timeoutNs.load() / 1'000'000'000));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, CurlProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, CloseTunnelSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    const CURLcode rc = curl_easy_perform(c);
    // errbuf is a local array, so libcurl must not keep its address beyond this call.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    if (rc != CURLE_OK) {
        if (AbortRequested())
            Fail(SFTP_ERR_ABORTED, "Operation aborted");
        Fail(SFTP_ERR_PROXY, "Proxy " + proxy + " could not reach " + s.Host + ":" + std::to_string(s.Port) +
                                 ": " + (*errbuf ? errbuf : curl_easy_strerror(rc)));
    }
    curl_socket_t fd = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(c, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK || fd == CURL_SOCKET_BAD) {
        Fail(SFTP_ERR_PROXY, "Proxy connection has no socket");
    }
    SetNoDelay(fd);
    return fd;
}

// When StrictHost is off, any host key is accepted. A changed key or one of another type is a
// host-changed error; a host not found, or any other result, is host-unknown.
void TSftpSession::TImpl::CheckHostKey(const TSftpSettings& s) {
    if (!s.StrictHost)
        return;
    const std::string where = s.Host + ":" + std::to_string(s.Port);
    switch (ssh_session_is_known_server(ssh)) {
        case SSH_KNOWN_HOSTS_OK:
            return;
        case SSH_KNOWN_HOSTS_CHANGED:
        case SSH_KNOWN_HOSTS_OTHER:
            Fail(SFTP_ERR_HOST_CHANGED, "Host key of " + where + " does not match the known hosts file " +
                                            KnownHostsPath(s) + " (possible man-in-the-middle attack)");
        case SSH_KNOWN_HOSTS_ERROR:
            FailSsh(SFTP_ERR_HOST_UNKNOWN, "Cannot check the host key of " + where);
        default:
            Fail(SFTP_ERR_HOST_UNKNOWN,
                 "Host " + where + " is not in the known hosts file " + KnownHostsPath(s));
    }
}

// True on success, false when refused; a server that did not answer in time is a time-out.
bool TSftpSession::TImpl::AuthDone(int rc) const {
    if (rc == SSH_AUTH_AGAIN)
        Fail(SFTP_ERR_TIMEOUT, "Timed out: the server did not answer the log-in");
    return rc == SSH_AUTH_SUCCESS;
}

// The plain password is sent when the server offers it or offers neither method. In
// keyboard-interactive, echoed prompts get the login and hidden ones the password, for at most 8
// rounds.
bool TSftpSession::TImpl::PasswordLogin(const TSftpSettings& s) {
    const int methods = ssh_userauth_list(ssh, nullptr);
    if ((methods & SSH_AUTH_METHOD_PASSWORD) || !(methods & SSH_AUTH_METHOD_INTERACTIVE)) {
        return AuthDone(ssh_userauth_password(ssh, nullptr, s.Password.c_str()));
    }
    // Servers that take passwords only through keyboard-interactive: answer every hidden prompt with it.
    int rc = ssh_userauth_kbdint(ssh, nullptr, nullptr);
    for (int rounds = 0; rc == SSH_AUTH_INFO && rounds < 8; ++rounds) {
        const int prompts = ssh_userauth_kbdint_getnprompts(ssh);
        for (int i = 0; i < prompts; ++i) {
            char echo = 0;
            ssh_userauth_kbdint_getprompt(ssh, i, &echo);
            ssh_userauth_kbdint_setanswer(ssh, i, echo ? s.Login.c_str() : s.Password.c_str());
        }
        rc = ssh_userauth_kbdint(ssh, nullptr, nullptr);
    }
    return AuthDone(rc);
}

// Order: "none", then the key when Authentication is 1 or 2, then the password for any value but
// 1. Example: code 2 with a missing key reports it through OnReply with 331, and a refused
// password then fails with "(password); the private key could not be loaded".
void TSftpSession::TImpl::Authenticate(const TSftpSettings& s) {
    auto& cb = owner.callbacks_;
    const std::string user = "USER " + s.Login;
    if (cb.OnCommand)
        cb.OnCommand(user);
    // Asking for "none" first also settles the server's signature algorithms before an RSA key is used.
    int rc = ssh_userauth_none(ssh, nullptr);
    if (rc == SSH_AUTH_ERROR)
        FailSsh(SFTP_ERR_LOGIN, "Log-in failed");
    if (AuthDone(rc))
        return;
    std::string tried;
    std::string unusableKey;
    if (s.Authentication == 1 || s.Authentication == 2) {
        // "Key, then password" goes on to the password whenever the key cannot be used: missing,
        // unreadable, wrong pass phrase, or refused by the server.
        const bool orPassword = s.Authentication == 2;
        ssh_key key = nullptr;
        const bool loaded =
            !s.PrivateKeyFile.empty() &&
            ssh_pki_import_privkey_file(s.PrivateKeyFile.c_str(),
                                        s.PrivateKeyPass.empty() ? nullptr : s.PrivateKeyPass.c_str(),
                                        nullptr, nullptr, &key) == SSH_OK;
        if (!loaded) {
            ssh_key_free(key);
            const std::string why = "Cannot load the private key \"" + s.PrivateKeyFile +
                                    "\" (missing, unreadable, or wrong pass phrase)";
            if (!orPassword)
                Fail(SFTP_ERR_KEY_FILE, why);
            if (cb.OnReply)
                cb.OnReply(user, 331, why + "; trying the password");
            unusableKey = "; the private key could not be loaded";
        } else {
            rc = ssh_userauth_publickey(ssh, nullptr, key);
            ssh_key_free(key);
            if (AuthDone(rc))
                return;
            // A key error ends the log-in at once unless the password may follow and the error is
            // not fatal.
            if (rc == SSH_AUTH_ERROR && (!orPassword || ssh_get_error_code(ssh) == SSH_FATAL))
                FailSsh(SFTP_ERR_LOGIN, "Log-in failed");
            tried = "key";
        }
    }
    if (s.Authentication != 1) {
        if (owner.callbacks_.OnCommand)
            owner.callbacks_.OnCommand("PASS ***");
        if (PasswordLogin(s))
            return;
        if (ssh_get_error_code(ssh) == SSH_FATAL)
            FailSsh(SFTP_ERR_LOGIN, "Log-in failed");
        tried += tried.empty() ? "password" : " and password";
    }
    Fail(SFTP_ERR_LOGIN,
         "Login incorrect: the server refused user " + s.Login + " (" + tried + ")" + unusableKey);
}

// Stages run in this order: drop the old session, TCP, SSH options, handshake, host key, log-in,
// SFTP channel. Each Touch restarts the time-out, so each stage gets its full time.
void TSftpSession::TImpl::Open(const TSftpSettings& s) {
    Close();
    if (s.Host.empty())
        Fail(SFTP_ERR_CONNECT, "No host name given");
    const bool viaProxy =
        s.ProxyType == PROXY_SOCKS4 || s.ProxyType == PROXY_SOCKS5 || s.ProxyType == PROXY_HTTP;
    if (viaProxy && s.ProxyHost.empty())
        Fail(SFTP_ERR_PROXY, "No proxy host name given");
    int fd = viaProxy ? ConnectProxy(s) : ConnectDirect(s);
    Touch();

    ssh = ssh_new();
    if (!ssh) {
        // A direct socket is closed here; a proxy socket belongs to the curl handle, which Close
        // releases.
        if (!viaProxy)
            close(fd);
        Fail(SFTP_ERR_CONNECT, "Cannot create an SSH session");
    }
    const long timeout = long(timeoutNs.load() / 1'000'000'000);
    const int port = s.Port;
    const bool readConfig = false;
    const int yes = 1;
    const std::string known = KnownHostsPath(s);
    const std::string ciphers = CipherList(s.Encryption);
    // Config files are not read, so only the settings given here apply.
    ssh_options_set(ssh, SSH_OPTIONS_PROCESS_CONFIG, &readConfig);
    ssh_options_set(ssh, SSH_OPTIONS_HOST, s.Host.c_str());
    ssh_options_set(ssh, SSH_OPTIONS_PORT, &port);
    ssh_options_set(ssh, SSH_OPTIONS_USER, s.Login.c_str());
    ssh_options_set(ssh, SSH_OPTIONS_TIMEOUT, &timeout);
    ssh_options_set(ssh, SSH_OPTIONS_NODELAY, &yes);
    ssh_options_set(ssh, SSH_OPTIONS_KNOWNHOSTS, known.c_str());
    ssh_options_set(ssh, SSH_OPTIONS_CIPHERS_C_S, ciphers.c_str());
    ssh_options_set(ssh, SSH_OPTIONS_CIPHERS_S_C, ciphers.c_str());
    if (s.Compression > 0) {
        // Compression levels above 9 are capped at 9; 0 or less leaves compression off.
        const int level = s.Compression > 9 ? 9 : s.Compression;
        ssh_options_set(ssh, SSH_OPTIONS_COMPRESSION, "zlib@openssh.com,zlib,none");
        ssh_options_set(ssh, SSH_OPTIONS_COMPRESSION_LEVEL, &level);
    }
    ssh_options_set(ssh, SSH_OPTIONS_FD, &fd);
    {
        std::lock_guard lock(sockMutex);
        // From here the watchdog can shut this socket down.
        sockFd = fd;
    }
    curlHandedOver = true;  // from here on libssh closes the socket
    if (ssh_connect(ssh) != SSH_OK)
        FailSsh(SFTP_ERR_CONNECT, "SSH connection to " + s.Host + " failed");
    Touch();
    const char* b = ssh_get_serverbanner(ssh);
    banner = b ? b : "";
    openSshServer = banner.find("OpenSSH") != std::string::npos;
    CheckHostKey(s);
    Authenticate(s);
    Touch();

    sftp = sftp_new(ssh);
    if (!sftp)
        FailSsh(SFTP_ERR_PROTOCOL, "Cannot open the SFTP channel");
    if (sftp_init(sftp) != SSH_OK) {
        sftp_free(sftp);
        sftp = nullptr;
        FailSsh(SFTP_ERR_PROTOCOL, "The server refused the SFTP subsystem");
    }
    Touch();
}

void TSftpSession::TImpl::Close() {
    // Judged before anything is freed: a disconnect message is sent only on a link that is still
    // up and was not shut down by the watchdog.
    const bool alive = ssh && killed.load() == 0 && ssh_is_connected(ssh);
    if (sftp) {
        // sftp_free only sends on the channel; it does not wait for the server.
        sftp_free(sftp);
        sftp = nullptr;
    }
    if (ssh) {
        if (alive)
            ssh_disconnect(ssh);
        {
            std::lock_guard lock(sockMutex);
            // Cleared under the lock before ssh_free closes the socket, so the watchdog never
            // shuts a descriptor libssh has already closed.
            sockFd = -1;
        }
        ssh_free(ssh);
        ssh = nullptr;
    }
    {
        // Also covers a session that failed before libssh was created.
        std::lock_guard lock(sockMutex);
        sockFd = -1;
    }
    if (curl) {
        // curlHandedOver is still true here when libssh had the socket, so CloseTunnelSocket does
        // not close it a second time.
        curl_easy_cleanup(static_cast<CURL*>(curl));
        curl = nullptr;
    }
    curlHandedOver = false;
    banner.clear();
}

void TSftpSession::TImpl::CloseIfBroken() {
    // Keeps a healthy session; drops one after a watchdog kill, a lost link, a fatal SSH error or
    // a missing SFTP channel.
    if (!ssh)
        return;
    if (killed.load() != 0 || !ssh_is_connected(ssh) || ssh_get_error_code(ssh) == SSH_FATAL || !sftp)
        Close();
}

}  // namespace ftpxfer
