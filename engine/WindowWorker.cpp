#include "engine/WindowWorker.h"

#include "engine/ScriptText.h"
#include "platform/MessageQueue.h"
#include "window/ScriptStatus.h"

namespace brannoc {

void TWindowWorker::SetStatusLine(const std::string& Text) {
    StatusText = Text;
    if (Owner != nullptr) {
        platform::Synchronize(platform::MainQueue(), [this] { Owner->SetMsgCaption(StatusText); });
    }
}

void TWindowWorker::SetProgress(int32_t Percent) {
    PercentDone = Percent;
    if (Owner != nullptr) {
        platform::Synchronize(platform::MainQueue(), [this] { Owner->SetGaugePosition(PercentDone); });
    }
}

void TWindowWorker::ShowMessageBox(const std::string& Text) {
    if (Settings.Quiet || Owner == nullptr) {
        return;
    }
    StatusText = Text;
    platform::Synchronize(platform::MainQueue(), [this] { Owner->ShowInformation(StatusText); });
}

void TWindowWorker::ClearStatusPane() {
    if (Owner != nullptr) {
        platform::Synchronize(platform::MainQueue(), [this] { Owner->ClearLogPane(); });
    }
}

void TWindowWorker::SyncAddLogLine(const std::string& Text) {
    StatusText = Text;
    if (Owner != nullptr) {
        platform::Synchronize(platform::MainQueue(), [this] { Owner->AddLogLine(StatusText); });
    }
}

void TWindowWorker::SyncFinish() {
    if (Owner == nullptr) {
        return;
    }
    platform::Synchronize(platform::MainQueue(), [this] {
        Owner->Results = GetResults();
        Owner->ScriptFinished();
    });
}

void TWindowWorker::GetRunState() {
    RunState = Owner == nullptr || Owner->KeepRunning.load();
}

std::string TWindowWorker::GetScriptLine(int32_t Index) const {
    if (!Settings.ScriptLines || Index < 0 || static_cast<size_t>(Index) >= Settings.ScriptLines->size()) {
        return {};
    }
    return Trim((*Settings.ScriptLines)[Index]);
}

int32_t TWindowWorker::ScriptLineCount() const {
    return Settings.ScriptLines ? static_cast<int32_t>(Settings.ScriptLines->size()) : 0;
}

}  // namespace brannoc
