// The demo replay's thread body, runner hooks, command table and the replay of transfers.
#include "engine/DemoThread.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include "engine/ScriptRunner.h"
#include "engine/ScriptText.h"
#include "platform/Paths.h"
#include "platform/StrConv.h"

namespace brannoc {

template <>
struct TRunnerHooks<TFTPDemoThread> {
    // Only "//" marks a comment here; a word beginning with "/*" goes to the command table.
    static bool IsComment(const std::string& word) { return word.rfind("//", 0) == 0; }
    static bool Cancelled(const TFTPDemoThread& t) {
        return t.GetResultText() == TFTPDemoThread::kCancelText;
    }
    // The replay writes no status dump.
    static void AfterHandlerRun(TFTPDemoThread&) {}
};

namespace {

using TDemoAction = bool (*)(TFTPDemoThread&, const std::string&);

bool Nothing(TFTPDemoThread&, const std::string&) {
    return true;
}

template <TFTPDemoThread::TTransferKind Kind>
bool Transfer(TFTPDemoThread& t, const std::string& line) {
    const std::string arg1 = t.GetArgValue(line, 1);
    t.GetArgValue(line, 2);  // read like in a real run, not used
    t.ReplayTransfer(Kind, arg1);
    return true;
}

bool StatusMsg(TFTPDemoThread& t, const std::string& line) {
    t.SetStatusLine(t.GetArgValue(line, 1));
    return true;
}

bool StatusPercent(TFTPDemoThread& t, const std::string& line) {
    t.SetProgress(platform::StrToIntDef(t.GetArgValue(line, 1), 0));
    return true;
}

bool ShowFile(TFTPDemoThread& t, const std::string& line) {
    t.OpenWithShell(t.GetArgValue(line, 1));
    return true;
}

// The text is looked up as a variable reference even when it was quoted.
bool Message(TFTPDemoThread& t, const std::string& line) {
    bool quoted = false;
    t.ShowMessageBox(t.ResolveVar(t.GetArgEval(line, 1, quoted)));
    return true;
}

using K = TFTPDemoThread::TTransferKind;

// Compared in this order, for exact equality.
const std::array<std::pair<const char*, TDemoAction>, 38> kDemoCommands = {{
    {"CONNECT", Nothing},
    {"DISCONNECT", Nothing},
    {"FTPTYPE", Nothing},
    {"SETURL", Nothing},
    {"SETPORT", Nothing},
    {"GET", Transfer<K::GET>},
    {"PUT", Transfer<K::PUT>},
    {"PUTFILES", Transfer<K::PUTFILES>},
    {"GETFILES", Transfer<K::GETFILES>},
    {"TIMEOUT", Nothing},
    {"RETRIES", Nothing},
    {"HOSTTYPE", Nothing},
    {"RESETALL", Nothing},
    {"DEBUG", Nothing},
    {"SETLOGIN", Nothing},
    {"SETAUTHMODE", Nothing},
    {"SETPASS", Nothing},
    {"SETCERT", Nothing},
    {"SETENCRYPTION", Nothing},
    {"SETCOMPRESSION", Nothing},
    {"SETASCIIMODE", Nothing},
    {"SETBINARYMODE", Nothing},
    {"SETACTIVE", Nothing},
    {"SETPASSIVE", Nothing},
    {"SETLOCALDIR", Nothing},
    {"SETREMOTEDIR", Nothing},
    {"STATUSMSG", StatusMsg},
    {"SHOWSTATUS", Nothing},
    {"STATUSPERCENT", StatusPercent},
    {"SHOWFILE", ShowFile},
    {"TRIM", Nothing},
    {"COPY", Nothing},
    {"SETVAR", Nothing},
    {"MATHADD", Nothing},
    {"MATHSUB", Nothing},
    {"POS", Nothing},
    {"LENGTH", Nothing},
    {"MESSAGE", Message},
}};

// The name part of a path: after its last "\", "/" or ":".
std::string NamePart(const std::string& path) {
    const size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Copies the captured file over `to`; a missing source or an unwritable destination does nothing.
void CopyResultFile(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty() || !platform::FileExists(from)) {
        return;
    }
    std::error_code ec;
    std::filesystem::copy_file(platform::NativePath(from), platform::NativePath(to),
                               std::filesystem::copy_options::overwrite_existing, ec);
}

}  // namespace

TFTPDemoThread::TFTPDemoThread(const TTestSettings& settings, IScriptHost* owner,
                               const std::string& DemoLogFile, const std::string& resultFile) {
    Settings = settings;
    Owner = owner;
    SetResultCode(0);
    std::ifstream in(platform::NativePath(DemoLogFile), std::ios::binary);
    if (!in) {
        throw EDemoFileError("Cannot open file \"" + DemoLogFile + "\"");
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw EDemoFileError("Cannot read file \"" + DemoLogFile + "\"");
    }
    DemoLines = SplitTextLines(text);
    ResultFile = resultFile;
}

TFTPDemoThread::~TFTPDemoThread() {
    WaitFor();
}

void TFTPDemoThread::Execute() {
    ClearStatusPane();
    SetProgress(0);
    try {
        RunScript();
    } catch (const std::exception&) {
        // A variable number outside $0 to $64 ends the replay early, like any failure in it.
    }
    SetStatusLine("Cleaning up...");
    Pause(std::chrono::milliseconds(1000));
    // A replay reports success whatever happened in it.
    SetResult(0, "OK");
    SyncFinish();
}

void TFTPDemoThread::Pause(std::chrono::milliseconds span) {
    if (Sleep) {
        Sleep(span);
    } else {
        std::this_thread::sleep_for(span);
    }
}

bool TFTPDemoThread::CheckRunState() {
    GetRunState();
    if (!RunState) {
        SetResult(-1, kCancelText);
        return true;
    }
    return false;
}

// --- Replay.

void TFTPDemoThread::ReplayTransfer(TTransferKind Kind, const std::string& Arg1) {
    using std::chrono::milliseconds;
    const size_t n = DemoLines.size();
    // Groups of six lines 50 ms apart, 300 ms after each group. A cancel cuts the pacing short, so
    // that a long captured log cannot hold up the end of the run.
    for (size_t i = 0; i < n;) {
        for (int k = 0; k < 6; ++k, ++i) {
            ReplayNextLine();
            Pause(milliseconds(50));
        }
        Pause(milliseconds(300));
        GetRunState();
        if (!RunState) {
            break;
        }
    }
    if (Kind == TTransferKind::GET) {
        CopyResultFile(ResultFile, Arg1);
    } else if (Kind == TTransferKind::GETFILES && !Arg1.empty()) {
        CopyResultFile(ResultFile, Arg1 + "\\" + NamePart(ResultFile));
    }
}

void TFTPDemoThread::ReplayNextLine() {
    if (DemoLineIndex >= 0 && static_cast<size_t>(DemoLineIndex) < DemoLines.size()) {
        AddLogLine(DemoLines[static_cast<size_t>(DemoLineIndex)]);
        ++DemoLineIndex;
    }
}

void TFTPDemoThread::AddLogLine(const std::string& Line) {
    SyncAddLogLine(Line);
}

// --- Runner and command table.

void TFTPDemoThread::RunScript() {
    TScriptRunner<TFTPDemoThread>(*this).RunMainPart();
}

TRunResult TFTPDemoThread::RunFromLabel(const std::string& Label) {
    return TScriptRunner<TFTPDemoThread>(*this).RunFromLabel(Label);
}

TRunResult TFTPDemoThread::HandleError() {
    return TScriptRunner<TFTPDemoThread>(*this).HandleError();
}

bool TFTPDemoThread::ExecuteScriptCommand(const std::string& Line) {
    const std::string word = TFTPScriptThread::GetCommandWord(Line);
    for (const auto& [name, action] : kDemoCommands) {
        if (word == name) {
            return action(*this, Line);
        }
    }
    ShowMessageBox("Unknown Script Function. - " + word);
    return false;
}

}  // namespace brannoc
