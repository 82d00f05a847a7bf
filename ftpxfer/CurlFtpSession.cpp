#include "ftpxfer/CurlFtpSession.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "ftpxfer/CurlFtpOp.h"
#include "ftpxfer/CurlFtpSetup.h"
#include "ftpxfer/Endpoint.h"
#include "ftpxfer/FtpXfer.h"
#include "ftpxfer/FtpXferErrors.h"
#include "ftpxfer/SafeFile.h"

namespace ftpxfer {

namespace {

using Clock = std::chrono::steady_clock;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

TFtpSession::TFtpSession(const TFtpXferSettings& settings, TSessionCallbacks callbacks)
    : callbacks_(std::move(callbacks)), settings_(settings) {
    GlobalInit();
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (!easy_ || !multi_) {
        curl_easy_cleanup(easy_);
        curl_multi_cleanup(multi_);
        throw EFtpXferError(ERR_CONNECT, "libcurl could not be initialised");
    }
}

TFtpSession::~TFtpSession() {
    Disconnect();
    curl_easy_cleanup(easy_);
    curl_multi_cleanup(multi_);
}

void TFtpSession::Update(const TFtpXferSettings& settings) {
    settings_ = KeepConnectSettings(settings_, settings);
}

void TFtpSession::Abort() {
    abort_ = true;
    std::lock_guard lock(socketMutex_);
    if (multi_)
        curl_multi_wakeup(multi_);
    // QUIT (and the TLS close) run inside libcurl's clean-up, where no flag is looked at.
    if (closing_ && controlFd_ != CURL_SOCKET_BAD)
        ::shutdown(controlFd_, SHUT_RDWR);
}

bool TFtpSession::Alive() const {
    std::lock_guard lock(socketMutex_);
    return loggedIn_ && !lost_ && controlFd_ != CURL_SOCKET_BAD;
}

void TFtpSession::Disconnect() {
    {
        std::lock_guard lock(socketMutex_);
        if (controlFd_ == CURL_SOCKET_BAD || !easy_)
            return;
    }
    // libcurl sends QUIT and waits for its reply when the connection is closed, with a wait of its own
    // (two minutes) that no abort reaches: a frozen server would hold the caller that long. A watch
    // shuts the socket down after the time-out, or at once on Abort(), which ends the wait.
    CURLM* multi;
    {
        std::lock_guard lock(socketMutex_);
        closing_ = true;
        multi = multi_;
        multi_ = nullptr;
    }
    const auto limit = std::chrono::seconds(std::min<int32_t>(settings_.TimeoutSeconds(), 10));
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    std::thread watch([&] {
        std::unique_lock wait(doneMutex);
        if (!doneCv.wait_for(wait, limit, [&] { return done; })) {
            std::lock_guard lock(socketMutex_);
            if (controlFd_ != CURL_SOCKET_BAD)
                ::shutdown(controlFd_, SHUT_RDWR);
        }
    });
    if (abort_)
        Abort();
    // The connection lives in the multi handle's cache; cleaning that up closes it.
    curl_multi_cleanup(multi);
    {
        std::lock_guard lock(doneMutex);
        done = true;
    }
    doneCv.notify_all();
    watch.join();
    std::lock_guard lock(socketMutex_);
    closing_ = false;
    multi_ = curl_multi_init();
    controlFd_ = CURL_SOCKET_BAD;
    loggedIn_ = false;
}

std::string TFtpSession::Url(const std::string& path, bool folder) const {
    std::string url = ServerUrl(settings_.Protocol == PROTOCOL_FTPS_IMPLICIT ? "ftps" : "ftp",
                                settings_.Hostname, settings_.Port) +
                      "/";
    std::string p = path;
    if (!p.empty() && p[0] == '/') {
        url += "%2F";
        p.erase(0, 1);
    }
    url += EncodePath(p);
    if (folder && !p.empty() && p.back() != '/')
        url += "/";
    return url;
}

curl_socket_t TFtpSession::OpenSocketCb(void* selfPtr, curlsocktype, curl_sockaddr* a) {
    auto* self = static_cast<TFtpSession*>(selfPtr);
    {
        std::lock_guard lock(self->socketMutex_);
        if (self->loggedIn_ && self->controlFd_ == CURL_SOCKET_BAD) {
            // The control connection of this session is gone and libcurl is about to log in afresh:
            // that would be another session (home folder, no CWD of ours). Refused.
            self->refusedReconnect_ = true;
            return CURL_SOCKET_BAD;
        }
    }
    return ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
}

int TFtpSession::CloseSocketCb(void* selfPtr, curl_socket_t fd) {
    auto* self = static_cast<TFtpSession*>(selfPtr);
    {
        std::lock_guard lock(self->socketMutex_);
        if (fd == self->controlFd_) {
            self->controlFd_ = CURL_SOCKET_BAD;
            if (self->loggedIn_)
                self->lost_ = true;
        }
    }
    return ::close(fd);
}

int TFtpSession::DebugCb(CURL*, curl_infotype type, char* data, size_t size, void* selfPtr) {
    auto* self = static_cast<TFtpSession*>(selfPtr);
    if (type != CURLINFO_HEADER_OUT && type != CURLINFO_HEADER_IN)
        return 0;
    self->lastActivity_ = Clock::now();
    ++self->steps_;
    if (type == CURLINFO_HEADER_OUT) {
        std::string text(data, size);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        self->lastCommand_ = MaskCommand(text);
        if (self->callbacks_.OnCommand)
            self->callbacks_.OnCommand(self->lastCommand_);
        return 0;
    }
    self->inBuffer_.append(data, size);
    size_t nl;
    while ((nl = self->inBuffer_.find('\n')) != std::string::npos) {
        std::string line = self->inBuffer_.substr(0, nl);
        self->inBuffer_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        self->OnInLine(line);
    }
    return 0;
}

void TFtpSession::OnInLine(const std::string& line) {
    int16_t code = lastCode_;
    if (line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
        std::isdigit(static_cast<unsigned char>(line[1])) &&
        std::isdigit(static_cast<unsigned char>(line[2]))) {
        code = static_cast<int16_t>(std::stoi(line.substr(0, 3)));
    }
    lastCode_ = code;
    lastReply_ = line;
    if (callbacks_.OnReply)
        callbacks_.OnReply(lastCommand_, code, line);
}

int TFtpSession::ProgressCb(void* selfPtr, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                            curl_off_t ulnow) {
    auto* self = static_cast<TFtpSession*>(selfPtr);
    if (self->abort_)
        return 1;
    const int64_t now = dlnow + ulnow;
    const int64_t total = dltotal + ultotal;
    const auto t = Clock::now();
    if (now != self->lastBytes_) {
        self->lastActivity_ = t;
        ++self->steps_;
        const double secs = std::chrono::duration<double>(t - self->start_).count();
        if (secs > 0)
            self->rate_ = static_cast<int64_t>(static_cast<double>(now) / secs);
        if (t - self->lastProgress_ >= std::chrono::milliseconds(100) || (total > 0 && now == total)) {
            self->lastProgress_ = t;
            if (self->callbacks_.OnProgress)
                self->callbacks_.OnProgress(now, total);
        }
        self->lastBytes_ = now;
    }
    return 0;
}

void TFtpSession::CheckControlConnection(const std::string& what) {
    curl_socket_t fd;
    {
        std::lock_guard lock(socketMutex_);
        if (!loggedIn_)
            return;
        fd = controlFd_;
    }
    if (lost_ || fd == CURL_SOCKET_BAD)
        Lost(what, "");
    // Between two commands the server has nothing to say; when it has, it is closing the
    // connection ("421 ..."), and its own words are the best account of why.
    char buf[512];
    const ssize_t n = ::recv(fd, buf, sizeof buf - 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        Lost(what, "");
    if (n > 0 && !UsesTls(settings_) && buf[0] == '4') {
        std::string text(buf, static_cast<size_t>(n));
        text = text.substr(0, text.find_first_of("\r\n"));
        if (callbacks_.OnReply)
            callbacks_.OnReply(lastCommand_, 421, text);
        Lost(what, text);
    }
}

void TFtpSession::Lost(const std::string& what, const std::string& reply) {
    {
        std::lock_guard lock(socketMutex_);
        lost_ = true;
        if (controlFd_ != CURL_SOCKET_BAD)
            ::shutdown(controlFd_, SHUT_RDWR);  // nothing more goes out on it
    }
    throw EFtpXferError(ERR_CONNECTION_LOST,
                        what + ": " + (reply.empty() ? std::string("connection closed by server") : reply));
}

void TFtpSession::Begin(TOp& op) {
    CheckControlConnection(op.what);
    Prepare(op);
}

void TFtpSession::Prepare(TOp& op) {
    CURL* h = easy_;
    curl_easy_reset(h);  // keeps the connection
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, op.errorBuffer);
    ApplySessionOptions(h, settings_);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &TFtpSession::OpenSocketCb);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &TFtpSession::CloseSocketCb);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &TFtpSession::DebugCb);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TFtpSession::ProgressCb);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    refusedReconnect_ = false;
}

