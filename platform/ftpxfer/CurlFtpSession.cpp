#include "platform/ftpxfer/CurlFtpSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/Paths.h"
#include "platform/ftpxfer/FtpXfer.h"
#include "platform/ftpxfer/FtpXferErrors.h"

namespace ftpxfer {

namespace {

using Clock = std::chrono::steady_clock;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Percent-encodes a remote path for the URL; "/" stays a separator.
std::string EncodePath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string MaskCommand(const std::string& command) {
    if (command.compare(0, 5, "PASS ") == 0)
        return "PASS ****";
    return command;
}

int ErrorCodeFor(CURLcode rc) {
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_FTP_WEIRD_SERVER_REPLY:
        case CURLE_URL_MALFORMAT:
            return ERR_CONNECT;
        case CURLE_LOGIN_DENIED:
            return ERR_LOGIN;
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_FTP_COULDNT_RETR_FILE:
            return ERR_NO_SUCH_FILE;
        case CURLE_UPLOAD_FAILED:
        case CURLE_QUOTE_ERROR:
        case CURLE_REMOTE_ACCESS_DENIED:
        case CURLE_FTP_COULDNT_SET_TYPE:
        case CURLE_FTP_PORT_FAILED:
        case CURLE_FTP_ACCEPT_FAILED:
            return ERR_REMOTE;
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_FTP_ACCEPT_TIMEOUT:
            return ERR_TIMEOUT;
        case CURLE_ABORTED_BY_CALLBACK:
            return ERR_ABORTED;
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
            return ERR_CERTIFICATE;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_USE_SSL_FAILED:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CACERT_BADFILE:
            return ERR_TLS;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_PROXY:
            return ERR_PROXY;
        case CURLE_READ_ERROR:
        case CURLE_WRITE_ERROR:
            return ERR_LOCAL_FILE;
        default:
            return ERR_TRANSFER;
    }
}

void RefuseActiveTls(const TCurlFtpSettings& s) {
    // libcurl 7.88 (Debian 12) hangs or fails active-mode FTPS data connections, a fault fixed in
    // libcurl 8: refuse it with a clear text rather than hang.
    if ((s.Tls || s.Implicit) && !s.Passive) {
        throw EFtpXferError(
            ERR_NOT_SUPPORTED,
            "Active mode is not available for FTPS with this libcurl version; use passive mode");
    }
}

}  // namespace

// State of one running operation.
struct TCurlFtpSession::TOp {
    std::string what;  // for messages: "RETR /out/a.txt"
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURLcode rc = CURLE_OK;
    int forcedCode = 0;  // set when the loop ends the operation itself (abort, time-out, local file)
    std::string forcedText;
    FILE* file = nullptr;
    std::string tempPath;
    std::function<void(const char*, size_t)> sink;
    int64_t bytes = 0;
    // Transfer-rate limit: the data callbacks pause the transfer while it is ahead of the limit
    // (a single libcurl call may otherwise move many megabytes at once).
    int64_t rate = 0;
    std::chrono::steady_clock::time_point start;
    bool paused = false;
    long WaitMs() const {
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double ahead = static_cast<double>(bytes) - static_cast<double>(rate) * secs;
        return ahead <= 0 ? 0 : static_cast<long>(std::ceil(ahead * 1000.0 / static_cast<double>(rate)));
    }
    bool MustPause() {
        if (rate > 0 && WaitMs() > 0)
            paused = true;
        return paused;
    }
    ~TOp() {
        if (file)
            std::fclose(file);
        if (!tempPath.empty())
            ::unlink(tempPath.c_str());
    }
};

TCurlFtpSession::TCurlFtpSession(TCurlFtpCallbacks callbacks) : callbacks_(std::move(callbacks)) {
    GlobalInit();
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (!easy_ || !multi_)
        throw EFtpXferError(ERR_CONNECT, "libcurl could not be initialised");
}

TCurlFtpSession::~TCurlFtpSession() {
    curl_easy_cleanup(easy_);
    curl_multi_cleanup(multi_);
}

void TCurlFtpSession::Abort() {
    abort_ = true;
    curl_multi_wakeup(multi_);
}

