// The component object: settings, events, connection and information. The operations on files and
// folders are in FtpXferOps.cpp.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <unistd.h>

#include <climits>
#include <thread>

#include "ftpxfer/CurlFtpSession.h"
#include "ftpxfer/Endpoint.h"
#include "ftpxfer/FtpXferErrors.h"
#include "ftpxfer/FtpXferObject.h"

namespace ftpxfer {

namespace {

// Negative values become 0 and values above INT32_MAX become INT32_MAX, so a 5,000,000,000-byte
// total is reported as 2147483647.
int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, 0), INT32_MAX));
}

// Texts that go to the server or the proxy as they are (log-in, password, proxy log-in ...) must not
// carry a line end: it would end the command early and start one of the sender's choosing.
void RefuseLineBreaksIn(const char* name, const std::string& value) {
    RefuseLineBreaks(std::string("The setting ") + name, value, ERR_ARGUMENT);
}
// Settings that are not std::string take this empty overload; for a string the non-template
// overload wins and does the check.
template <class T>
void RefuseLineBreaksIn(const char*, const T&) {}

void CheckConnectSettings(const TFtpXferSettings& s) {
// FTPXFER_SETTINGS expands this macro once per setting, so only the settings that apply at connect
// time are checked.
#define FTPXFER_CHECK_SETTING(Type, Name, Default, Applies) \
    if (Applies == SETTING_AT_CONNECT)                      \
        RefuseLineBreaksIn(#Name, s.Name);
    FTPXFER_SETTINGS(FTPXFER_CHECK_SETTING)
#undef FTPXFER_CHECK_SETTING
}

}  // namespace

TFtpXfer::TFtpXfer(platform::TMessageQueue& owner, const TFtpXferEvents& events)
    : owner_(owner), events_(events) {}

TFtpXfer::~TFtpXfer() {
    // The session is closed first, and events it posts are delivered here when this runs on the
    // owner thread.
    CloseSession(true);
    Pump();
}

TFtpXferSettings TFtpXfer::Snapshot() const {
    // Callers get a copy made under the lock, so they never see a half-applied change of settings.
    std::lock_guard lock(mutex_);
    return settings_;
}

void TFtpXfer::Changed() {
    // SetFile does nothing when the path is unchanged, so calling this after any change is cheap.
    trace_.SetFile(DebugFile());
}

// ---- events ----

void TFtpXfer::Post(std::function<void()> message) {
    owner_.Post(std::move(message));
}

void TFtpXfer::Pump() {
    // Only the owner thread may process messages; on other threads posted events wait in the
    // queue.
    if (std::this_thread::get_id() == owner_.Owner())
        owner_.ProcessMessages();
}

void TFtpXfer::InOut(const std::function<void()>& call) {
    // On the owner thread, queued events are delivered first so they arrive before this call;
    // other threads go through platform::Synchronize with the owner queue.
    if (std::this_thread::get_id() == owner_.Owner()) {
        owner_.ProcessMessages();
        call();
    } else {
        platform::Synchronize(owner_, call);
    }
}

void TFtpXfer::SetState(int32_t state) {
    // exchange returns the previous state; the handler receives that old state, and nothing fires
    // when the state is unchanged.
    const int32_t old = state_.exchange(state);
    if (old == state || !events_.OnStateChange)
        return;
    Post([handler = events_.OnStateChange, old] { handler(old); });
}

void TFtpXfer::FireDone(int32_t code, const std::string& text) {
    trace_.Line("*", code ? "Done, error " + std::to_string(code) + ": " + text : "Done");
    if (events_.OnDone)
        Post([handler = events_.OnDone, code, text] { handler(code, text); });
}

void TFtpXfer::FireReply(const std::string& command, int16_t code, const std::string& line) {
    trace_.Line("<", line);
    if (events_.OnFTPReply)
        Post([handler = events_.OnFTPReply, command, code, line] { handler(command, code, line); });
}