void TFtpSession::Perform(TOp& op) {
    rate_ = 0;
    inBuffer_.clear();
    lastBytes_ = -1;
    start_ = lastActivity_ = lastProgress_ = Clock::now();
    const auto idleLimit = std::chrono::seconds(settings_.TimeoutSeconds() + 2);
    curl_multi_add_handle(multi_, easy_);
    bool finished = false;
    op.rate = settings_.MaxTransferRate;
    op.start = Clock::now();
    while (!finished) {
        int running = 0;
        const uint64_t stepsBefore = steps_;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                op.rc = msg->data.result;
                finished = true;
            }
        }
        if (finished)
            break;
        if (abort_) {
            op.forcedCode = ERR_ABORTED;
            op.forcedText = "Operation aborted";
            break;
        }
        if (op.forcedCode)
            break;  // set by a data callback
        if (Clock::now() - lastActivity_ > idleLimit) {
            op.forcedCode = ERR_TIMEOUT;
            op.forcedText = "No response from the server within the time-out";
            break;
        }
        if (callbacks_.OnIdle)
            callbacks_.OnIdle();
        long pauseWait = -1;
        if (op.paused) {
            // Ahead of the transfer-rate limit: wait until the bytes so far are allowed.
            lastActivity_ = Clock::now();  // waiting on purpose, not a stall
            pauseWait = op.WaitMs();
            if (pauseWait <= 0) {
                op.paused = false;
                curl_easy_pause(easy_, CURLPAUSE_CONT);
            }
        }
        const long wait = steps_ != stepsBefore ? 0 : SleepMs(pauseWait, idleLimit);
        if (wait > 0)
            curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait), nullptr);
    }
    if (!finished) {
        // Removing a handle in the middle of a transfer closes its connection; the next operation
        // logs in again by itself.
        curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
    }
    if (finished && op.rc == CURLE_OK && loggingIn_) {
        // The socket of the connection just logged in on: the one this session keeps.
        curl_socket_t fd = CURL_SOCKET_BAD;
        if (curl_easy_getinfo(easy_, CURLINFO_ACTIVESOCKET, &fd) == CURLE_OK) {
            std::lock_guard lock(socketMutex_);
            controlFd_ = fd;
        }
    }
    curl_multi_remove_handle(multi_, easy_);
    const double secs = std::chrono::duration<double>(Clock::now() - start_).count();
    if (lastBytes_ > 0 && secs > 0)
        rate_ = static_cast<int64_t>(static_cast<double>(lastBytes_) / secs);
    if (!finished || op.rc != CURLE_OK)
        Fail(op, 0);
}

