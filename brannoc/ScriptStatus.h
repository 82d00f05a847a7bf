// The engine's main window `TScriptStatus`, without the windowing toolkit: the state of its controls
// as data, its handlers, and the run control (start of the run, end of the run and its outcome on the
// standard handles, alert mail, the counters and Cancel). A view (FLTK, or headless with an optional
// terminal display) draws the controls and calls the handlers, all on the main thread.
//
// The window is the workers' host (IScriptHost): they change what is visible only through the
// hand-over to the main thread (platform::Synchronize on platform::MainQueue(), or batched), so the
// log pane, status line, gauge and the hooks run on the main thread. Three fields are shared without
// hand-over and are atomics: the run flag KeepRunning (read by the worker through RunGoesOn, cleared
// by Cancel and window destruction) and the counters XferRate and BytesLeft (written by the worker's
// progress handler through SetTransferStats, shown by the timer).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brannoc/DebugLogFile.h"
#include "brannoc/EMailSupport.h"
#include "engine/DemoThread.h"
#include "engine/RunRecords.h"
#include "engine/ScriptHost.h"
#include "engine/ScriptThread.h"
#include "window/DisplayObjForm.h"
#include "window/FileSelectForm.h"

namespace brannoc {

class TScriptStatus : public IScriptHost {
  public:
    TScriptStatus();
    ~TScriptStatus() override;
    TScriptStatus(const TScriptStatus&) = delete;
    TScriptStatus& operator=(const TScriptStatus&) = delete;

    // Shared with the worker without hand-over.
    std::atomic<bool> KeepRunning{false};
    std::atomic<int32_t> XferRate{0};
    std::atomic<int32_t> BytesLeft{0};

    // Main thread only (the worker's final hand-over replaces it as a whole).
    TTestResults Results;

    // --- Controls, as the view shows them.
    std::string Caption;               // the window's caption
    bool Visible = false;              // the window
    int Left = -1, Top = -1;           // -1: left to the system
    bool ExtPanelVisible = false;      // the log pane's panel
    std::vector<std::string> LogPane;  // StatusBar1, one entry per line added
    uint64_t LogPaneClears = 0;        // counts the clears, so a view can tell a cleared pane
    std::string Msg;                   // the status line
    int32_t Gauge = 0;
    std::string StatusLabel;
    std::string Timelbl;
    std::string lblversion;
    bool Timer1Enabled = false;

    // --- Fields of the window.
    std::chrono::system_clock::time_point StartTime;
    bool Running = false;
    bool CaptureMode = false;
    uint8_t CounterMode = 0;
    TTestSettings Settings;
    TTransmitInfo Info;
    std::unique_ptr<TFTPScriptThread> ScriptThread;
    std::unique_ptr<TFTPDemoThread> DemoThread;
    TDebugLogFile DebugLogFile;
    // No one can answer the window (no display, no terminal): the end of the run closes it, as
    // "-autoclose=true" would, so the process never waits for a close box nobody can reach.
    bool Unattended = false;
    // The run has ended, or never started: only the close is left.
    bool RunOver = false;
    // The settings window, created with the main window and hidden until asked for.
    TDisplayObjForm DisplayObjForm;

    // --- Where the window gets its input, and test seams.
    int StdInFd = 0;
    std::chrono::milliseconds ParamWait{10000};  // the longest wait for the parameter block
    TComponentFactory ComponentFactory;          // empty: the real FTP component
    TSmtpOptions SmtpOptions;

    // Hooks for the drawn window and for tests; an empty hook is skipped.
    std::function<void(const std::string& text)> OnInformation;  // modal information box
    std::function<void()> OnScriptFinished;                      // end of a run
    std::function<void(const std::string& text)> OnStdOut;       // replaces the write to stdout
    std::function<void(const std::string& text)> OnStdErr;       // replaces the write to stderr
    // Shows the file-selection dialog modally and returns its modal result. Without a hook (no
    // display) nobody can answer it, and it ends as its Cancel would.
    std::function<int(TFileSelectForm& dialog)> OnShowFileSelect;

    // --- Main-thread actions of the workers' hand-overs (IScriptHost).
    void AddLogLine(const std::string& line) override;
    void ClearLogPane() override;
    void SetMsgCaption(const std::string& text) override;
    void SetGaugePosition(int32_t percent) override;
    void ShowInformation(const std::string& text) override;
    // The file-selection dialog over `names`: the ticked ones after Download, none after Cancel.
    std::vector<std::string> SelectFiles(const std::vector<std::string>& names) override;
    void WriteStdOut(const std::string& text) override;
    // Results := results, then ScriptFinished.
    void RunFinished(const TTestResults& results) override;
    // Reads Results and reports the outcome of a run.
    virtual void ScriptFinished();

    // --- Worker thread (IScriptHost): the atomics.
    void SetTransferStats(int32_t rate, int32_t remaining) override;
    bool RunGoesOn() const override { return KeepRunning.load(); }

    // --- Start-up.
    void FormCreate();
    // Sets the version label, reads the parameter block and posts the start of the run.
    void FormShow();
    void WMStartScript();
    void StartScript();
    void DebugLog(const std::string& text);
    std::string GetScriptFileName(const TTransmitInfo& info);
    std::string GetDemoLogFileName(const TTransmitInfo& info);
    std::string GetDemoResultFileName(const TTransmitInfo& info);
    void SetDisplayMode(uint8_t mode);

    // --- End of the run.
    void WriteStdErr(const std::string& text);
    std::string GetElapsedText() const;
    void SendNotification(TTransmitInfo info, bool failed);
    // Capture mode: the downloaded file and the log pane become the bank's demo files.
    void SaveDemoCapture();

    // --- Progress display and cancel.
    void Timer1Timer();
    void Button1Click();  // Cancel
    void Button2Click();  // the counter button
    // The close request; false when it is refused (a run is going: it acts as Cancel).
    bool FormClose();
    void Close() { FormClose(); }
    bool Closed() const { return closed_; }
    void Panel1DblClick();
    // Waits for the worker and closes the debug log.
    void FormDestroy();

  private:
    // Ends the run before a worker has handed over: `text` goes to standard error as the run's failure.
    void EndRunWithFailure(const std::string& text);
    bool closed_ = false;
};

// "mm:ss" for a span of milliseconds: at least two digits each, minutes not wrapping.
std::string FormatElapsed(int64_t ms);

}  // namespace brannoc
