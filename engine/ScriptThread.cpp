#include "engine/ScriptThread.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "platform/MessageQueue.h"
#include "platform/Paths.h"
#include "platform/StrConv.h"
#include "window/ScriptStatus.h"

namespace brannoc {

namespace {

const char* const kCancelled = "Cancelled by user";

std::string ThreadLogPath(const std::string& debugLogPath) {
    if (!debugLogPath.empty()) {
        return platform::ExtractFilePath(debugLogPath) + "brannoc.thread.log";
    }
    return "c:\\ProgramData\\Quenlar\\WebEngine\\ftpthread.txt";
}

}  // namespace

// Log lines, status line and gauge values on their way from the worker to the window. The worker
// queues them without waiting; the first one after a delivery posts the next delivery to the main
// thread, which shows the whole batch in order. Anything the worker hands over synchronously later
// is posted after that delivery, so the window sees everything in the order it was done.
class TWindowUpdates : public std::enable_shared_from_this<TWindowUpdates> {
  public:
    explicit TWindowUpdates(TScriptStatus* owner) : owner_(owner) {}

    // Worker.
    void Log(const std::string& text) { Add({TKind::Log, text, 0}); }
    void Msg(const std::string& text) { Add({TKind::Msg, text, 0}); }
    void Gauge(int32_t percent) { Add({TKind::Gauge, std::string(), percent}); }

    bool Pending() const {
        std::lock_guard lock(mutex_);
        return !pending_.empty();
    }

    // Main thread: shows everything queued so far.
    void Deliver() {
        std::vector<TUpdate> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(pending_);
        }
        for (const TUpdate& u : batch) {
            switch (u.Kind) {
                case TKind::Log:
                    owner_->AddLogLine(u.Text);
                    break;
                case TKind::Msg:
                    owner_->SetMsgCaption(u.Text);
                    break;
                case TKind::Gauge:
                    owner_->SetGaugePosition(u.Value);
                    break;
            }
        }
    }

    // After the final hand-over nothing more reaches the window; a delivery still queued finds
    // nothing to show.
    void Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        pending_.clear();
    }

  private:
    enum class TKind { Log, Msg, Gauge };
    struct TUpdate {
        TKind Kind;
        std::string Text;
        int32_t Value;
    };

    void Add(TUpdate update) {
        bool post = false;
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return;
            }
            post = pending_.empty();
            pending_.push_back(std::move(update));
        }
        // On the main thread itself the update is shown at once, as a hand-over would run it.
        if (platform::MainQueue().Owner() == std::this_thread::get_id()) {
            Deliver();
        } else if (post) {
            platform::MainQueue().Post([self = shared_from_this()] { self->Deliver(); });
        }
    }

    TScriptStatus* owner_;
    mutable std::mutex mutex_;
    std::vector<TUpdate> pending_;
    bool closed_ = false;
};