std::string TFtpXfer::PreTranslate(const std::string& command) {
    // The handler sees the full line with CRLF and may rewrite it. Trailing CR and LF are stripped
    // afterwards, so it does not matter whether it keeps them.
    std::string line = command + "\r\n";
    if (events_.OnPreTranslateCommand)
        InOut([&] { events_.OnPreTranslateCommand(line); });
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

bool TFtpXfer::LoopItem(std::string& local, std::string& remote, int32_t type) {
    // An item is processed unless the handler sets skip.
    bool skip = false;
    if (events_.OnLoopItem)
        InOut([&] { events_.OnLoopItem(local, remote, type, skip); });
    return !skip;
}

void TFtpXfer::ItemFailed(const std::string& local, const std::string& remote, int32_t type, int32_t code,
                          const std::string& text) {
    trace_.Line("*", "Item failed (" + remote + "): " + text);
    if (events_.OnLoopError)
        InOut([&] { events_.OnLoopError(local, remote, type, code, text); });
    // The handler is told first; a code of 0 only reports, any other code ends the operation with
    // that error.
    if (code)
        throw EFtpXferError(code, text);
}

// ---- operation frame ----

void TFtpXfer::Run(int32_t state, const std::function<void()>& body) {
    // exchange tests and sets busy in one step, so two concurrent calls cannot both run.
    if (busy_.exchange(true))
        throw EFtpXferError(ERR_BUSY, FtpXferErrorText(ERR_BUSY));
    // An Abort left over from an earlier operation must not cancel this one.
    abort_ = false;
    SetState(state);
    // busy is cleared last, so no new operation starts before the final state and the pending
    // events have gone out.
    auto settle = [this] {
        SetState(connected_ ? STATE_CONNECTED : STATE_DISCONNECTED);
        Pump();
        busy_ = false;
    };
    try {
        body();
    } catch (const EFtpXferError& e) {
        trace_.Line("*", "Error " + std::to_string(e.Code) + ": " + e.what());
        // After a failure the connection is checked, so a dropped session is closed and the final
        // state becomes disconnected.
        EndDownloads();
        ReportLoss();
        settle();
        throw;
    } catch (...) {
        EndDownloads();
        ReportLoss();
        settle();
        throw;
    }
    EndDownloads();  // nothing left by an operation that succeeded
    settle();
}

void TFtpXfer::CheckAbort() const {
    if (abort_)
        throw EFtpXferError(ERR_ABORTED, "Operation aborted");
}

void TFtpXfer::RequireConnection() {
    if (!connected_ || !session_)
        throw EFtpXferError(ERR_NOT_CONNECTED, FtpXferErrorText(ERR_NOT_CONNECTED));
    // The session takes the current settings before each operation.
    session_->Update(Snapshot());
}

void TFtpXfer::ReportLoss() {
    // Only a session that reports itself no longer alive is closed here.
    if (connected_ && session_ && !session_->Alive()) {
        trace_.Line("*", "Connection lost");
        CloseSession(true);
    }
}

void TFtpXfer::Abort() {
    // The flag is set before the session is told, so CheckAbort sees it. The session is reached
    // under sessionMutex_, since CloseSession takes it out under the same lock.
    abort_ = true;
    {
        std::lock_guard lock(sessionMutex_);
        if (session_)
            session_->Abort();
    }
    committer_.Wake();
    owner_.Wake();  // a thread asleep waiting for this component's events looks again
}

// ---- sessions ----

std::unique_ptr<ISession> MakeSession(const TFtpXferSettings& settings, TSessionCallbacks callbacks) {
    if (settings.Protocol == PROTOCOL_SFTP)
        return MakeSftpSession(settings, callbacks);
    return std::make_unique<TFtpSession>(settings, std::move(callbacks));
}

void TFtpXfer::CloseSession(bool fireEvent) {
    const bool wasConnected = connected_;
    if (wasConnected)
        SetState(STATE_DISCONNECTING);
    // The session stays reachable for Abort() while it says good-bye.
    if (session_)
        session_->Disconnect();
    // The session is taken out under the lock and destroyed outside it, so Abort never sees a
    // session being destroyed and the lock is not held while it ends.
    std::unique_ptr<ISession> ended;
    {
        std::lock_guard lock(sessionMutex_);
        ended = std::move(session_);
    }
    ended.reset();
    connected_ = false;
    SetState(STATE_DISCONNECTED);
    // Only a connection that was up leaves a trace line and fires OnDisconnected.
    if (wasConnected) {
        trace_.Line("*", "Disconnected");
        if (fireEvent && events_.OnDisconnected)
            Post([handler = events_.OnDisconnected] { handler(); });
    }
}

void TFtpXfer::Disconnect() {
    if (busy_)
        throw EFtpXferError(ERR_BUSY, FtpXferErrorText(ERR_BUSY));
    CloseSession(true);
    Pump();
}

void TFtpXfer::Connect(const std::string& host, int32_t port, int32_t protocol) {
    if (protocol != PROTOCOL_FTP && protocol != PROTOCOL_SFTP && protocol != PROTOCOL_FTPS &&
        protocol != PROTOCOL_FTPS_IMPLICIT) {
        throw EFtpXferError(ERR_ARGUMENT, "Unknown protocol " + std::to_string(protocol));
    }
    {
        // The host, port and protocol are stored before the busy check, so they stay set even when
        // the call then fails with ERR_BUSY.
        std::lock_guard lock(mutex_);
        settings_.Hostname = host;
        settings_.Port = port;
        settings_.Protocol = protocol;
    }
    if (busy_)
        throw EFtpXferError(ERR_BUSY, FtpXferErrorText(ERR_BUSY));
    // A previous session is closed, with its OnDisconnected, before the new one starts.
    CloseSession(true);
    Run(STATE_CONNECTING, [&] {
        const TFtpXferSettings s = Snapshot();
        trace_.Line("*", "Connecting to " + host + ":" + std::to_string(port) + ", protocol " +
                             std::to_string(protocol));
        try {
            // The settings are checked inside the try, so a refused setting is also reported
            // through OnConnected.
            CheckConnectSettings(s);
            TSessionCallbacks cb;
            cb.OnCommand = [this](const std::string& command) { trace_.Line(">", command); };
            cb.OnReply = [this](const std::string& command, int16_t code, const std::string& line) {
                FireReply(command, code, line);
            };
            cb.OnProgress = [this](int64_t position, int64_t total) {
                // The transfer rate is refreshed on each progress call, so TransferRate reports
                // the latest one.
                if (session_)
                    lastRate_ = session_->TransferRate();  // the current transfer's, readable at any time
                if (events_.OnProgress) {
                    Post([handler = events_.OnProgress, p = Clamp32(position), t = Clamp32(total)] {
                        handler(p, t);
                    });
                }
            };
            cb.OnIdle = [this] { Pump(); };
            cb.OnReceived = [this](std::unique_ptr<TSafeFile> file) { received_ = std::move(file); };
            auto session = MakeSession(s, std::move(cb));
            {
                std::lock_guard lock(sessionMutex_);
                // session_ is set under the lock, so Abort can reach it while Connect is still
                // running.
                session_ = std::move(session);
            }
            // An Abort that came while the session was being made stops here, before any network
            // work.
            CheckAbort();
            session_->Connect();
        } catch (const EFtpXferError& e) {
            // A connection that never came up fires no OnDisconnected; OnConnected carries the
            // error code and text instead.
            CloseSession(false);
            if (events_.OnConnected)
                Post([handler = events_.OnConnected, code = e.Code, text = std::string(e.what())] {
                    handler(code, text);
                });
            throw;
        }
        connected_ = true;
        SetState(STATE_CONNECTED);
        trace_.Line("*", "Connected");
        if (events_.OnConnected)
            Post([handler = events_.OnConnected] { handler(0, ""); });
    });
}

// ---- information ----

std::string TFtpXfer::Version() const {
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    return std::string("FtpXfer 3.1 (libcurl ") + v->version + ", libssh " + ssh_version(0) + ")";
}

int32_t TFtpXfer::TransferRate() const {
    return Clamp32(lastRate_.load());
}

std::string TFtpXfer::MyIP() const {
    // Falls back to the loopback address and takes the first IPv4 address outside 127.x.x.x.
    std::string found = "127.0.0.1";
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char buf[INET_ADDRSTRLEN];
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (!inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf))
            continue;
        if (std::string(buf).rfind("127.", 0) == 0)
            continue;
        found = buf;
        break;
    }
    freeifaddrs(list);
    return found;
}

std::string TFtpXfer::MyHostName() const {
    char name[256] = {};
    // Passing one byte less keeps the last byte zero, so the name stays terminated even when it is
    // cut short.
    if (gethostname(name, sizeof name - 1) != 0)
        return "localhost";
    return name;
}

int32_t TFtpXfer::BufferSize() const {
    return static_cast<int32_t>(TFtpSession::kBufferSize);
}

std::string TFtpXfer::ErrorMessage(int32_t code) const {
    return FtpXferErrorText(code);
}

std::string TFtpXfer::StateText(int32_t state) const {
    static const char* texts[] = {"Disconnected",    "Connecting",     "Connected",
                                  "Sending command", "Listing folder", "Downloading",
                                  "Uploading",       "Deleting",       "Disconnecting"};
    // States outside the table give a text with the number instead of reading past its end.
    if (state >= 0 && state < static_cast<int32_t>(std::size(texts)))
        return texts[state];
    return "Unknown state " + std::to_string(state);
}

std::unique_ptr<IFtpXfer> CreateFtpXfer(platform::TMessageQueue& owner, const TFtpXferEvents& events) {
    return std::make_unique<TFtpXfer>(owner, events);
}

}  // namespace ftpxfer