// How long the loop may sleep before it calls libcurl again. The sleep ends early on socket
// activity, on libcurl's own timers and on Abort() (curl_multi_wakeup); it is not a polling period.
//
// libcurl 7.88 does not always watch the socket it is waiting on between the commands of a
// transfer (after EPSV, after SIZE) and would then go on only when the sleep ends. Those gaps close
// within a moment on a lively exchange, so right after activity the sleep is 1 ms; while the server
// stays silent it grows with the silence (a quarter of it, at most a second), so a missed wake-up
// costs a fraction of the wait itself and a stalled server costs about one wake-up a second.
long TFtpSession::SleepMs(long pauseWait, Clock::duration idleLimit) {
    using std::chrono::milliseconds;
    constexpr long kMaxWait = 1000;
    const auto silent = Clock::now() - lastActivity_;
    long wait;
    if (pauseWait >= 0)
        wait = std::clamp(pauseWait, 1L, kMaxWait);
    else if (silent < milliseconds(100) || !WatchesSocket())
        wait = silent < milliseconds(100) ? 1 : 20;
    else
        wait = std::clamp(static_cast<long>(std::chrono::duration_cast<milliseconds>(silent).count() / 4),
                          20L, kMaxWait);
    // Wake for the operation's own time-out rather than a second after it.
    const long untilIdle =
        static_cast<long>(std::chrono::duration_cast<milliseconds>(idleLimit - silent).count()) + 1;
    wait = std::clamp(untilIdle, 1L, wait);
    long due = -1;
    if (curl_multi_timeout(multi_, &due) == CURLM_OK && due >= 0 && due < wait)
        wait = due;
    return wait;
}

