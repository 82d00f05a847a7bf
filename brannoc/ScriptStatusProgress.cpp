// The counters, Cancel, the close request and the end of the window.
#include "brannoc/ScriptStatus.h"

namespace brannoc {

void TScriptStatus::Timer1Timer() {
    switch (CounterMode) {
        case 0:
            Timelbl = GetElapsedText();
            break;
        case 1:
            Timelbl = std::to_string(XferRate.load() / 128) + " kbps";
            break;
        case 2:
            Timelbl = std::to_string(BytesLeft.load() / 1024) + " kbytes";
            break;
        default:
            break;
    }
    if (Running && ScriptThread) {
        if (ScriptThread->Finished()) {
            // The worker ended without handing over its results: the run is over all the same.
            EndRunWithFailure("Script thread ended unexpectedly");
            return;
        }
        ScriptThread->CheckTimeout();
    }
    if (Running && DemoThread && DemoThread->Finished())
        EndRunWithFailure("Script thread ended unexpectedly");
}

void TScriptStatus::Button2Click() {
    switch (CounterMode) {
        case 0:
            CounterMode = 1;
            StatusLabel = "Xfer Rate:";
            break;
        case 1:
            CounterMode = 2;
            StatusLabel = "Bytes left:";
            break;
        case 2:
            CounterMode = 0;
            StatusLabel = "Elapsed Time:";
            break;
        default:
            break;
    }
}

void TScriptStatus::Button1Click() {
    KeepRunning = false;
    if (Running && ScriptThread && ScriptThread->FTP)
        ScriptThread->FTP->Abort();
    Msg = "Canceling Operation";
}

bool TScriptStatus::FormClose() {
    if (Running) {
        Button1Click();
        return false;
    }
    Timer1Enabled = false;
    closed_ = true;
    return true;
}

void TScriptStatus::Panel1DblClick() {
    // Only while a script run is going: the component is alive then.
    if (!Running || !ScriptThread || !ScriptThread->FTP)
        return;
    DisplayObjForm.FtpObject = ScriptThread->FTP.get();
    DisplayObjForm.Show();
}

void TScriptStatus::FormDestroy() {
    if (Info.DemoMode && DemoThread) {
        DemoThread->WaitFor();
        DemoThread.reset();
    } else if (ScriptThread) {
        KeepRunning = false;
        ScriptThread->WaitFor();
        ScriptThread.reset();
    }
    DebugLogFile.Close();
}

}  // namespace brannoc