TFTPScriptThread::TFTPScriptThread(const TTestSettings& settings, TScriptStatus* owner,
                                   TComponentFactory factory) {
    // The copy shares the two string lists with the window's record.
    TTestSettings copy = settings;

    const std::string logPath = ThreadLogPath(copy.DebugLogPath);
    threadLog_.reset(std::fopen(platform::NativePath(logPath).c_str(), "wb"));
    if (!threadLog_) {
        throw EThreadLogError("Cannot create thread log \"" + logPath + "\": " + std::strerror(errno));
    }
    DebugLog("Debug started");

    Settings = std::move(copy);
    Owner = owner;
    if (Owner != nullptr) {
        updates_ = std::make_shared<TWindowUpdates>(Owner);
    }

    CertObject = factory.Certificate ? factory.Certificate() : ftpxfer::CreateCertificate();
    FTP = std::make_unique<TFtpXferCom>(queue_, std::move(factory.Xfer));

    FTP->SetBlocking(true);
    FTP->SetCompression(0);
    FTP->SetEncryption(0);
    FTP->SetHostname("localhost");
    FTP->SetMaxTransferRate(0);
    FTP->SetPassive(true);
    FTP->SetPort(21);
    FTP->SetStrictHost(false);
    FTP->SetTransferMode(0);
    FTP->SetLocalPath("C:\\");
    FTP->SetRemotePath("");

    const TTransmitInfo& info = Settings.Info;
    if (info.UseProxy) {
        FTP->SetProxyHostname(info.ProxyHost);
        FTP->SetProxyPort(platform::StrToIntDef(info.ProxyPort, 0));
        FTP->SetProxyLogin(info.RealmAuthUser);
        FTP->SetProxyPassword(info.RealmAuthPassword);
        FTP->SetProxyType(info.Socks4   ? ftpxfer::PROXY_SOCKS4
                          : info.Socks5 ? ftpxfer::PROXY_SOCKS5
                                        : ftpxfer::PROXY_HTTP);
    } else {
        FTP->SetProxyType(ftpxfer::PROXY_NONE);
    }

    FTP->SetLogin("");
    FTP->SetPassword("");
    FTP->SetProtocol(ftpxfer::PROTOCOL_FTP);

    ftpxfer::TFtpXferEvents& e = FTP->Events;
    e.OnDone = [this](int32_t c, const std::string& t) { FTPDone(c, t); };
    e.OnStateChange = [this](int32_t s) { FTPStateChange(s); };
    e.OnConnected = [this](int32_t c, const std::string& t) { FTPConnected(c, t); };
    e.OnDisconnected = [this] { FTPDisconnected(); };
    e.OnProgress = [this](int32_t p, int32_t t) { FTPProgress(p, t); };
    e.OnFTPReply = [this](const std::string& c, int16_t r, const std::string& t) { FTPReply(c, r, t); };
    e.OnPreTranslateCommand = [this](std::string& c) { FTPPreTranslateCommand(c); };
    e.OnLoopItem = [this](std::string& l, std::string& r, int32_t i, bool& s) { FTPLoopItem(l, r, i, s); };
    e.OnListItems = [this](const std::string& i) { FTPListItems(i); };
    e.OnLoopError = [this](const std::string& l, const std::string& r, int32_t i, int32_t& c,
                           const std::string& t) { FTPLoopError(l, r, i, c, t); };

    Results.ResultCode = 0;
    DebugLog("FTP Thread created");

    // Defaults a script normally replaces with SETURL, SETPORT, SETLOGIN and SETPASS.
    FTP->SetHostname("localhost");
    FTP->SetPort(10022);
    FTP->SetLogin("KWPD5T38");
    FTP->SetPassword("TQe4KWmR");
}

TFTPScriptThread::~TFTPScriptThread() {
    WaitFor();
    if (updates_) {
        updates_->Close();
    }
    if (FTP) {
        FTP->Close();
    }
}

void TFTPScriptThread::Resume() {
    std::lock_guard lock(startMutex_);
    if (started_) {
        return;
    }
    started_ = true;
    thread_ = std::thread([this] { Body(); });
}

void TFTPScriptThread::WaitFor() {
    std::lock_guard lock(startMutex_);
    if (!thread_.joinable()) {
        return;
    }
    // Waiting on the main thread keeps serving the worker's hand-overs, or a worker blocked in one
    // would never end.
    platform::TMessageQueue& main = platform::MainQueue();
    if (main.Owner() == std::this_thread::get_id()) {
        while (!finished_.load()) {
            main.ProcessMessages(std::chrono::milliseconds(5));
        }
    }
    thread_.join();
}

void TFTPScriptThread::Body() {
    queue_.SetOwner(std::this_thread::get_id());
    Execute();
    finished_ = true;
}

void TFTPScriptThread::Execute() {
    RunGuarded();

    {
        std::lock_guard lock(ResultsMutex);
        if (Results.ResultCode == 0) {
            Results.ResultText = "OK";
        }
    }
    try {
        SyncFinish();
    } catch (const std::exception& ex) {
        try {
            DebugLog(std::string("Finish hand-over failed: ") + ex.what());
        } catch (...) {
        }
    }

    NameList.clear();
    FileList.clear();
    StatusList.clear();
    // Releases the component for good: the window may still read the wrapper until it frees us.
    FTP->Close();
}

void TFTPScriptThread::RunGuarded() {
    // An exception that escapes the run must not strand the window: it ends the run with a clear
    // result, and the final hand-over still happens.
    try {
        DebugLog("Execute starting");
        StatusList.clear();
        FileList.clear();
        NameList.clear();
        {
            std::lock_guard lock(ResultsMutex);
            Results.ResultMsg.clear();
        }
        ClearStatusPane();
        RemoteDir.clear();
        SetProgress(0);
        RunScript();
    } catch (const std::exception& ex) {
        SetResult(-1, std::string("Script terminated by an internal error: ") + ex.what());
        try {
            DebugLog(std::string("Exception: ") + ex.what());
        } catch (...) {
        }
    } catch (...) {
        SetResult(-1, "Script terminated by an internal error.");
    }
}

// --- Service operations.

