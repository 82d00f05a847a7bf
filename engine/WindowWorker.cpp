#include "engine/WindowWorker.h"

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/ScriptText.h"
#include "platform/MessageQueue.h"

namespace brannoc {

// Log lines, status line and gauge values on their way from the worker to the host. The worker
// queues them without waiting; the first one after a delivery posts the next delivery to the main
// thread, which shows the whole batch in order. Anything the worker hands over synchronously later
// is posted after that delivery, so the host sees everything in the order it was done.
class TWindowUpdates : public std::enable_shared_from_this<TWindowUpdates> {
  public:
    explicit TWindowUpdates(IScriptHost* owner) : owner_(owner) {}

    // Worker.
    void Log(const std::string& text) { Add({TKind::Log, text, 0}); }
    void Msg(const std::string& text) { Add({TKind::Msg, text, 0}); }
    void Gauge(int32_t percent) { Add({TKind::Gauge, std::string(), percent}); }

    // Whether anything was queued since the last call: a delivery may have taken the batch and still
    // be showing it, so only a hand-over behind it proves the host has seen it all.
    bool TakeUnflushed() {
        std::lock_guard lock(mutex_);
        return std::exchange(unflushed_, false);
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

    // After the final hand-over nothing more reaches the host; a delivery still queued finds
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
            unflushed_ = true;
            pending_.push_back(std::move(update));
        }
        // On the main thread itself the update is shown at once, as a hand-over would run it.
        if (platform::MainQueue().Owner() == std::this_thread::get_id()) {
            Deliver();
        } else if (post) {
            platform::MainQueue().Post([self = shared_from_this()] { self->Deliver(); });
        }
    }

    IScriptHost* owner_;
    mutable std::mutex mutex_;
    std::vector<TUpdate> pending_;
    bool closed_ = false;
    bool unflushed_ = false;
};

TWindowWorker::~TWindowWorker() {
    // After the run nothing more reaches the host; a delivery still queued finds nothing to show.
    if (updates_) {
        updates_->Close();
    }
}

void TWindowWorker::BatchWindowUpdates() {
    if (Owner != nullptr) {
        updates_ = std::make_shared<TWindowUpdates>(Owner);
    }
}

void TWindowWorker::FlushWindowUpdates() {
    if (updates_ && updates_->TakeUnflushed()) {
        platform::Synchronize(platform::MainQueue(), [this] { updates_->Deliver(); });
    }
}

void TWindowWorker::SetStatusLine(const std::string& Text) {
    StatusText = Text;
    if (updates_) {
        updates_->Msg(Text);
    } else if (Owner != nullptr) {
        platform::Synchronize(platform::MainQueue(), [this] { Owner->SetMsgCaption(StatusText); });
    }
}

void TWindowWorker::SetProgress(int32_t Percent) {
    PercentDone = Percent;
    if (updates_) {
        updates_->Gauge(Percent);
    } else if (Owner != nullptr) {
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
    if (updates_) {
        updates_->Log(Text);
    } else if (Owner != nullptr) {
        platform::Synchronize(platform::MainQueue(), [this] { Owner->AddLogLine(StatusText); });
    }
}

void TWindowWorker::SyncFinish() {
    if (Owner == nullptr) {
        return;
    }
    platform::Synchronize(platform::MainQueue(), [this] {
        if (updates_) {
            updates_->Deliver();
            updates_->Close();
        }
        Owner->RunFinished(GetResults());
    });
}

void TWindowWorker::GetRunState() {
    RunState = Owner == nullptr || Owner->RunGoesOn();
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