std::string TCurlFtpSession::LocalIp() const {
    return localIp_;
}

std::string TCurlFtpSession::Url(const std::string& path, bool folder) const {
    std::string url = settings_.Implicit ? "ftps://" : "ftp://";
    url += settings_.Host + ":" + std::to_string(settings_.Port) + "/";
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

int TCurlFtpSession::DebugCb(CURL*, curl_infotype type, char* data, size_t size, void* selfPtr) {
    auto* self = static_cast<TCurlFtpSession*>(selfPtr);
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

void TCurlFtpSession::OnInLine(const std::string& line) {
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

int TCurlFtpSession::ProgressCb(void* selfPtr, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                                curl_off_t ulnow) {
    auto* self = static_cast<TCurlFtpSession*>(selfPtr);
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

void TCurlFtpSession::Prepare(TOp& op) {
    CURL* h = easy_;
    curl_easy_reset(h);  // keeps the connection
    const TCurlFtpSettings& s = settings_;
    const long timeout = s.TimeoutSeconds > 0 ? s.TimeoutSeconds : 60;
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, op.errorBuffer);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERNAME, s.Login.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, s.Password.c_str());
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, timeout * 1000);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeout);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    if (!s.Passive)
        curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
    if (s.MaxRate > 0) {
        // The limit is kept by the wait loop (libcurl's own limiter had no effect on FTP
        // downloads driven this way); smaller reads keep the bursts between its checks short.
        const long buffer = static_cast<long>(std::clamp<int64_t>(s.MaxRate / 10, 16 * 1024, kBufferSize));
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, buffer);
        curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, buffer);
    }
    if (s.Tls || s.Implicit) {
        if (!s.Implicit)
            curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        // TLS 1.2 at most: under TLS 1.3 the data connections of this libcurl do not reliably
        // resume the control connection's session, and servers that require that (vsftpd's
        // require_ssl_reuse, proftpd's default) refuse some uploads with 522.
        curl_easy_setopt(
            h, CURLOPT_SSLVERSION,
            static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, s.VerifyServer ? 1L : 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, s.VerifyServer ? 2L : 0L);
        if (!s.CipherList.empty())
            curl_easy_setopt(h, CURLOPT_SSL_CIPHER_LIST, s.CipherList.c_str());
        if (!s.Tls13Ciphers.empty())
            curl_easy_setopt(h, CURLOPT_TLS13_CIPHERS, s.Tls13Ciphers.c_str());
        if (!s.CertFile.empty()) {
            curl_easy_setopt(h, CURLOPT_SSLCERT, s.CertFile.c_str());
            curl_easy_setopt(h, CURLOPT_SSLCERTTYPE, s.CertType.c_str());
            if (!s.KeyFile.empty()) {
                curl_easy_setopt(h, CURLOPT_SSLKEY, s.KeyFile.c_str());
                curl_easy_setopt(h, CURLOPT_SSLKEYTYPE, "PEM");
            }
            const std::string& pass = s.KeyFile.empty() ? s.CertPass : s.KeyPass;
            if (!pass.empty())
                curl_easy_setopt(h, CURLOPT_KEYPASSWD, pass.c_str());
        }
    }
    if (s.ProxyType != PROXY_NONE && !s.ProxyHost.empty()) {
        const char* scheme = s.ProxyType == PROXY_SOCKS4   ? "socks4://"
                             : s.ProxyType == PROXY_SOCKS5 ? "socks5h://"
                                                           : "http://";
        const std::string proxy = scheme + s.ProxyHost + ":" + std::to_string(s.ProxyPort);
        curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
        if (s.ProxyType == PROXY_HTTP)
            curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
        if (!s.ProxyLogin.empty()) {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, s.ProxyLogin.c_str());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, s.ProxyPassword.c_str());
        }
    }
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &TCurlFtpSession::DebugCb);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TCurlFtpSession::ProgressCb);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
}