// Whether libcurl watches any socket now. When it watches none, a sleep in curl_multi_poll would
// only end on its time-out, so the loop must come back soon on its own.
bool TFtpSession::WatchesSocket() {
    fd_set r, w, e;
    FD_ZERO(&r);
    FD_ZERO(&w);
    FD_ZERO(&e);
    int maxFd = -1;
    return curl_multi_fdset(multi_, &r, &w, &e, &maxFd) == CURLM_OK && maxFd >= 0;
}

void TFtpSession::Fail(TOp& op, int code) {
    std::string text;
    bool lost;
    {
        std::lock_guard lock(socketMutex_);
        lost = loggedIn_ && (lost_ || refusedReconnect_);
    }
    if (op.forcedCode) {
        code = op.forcedCode;
        text = op.forcedText;
    } else if (abort_ || op.rc == CURLE_ABORTED_BY_CALLBACK) {
        code = ERR_ABORTED;
        text = "Operation aborted";
    } else if (lost && op.rc != CURLE_OPERATION_TIMEDOUT) {
        // The server closed the control connection: say so, in its own words when it gave any.
        code = ERR_CONNECTION_LOST;
        text = lastReply_.rfind("421", 0) == 0 ? lastReply_ : "connection closed by server";
        std::lock_guard lock(socketMutex_);
        lost_ = true;
    } else {
        if (!code)
            code = ErrorCodeFor(easy_, op.rc);
        text = op.errorBuffer[0] ? op.errorBuffer : curl_easy_strerror(op.rc);
        if (code == ERR_PROXY && text.find("proxy") == std::string::npos)
            text = "the proxy refused the connection (" + text + ")";
    }
    if (code == ERR_NO_SUCH_FILE || code == ERR_REMOTE || code == ERR_LOGIN) {
        if (!lastReply_.empty())
            text += " (" + lastReply_ + ")";
    }
    if (code == ERR_CERTIFICATE || (code == ERR_TRANSFER && settings_.Certificate && op.what == "LOGIN")) {
        // A refused client certificate shows up as a broken connection under TLS 1.3.
        text += "; check the client certificate";
    }
    throw EFtpXferError(code, op.what + ": " + text);
}

void TFtpSession::Connect() {
    TOp op;
    op.what = "LOGIN";
    Prepare(op);
    curl_easy_setopt(easy_, CURLOPT_URL, Url("", true).c_str());
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    loggingIn_ = true;
    try {
        Perform(op);
    } catch (...) {
        loggingIn_ = false;
        throw;
    }
    loggingIn_ = false;
    std::lock_guard lock(socketMutex_);
    loggedIn_ = controlFd_ != CURL_SOCKET_BAD;
    lost_ = false;
}

}  // namespace ftpxfer