void TFTPScriptThread::DebugLog(const std::string& Text) {
    if (!threadLog_) {
        return;
    }
    const std::string line = Text + "\r\n";
    if (std::fwrite(line.data(), 1, line.size(), threadLog_.get()) != line.size() ||
        std::fflush(threadLog_.get()) != 0) {
        throw EThreadLogError(std::string("Cannot write thread log: ") + std::strerror(errno));
    }
}

void TFTPScriptThread::LogStatus(const std::string& Text) {
    std::string entry = Text;
    // The tag's closing bracket ends the hidden part; whatever stood before the tag is dropped, and
    // without a closing bracket nothing of the text is kept.
    auto masked = [&Text](const char* label, size_t tag) {
        const size_t close = Text.find(']', tag);
        return std::string("CMD [") + label + " **hidden**]" +
               (close == std::string::npos ? std::string() : Text.substr(close + 1));
    };
    if (const size_t pass = Text.find("[PASS "); pass != std::string::npos) {
        entry = masked("PASS", pass);
    } else if (const size_t user = Text.find("[USER "); user != std::string::npos) {
        entry = masked("USER", user);
    }
    StatusList.push_back(entry);
    if (updates_) {
        StatusText = entry;
        updates_->Log(entry);
    }
}

void TFTPScriptThread::SetStatusLine(const std::string& Text) {
    StatusText = Text;
    if (updates_) {
        updates_->Msg(Text);
    }
}

void TFTPScriptThread::SetProgress(int32_t Percent) {
    PercentDone = Percent;
    if (updates_) {
        updates_->Gauge(Percent);
    }
}

void TFTPScriptThread::ShowMessageBox(const std::string& Text) {
    if (Settings.Quiet || Owner == nullptr) {
        return;
    }
    StatusText = Text;
    platform::Synchronize(platform::MainQueue(), [this] { Owner->ShowInformation(StatusText); });
}

void TFTPScriptThread::SendToStdout(const std::string& Text) {
    StdOutText = Text;
    if (StdOutText.empty() || StdOutText.back() != '\r') {
        StdOutText += '\r';
    }
    if (Owner != nullptr) {
        platform::Synchronize(platform::MainQueue(), [this] { Owner->WriteStdOut(StdOutText); });
    }
}

bool TFTPScriptThread::FinishWithMessage(const std::string& Text) {
    SendToStdout("FinishWithMessage=" + Text);
    return true;
}

void TFTPScriptThread::SetTransferStats(int32_t Rate, int32_t Remaining) {
    if (Owner != nullptr) {
        Owner->XferRate.store(Rate);
        Owner->BytesLeft.store(Remaining);
    }
}

void TFTPScriptThread::ClearStatusPane() {
    if (Owner != nullptr) {
        platform::Synchronize(platform::MainQueue(), [this] { Owner->ClearLogPane(); });
    }
}

void TFTPScriptThread::GetRunState() {
    RunState = Owner == nullptr || Owner->KeepRunning.load();
}

bool TFTPScriptThread::RunCancelled() const {
    return Owner != nullptr && !Owner->KeepRunning.load();
}

bool TFTPScriptThread::CheckRunState() {
    // The window first shows what is on its way, so a Cancel prompted by a line is seen here.
    if (updates_ && updates_->Pending()) {
        platform::Synchronize(platform::MainQueue(), [this] { updates_->Deliver(); });
    }
    GetRunState();
    if (!RunState) {
        SetResult(-1, kCancelled);
        return true;
    }
    return false;
}

void TFTPScriptThread::SyncFinish() {
    if (Owner == nullptr) {
        return;
    }
    platform::Synchronize(platform::MainQueue(), [this] {
        updates_->Deliver();
        updates_->Close();
        Owner->Results = GetResults();
        Owner->ScriptFinished();
    });
}

// --- Results.

int32_t TFTPScriptThread::GetResultCode() const {
    std::lock_guard lock(ResultsMutex);
    return Results.ResultCode;
}

std::string TFTPScriptThread::GetResultText() const {
    std::lock_guard lock(ResultsMutex);
    return Results.ResultText;
}

void TFTPScriptThread::SetResultCode(int32_t Code) {
    std::lock_guard lock(ResultsMutex);
    Results.ResultCode = Code;
}

void TFTPScriptThread::SetResultText(const std::string& Text) {
    std::lock_guard lock(ResultsMutex);
    Results.ResultText = Text;
}

void TFTPScriptThread::SetResult(int32_t Code, const std::string& Text) {
    std::lock_guard lock(ResultsMutex);
    Results.ResultCode = Code;
    Results.ResultText = Text;
}

TTestResults TFTPScriptThread::GetResults() const {
    std::lock_guard lock(ResultsMutex);
    return Results;
}

}  // namespace brannoc