void TCurlFtpSession::Perform(TOp& op) {
    rate_ = 0;
    inBuffer_.clear();
    lastBytes_ = -1;
    start_ = lastActivity_ = lastProgress_ = Clock::now();
    const auto idleLimit =
        std::chrono::seconds((settings_.TimeoutSeconds > 0 ? settings_.TimeoutSeconds : 60) + 2);
    curl_multi_add_handle(multi_, easy_);
    bool finished = false;
    op.rate = settings_.MaxRate;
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
        // Wait for socket activity, but no longer than libcurl's own next timer and never long
        // enough to make an abort or the event pump wait. While the exchange with the server is
        // lively the wait is 1 ms: libcurl 7.88 does not always watch the socket it is waiting on
        // between the commands of a transfer (after EPSV, after SIZE), and would otherwise go on
        // only when the wait ends.
        long wait = Clock::now() - lastActivity_ < std::chrono::milliseconds(100) ? 1 : 20;
        if (pauseWait >= 0)
            wait = std::clamp(pauseWait, 1L, 20L);
        else if (steps_ != stepsBefore)
            wait = 0;  // something moved: let libcurl take its next step at once
        long due = -1;
        if (curl_multi_timeout(multi_, &due) == CURLM_OK && due >= 0 && due < wait)
            wait = due;
        if (wait > 0)
            curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait), nullptr);
    }
    if (!finished) {
        // Removing a handle in the middle of a transfer closes its connection; the next operation
        // logs in again by itself.
        curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
    }
    curl_multi_remove_handle(multi_, easy_);
    const double secs = std::chrono::duration<double>(Clock::now() - start_).count();
    if (lastBytes_ > 0 && secs > 0)
        rate_ = static_cast<int64_t>(static_cast<double>(lastBytes_) / secs);
    char* ip = nullptr;
    if (curl_easy_getinfo(easy_, CURLINFO_LOCAL_IP, &ip) == CURLE_OK && ip && *ip)
        localIp_ = ip;
    if (!finished || op.rc != CURLE_OK)
        Fail(op, 0);
}

void TCurlFtpSession::Fail(TOp& op, int code) {
    std::string text;
    if (op.forcedCode) {
        code = op.forcedCode;
        text = op.forcedText;
    } else {
        if (!code)
            code = ErrorCodeFor(op.rc);
        text = op.errorBuffer[0] ? op.errorBuffer : curl_easy_strerror(op.rc);
    }
    if (code == ERR_NO_SUCH_FILE || code == ERR_REMOTE || code == ERR_LOGIN) {
        if (!lastReply_.empty())
            text += " (" + lastReply_ + ")";
    }
    if (code == ERR_CERTIFICATE ||
        (code == ERR_TRANSFER && !settings_.CertFile.empty() && op.what == "LOGIN")) {
        // A refused client certificate shows up as a broken connection under TLS 1.3.
        text += "; check the client certificate";
    }
    throw EFtpXferError(code, op.what + ": " + text);
}

void TCurlFtpSession::Login() {
    TOp op;
    op.what = "LOGIN";
    Prepare(op);
    curl_easy_setopt(easy_, CURLOPT_URL, Url("", true).c_str());
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    Perform(op);
}

void TCurlFtpSession::List(const std::string& verb, const std::string& folder,
                           const std::function<void(const char*, size_t)>& sink) {
    RefuseActiveTls(settings_);
    TOp op;
    op.what = verb;
    op.sink = sink;
    Prepare(op);
    curl_easy_setopt(easy_, CURLOPT_URL, Url(folder, true).c_str());
    if (verb == "NLST") {
        curl_easy_setopt(easy_, CURLOPT_DIRLISTONLY, 1L);
    } else if (verb != "LIST") {
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &op);
    curl_easy_setopt(
        easy_, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* p) -> size_t {
            auto* o = static_cast<TOp*>(p);
            o->sink(data, n);
            return n;
        });
    Perform(op);
}

