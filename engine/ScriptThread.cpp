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

TFTPScriptThread::TFTPScriptThread(const TTestSettings& settings, IScriptHost* owner,
                                   TComponentFactory factory) {
    // The copy shares the two string lists with the window's record.
    TTestSettings copy = settings;

    const std::string logPath = ThreadLogPath(copy.DebugLogPath);
    threadLog_.reset(platform::FOpenOwnerOnly(logPath, false));
    if (!threadLog_) {
        throw EThreadLogError("Cannot create thread log \"" + logPath + "\": " + std::strerror(errno));
    }
    DebugLog("Debug started");

    Settings = std::move(copy);
    Owner = owner;
    BatchWindowUpdates();

    ftp_.Create(std::move(factory), Settings.Info);

    SetResultCode(0);
    DebugLog("FTP Thread created");
}

TFTPScriptThread::~TFTPScriptThread() {
    WaitFor();
    ftp_.Close();
}

void TFTPScriptThread::Execute() {
    queue_.SetOwner(std::this_thread::get_id());
    RunGuarded();

    UpdateResults([](TTestResults& results) {
        if (results.ResultCode == 0) {
            results.ResultText = "OK";
        }
    });
    try {
        SyncFinish();
    } catch (const std::exception& ex) {
        try {
            DebugLog(std::string("Finish hand-over failed: ") + ex.what());
        } catch (...) {
        }
    }

    ftp_.ClearListings();
    FileList.clear();
    ClearStatusList();
    // Releases the component for good: the window may still read the wrapper until it frees us.
    ftp_.Close();
}

void TFTPScriptThread::RunGuarded() {
    // An exception that escapes the run must not strand the window: it ends the run with a clear
    // result, and the final hand-over still happens.
    try {
        DebugLog("Execute starting");
        ClearStatusList();
        blockOnTop_ = false;
        dumpRecords_.clear();
        FileList.clear();
        ftp_.ClearListings();
        UpdateResults([](TTestResults& results) { results.ResultMsg.clear(); });
        ClearStatusPane();
        SetRemoteDir("");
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
    AddStatus(entry);
    SyncAddLogLine(entry);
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
        Owner->SetTransferStats(Rate, Remaining);
    }
}

bool TFTPScriptThread::RunCancelled() const {
    return Owner != nullptr && !Owner->RunGoesOn();
}

bool TFTPScriptThread::CheckRunState() {
    // The window first shows what is on its way, so a Cancel prompted by a line is seen here.
    FlushWindowUpdates();
    GetRunState();
    if (!RunState) {
        SetResult(-1, kCancelled);
        return true;
    }
    return false;
}

}  // namespace brannoc
