#include "brannoc/ScriptStatus.h"

#include <fstream>
#include <iterator>

#include "brannoc/ParamLines.h"
#include "brannoc/ParamParser.h"
#include "brannoc/StdHandles.h"
#include "brannoc/VersionInfo.h"
#include "cipher/ScriptCipher.h"
#include "engine/ScriptText.h"
#include "platform/MessageQueue.h"
#include "platform/Paths.h"
#include "platform/ProgramNames.h"
#include "platform/StrConv.h"
#include "window/WindowLayout.h"

namespace brannoc {
namespace {

std::string FirstText(const char* control) {
    return FindControl(control)->Text;
}

// The folder of a path: up to and including its last separator or drive colon.
std::string FolderOf(const std::string& path) {
    return platform::ExtractFilePath(path);
}

// A script file as the class library loads text into a list (SplitTextLines).
void LoadScriptFile(const std::string& name, TStringList& lines) {
    std::ifstream in(platform::NativePath(name), std::ios::binary);
    if (!in)
        throw EInOutError("Cannot open file \"" + name + "\"");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw EInOutError("Cannot read file \"" + name + "\"");
    for (std::string& line : SplitTextLines(text))
        lines.push_back(std::move(line));
}

}  // namespace

TScriptStatus::TScriptStatus()
    : Caption(ScriptStatusForm().Caption),
      Msg(FirstText("Msg")),
      StatusLabel(FirstText("StatusLabel")),
      Timelbl(FirstText("Timelbl")),
      lblversion(FirstText("lblversion")) {
    LogPane.push_back(FirstText("StatusBar1"));
}

TScriptStatus::~TScriptStatus() {
    // A window torn down without FormDestroy still must not leave its worker running.
    if (ScriptThread) {
        KeepRunning = false;
        ScriptThread->WaitFor();
    }
    if (DemoThread)
        DemoThread->WaitFor();
}

// --- Main-thread actions of the workers' hand-overs.

void TScriptStatus::AddLogLine(const std::string& line) {
    LogPane.push_back(line);
}

void TScriptStatus::ClearLogPane() {
    LogPane.clear();
    ++LogPaneClears;
}

void TScriptStatus::SetMsgCaption(const std::string& text) {
    Msg = text;
}

void TScriptStatus::SetGaugePosition(int32_t percent) {
    Gauge = percent;
}

void TScriptStatus::ShowInformation(const std::string& text) {
    if (OnInformation)
        OnInformation(text);
}

std::vector<std::string> TScriptStatus::SelectFiles(const std::vector<std::string>& names) {
    return RunFileSelect(names, OnShowFileSelect);
}

void TScriptStatus::RunFinished(const TTestResults& results) {
    Results = results;
    ScriptFinished();
}

void TScriptStatus::SetTransferStats(int32_t rate, int32_t remaining) {
    XferRate.store(rate);
    BytesLeft.store(remaining);
}

void TScriptStatus::WriteStdOut(const std::string& text) {
    if (text.empty())
        return;
    if (OnStdOut)
        OnStdOut(text);
    else
        brannoc::WriteStdOut(text);
}

void TScriptStatus::WriteStdErr(const std::string& text) {
    if (text.empty())
        return;
    // The parent reads the outcome as one line; a failure text may quote a server's reply or a
    // remote name, so control characters go out escaped, never raw.
    const std::string line = platform::EscapeControls(text);
    if (OnStdErr)
        OnStdErr(line);
    else
        brannoc::WriteStdErr(line);
}

// --- Start-up.

void TScriptStatus::FormCreate() {
    std::string folder = platform::IncludeTrailingPathDelimiter(platform::CommonAppDataFolder());
    Settings.DebugLogPath = folder + "Quenlar\\WebEngine\\ftpdebug.txt";
    // Both debug logs live in this folder, and the script thread refuses to run without its log: a
    // missing folder is made first, so the run happens and reports its real outcome.
    platform::ForceDirectories(FolderOf(Settings.DebugLogPath));
    // A log that still cannot be created is skipped rather than stopping the engine.
    DebugLogFile.Open(Settings.DebugLogPath);
}

void TScriptStatus::DebugLog(const std::string& text) {
    try {
        DebugLogFile.WriteLine(text);
    } catch (const EInOutError&) {
        // The log is a trace only; a failing write must not stop the run.
    }
}

void TScriptStatus::FormShow() {
    lblversion = "v" + GetFileVersionText();
    TStringListRef lines =
        ReadParamsFromStdIn(StdInFd, ParamWait, [this](const std::string& t) { DebugLog(t); });
    if (!lines) {
        WriteStdErr("No paramters received.");
        RunOver = true;
        if (Unattended)
            Close();
        return;
    }
    Settings.ParamList = lines;
    Top = 0;
    Left = 0;
    CounterMode = 0;
    StartTime = std::chrono::system_clock::now();
    Timer1Enabled = true;
    Timelbl = "00:00";
    Gauge = 0;
    ClearLogPane();
    platform::MainQueue().Post([this] { WMStartScript(); });
}

void TScriptStatus::WMStartScript() {
    StartScript();
}

std::string TScriptStatus::GetScriptFileName(const TTransmitInfo& info) {
    std::string name = FolderOf(info.ConfigFile) + info.BankID + ".as3";
    DebugLog("Script Name: " + name);
    return name;
}

std::string TScriptStatus::GetDemoLogFileName(const TTransmitInfo& info) {
    std::string folder = FolderOf(info.ConfigFile) + "demos/";
    if (!platform::DirectoryExists(folder))
        platform::ForceDirectories(folder);
    return folder + info.BankID + ".dm3";
}

std::string TScriptStatus::GetDemoResultFileName(const TTransmitInfo& info) {
    if (info.DownloadPath.empty())
        return "";
    return platform::ChangeFileExt(GetDemoLogFileName(info), ".rs3");
}

void TScriptStatus::SetDisplayMode(uint8_t mode) {
    switch (mode) {
        case 0:
            Visible = true;
            ExtPanelVisible = true;
            break;
        case 1:
            Visible = true;
            ExtPanelVisible = false;
            break;
        case 2:
            Visible = false;
            break;
    }
}

void TScriptStatus::StartScript() {
    Running = false;
    try {
        ParseParamList(Info, Settings.ParamList, [this](const std::string& t) { DebugLog(t); });
        if (!Settings.ScriptLines)
            Settings.ScriptLines = std::make_shared<TStringList>();
        Settings.ScriptLines->clear();
        std::string name = GetScriptFileName(Info);
        if (!platform::FileExists(name))
            return EndRunWithFailure("Script file not found.");
        LoadScriptFile(name, *Settings.ScriptLines);
        cipher::DecryptStrings(*Settings.ScriptLines);
        DebugLog("Found " + std::to_string(Settings.ScriptLines->size()) + " script lines");
        if (Settings.ScriptLines->empty())
            return EndRunWithFailure("No paramters received.");

        std::string mode = LowerCase(Info.DisplayMode);
        uint8_t displayMode = mode == "verbose" ? 0 : mode == "status" ? 1 : 2;
        SetDisplayMode(displayMode);
        Settings.Quiet = displayMode != 0;
        DebugLog("Adjusted GUI");

        Info.SecurityDir = platform::ExecutableFolder() + "Security\\";
        Settings.Info = Info;
        KeepRunning = true;
        Gauge = 0;
        Running = true;
        DebugLog(std::string("Demo mode: ") + (Info.DemoMode ? "-1" : "0"));
        if (!Info.DemoMode) {
            Caption = Info.AppName.empty() ? "Carrovantis Progress" : Info.AppName + " Progress";
            if (platform::FileExists(platform::ExecutableFolder() + "democapture.ini"))
                CaptureMode = true;
            DebugLog("Creating FTP thread...");
            ScriptThread = std::make_unique<TFTPScriptThread>(Settings, this, ComponentFactory);
            // The worker has made its component: which library file serves it tells an updated
            // installation from an old one.
            const std::string component = platform::LoadedLibraryPath(platform::kComponentLibraryFileName);
            DebugLog("FTP component: " + (component.empty() ? std::string("none loaded") : component));
            ScriptThread->Resume();
        } else {
            CaptureMode = false;
            std::string logName = GetDemoLogFileName(Info);
            if (!platform::FileExists(logName))
                return EndRunWithFailure("Demo mode - missing demo source files.");
            Caption = Info.AppName.empty() ? "Carrovantis Progress - Demo Mode" : Info.AppName + " Progress";
            DemoThread =
                std::make_unique<TFTPDemoThread>(Settings, this, logName, GetDemoResultFileName(Info));
            DemoThread->Resume();
        }
    } catch (const EThreadLogError& e) {
        // Only the worker's creation raises it: nothing has run, which the parent must know before it
        // sends the files again.
        EndRunWithFailure(std::string(e.what()) + " - the script was not run.");
    } catch (const std::exception& e) {
        // A value that is not a Boolean, a script file that cannot be read, a worker that cannot be
        // made: the parent learns of it on standard error, and the window becomes closable.
        EndRunWithFailure(e.what());
    }
}

void TScriptStatus::EndRunWithFailure(const std::string& text) {
    ScriptThread.reset();
    DemoThread.reset();
    KeepRunning = false;
    Running = false;
    Results = TTestResults{};
    Results.ResultCode = -1;
    Results.ResultText = text;
    ScriptFinished();
}

}  // namespace brannoc