int64_t TCurlFtpSession::Get(const std::string& remote, const std::string& localNative) {
    RefuseActiveTls(settings_);
    TOp op;
    op.what = "RETR " + remote;
    // The temporary file sits beside the target so that the final rename stays on one file system.
    std::string temp = platform::PartFileStem(localNative, 6) + "XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        throw EFtpXferError(ERR_LOCAL_FILE,
                            "Cannot create a file beside " + localNative + ": " + std::strerror(errno));
    }
    ::fchmod(fd, 0644);
    op.tempPath = temp;
    op.file = ::fdopen(fd, "wb");
    if (!op.file) {
        ::close(fd);
        throw EFtpXferError(ERR_LOCAL_FILE, "Cannot write " + temp);
    }
    std::setvbuf(op.file, nullptr, _IOFBF, 1 << 20);
    Prepare(op);
    curl_easy_setopt(easy_, CURLOPT_URL, Url(remote, false).c_str());
    if (settings_.Ascii)
        curl_easy_setopt(easy_, CURLOPT_TRANSFERTEXT, 1L);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &op);
    curl_easy_setopt(
        easy_, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* p) -> size_t {
            auto* o = static_cast<TOp*>(p);
            if (o->MustPause())
                return CURL_WRITEFUNC_PAUSE;
            if (std::fwrite(data, 1, n, o->file) != n) {
                o->forcedCode = ERR_LOCAL_FILE;
                o->forcedText = std::string("Cannot write the local file: ") + std::strerror(errno);
                return 0;
            }
            o->bytes += static_cast<int64_t>(n);
            return n;
        });
    Perform(op);
    const bool flushed = std::fflush(op.file) == 0;
    const bool closed = std::fclose(op.file) == 0;
    op.file = nullptr;
    if (!flushed || !closed || std::rename(temp.c_str(), localNative.c_str()) != 0) {
        throw EFtpXferError(ERR_LOCAL_FILE, "Cannot store " + localNative + ": " + std::strerror(errno));
    }
    op.tempPath.clear();
    return op.bytes;
}

int64_t TCurlFtpSession::Put(const std::string& localNative, const std::string& remote) {
    RefuseActiveTls(settings_);
    TOp op;
    op.what = "STOR " + remote;
    op.file = std::fopen(localNative.c_str(), "rb");
    struct stat st {};
    if (!op.file || ::fstat(::fileno(op.file), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw EFtpXferError(ERR_LOCAL_FILE, "Cannot read " + localNative);
    }
    std::setvbuf(op.file, nullptr, _IOFBF, 1 << 20);
    Prepare(op);
    curl_easy_setopt(easy_, CURLOPT_URL, Url(remote, false).c_str());
    curl_easy_setopt(easy_, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
    if (settings_.Ascii)
        curl_easy_setopt(easy_, CURLOPT_TRANSFERTEXT, 1L);
    curl_easy_setopt(easy_, CURLOPT_READDATA, &op);
    curl_easy_setopt(
        easy_, CURLOPT_READFUNCTION, +[](char* data, size_t, size_t n, void* p) -> size_t {
            auto* o = static_cast<TOp*>(p);
            if (o->MustPause())
                return CURL_READFUNC_PAUSE;
            const size_t got = std::fread(data, 1, n, o->file);
            if (got == 0 && std::ferror(o->file))
                return CURL_READFUNC_ABORT;
            o->bytes += static_cast<int64_t>(got);
            return got;
        });
    Perform(op);
    return op.bytes;
}

int16_t TCurlFtpSession::Command(const std::string& line, bool mustSucceed) {
    // One command per call: a line end inside would smuggle a second command onto the connection.
    if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        throw EFtpXferError(ERR_ARGUMENT, "A command must not contain line ends");
    }
    TOp op;
    op.what = MaskCommand(line);
    Prepare(op);
    curl_easy_setopt(easy_, CURLOPT_URL, Url("", true).c_str());
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    // "*": a refusing reply does not make libcurl drop the connection; the code is looked at here.
    const std::string quoted = "*" + line;
    curl_slist* list = curl_slist_append(nullptr, quoted.c_str());
    curl_easy_setopt(easy_, CURLOPT_POSTQUOTE, list);
    lastCode_ = 0;
    try {
        Perform(op);
    } catch (...) {
        curl_slist_free_all(list);
        throw;
    }
    curl_slist_free_all(list);
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    if (mustSucceed && code >= 400) {
        throw EFtpXferError(code == 550 ? ERR_NO_SUCH_FILE : ERR_REMOTE, op.what + ": " + lastReply_);
    }
    return static_cast<int16_t>(code);
}

}  // namespace ftpxfer
