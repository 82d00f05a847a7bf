#include "ftpxfer/Committer.h"

#include <algorithm>

#include "ftpxfer/FtpXfer.h"
#include "ftpxfer/FtpXferErrors.h"

namespace ftpxfer {

TCommitter::TCommitter(const std::atomic<bool>& stop) : stop_(stop) {}

TCommitter::~TCommitter() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    work_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
    // queue_ goes with the object: each TSafeFile left removes its temporary file.
}

void TCommitter::Submit(std::unique_ptr<TSafeFile> file) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::move(file), {}, false});
        ++unsynced_;
        while (workers_.size() < kSyncThreads)
            workers_.emplace_back([this] { Work(); });
    }
    work_.notify_one();  // one file: one worker
}

void TCommitter::Work() {
    std::unique_lock lock(mutex_);
    while (true) {
        work_.wait(lock, [this] { return quit_ || (!hold_ && next_ < queue_.size()); });
        if (quit_)
            return;
        // Elements of a deque stay where they are when others are added or taken from the front,
        // and nobody takes an entry that is not synced yet.
        TEntry& entry = queue_[next_++];
        ++syncing_;
        lock.unlock();
        TCommitOutcome outcome;
        try {
            entry.file->Sync();
        } catch (const EFtpXferError& e) {
            outcome = {e.Code, e.what()};
        }
        lock.lock();
        entry.outcome = std::move(outcome);
        entry.synced = true;
        --unsynced_;
        --syncing_;
        done_.notify_all();
    }
}

std::vector<TCommitOutcome> TCommitter::Complete(size_t keep, size_t unsynced, bool stopAtFailure) {
    std::deque<TEntry> done;
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return unsynced_ <= unsynced || stop_; });
        // In order: up to the first file still syncing.
        const size_t limit = queue_.size() > keep ? queue_.size() - keep : 0;
        while (done.size() < limit && queue_.front().synced) {
            done.push_back(std::move(queue_.front()));
            queue_.pop_front();
            --next_;  // a synced entry had been taken up
        }
    }
    std::vector<TCommitOutcome> outcomes;
    for (TEntry& entry : done) {
        if (stopAtFailure && !outcomes.empty() && outcomes.back().Code != 0)
            break;  // the rest of `done` goes with it, temporary files removed
        if (entry.outcome.Code == 0) {
            try {
                entry.file->Publish();
            } catch (const EFtpXferError& e) {
                entry.outcome = {e.Code, e.what()};
            }
        }
        entry.file.reset();  // a file not put in place takes its temporary file with it
        outcomes.push_back(std::move(entry.outcome));
    }
    return outcomes;
}

void TCommitter::Discard() {
    std::deque<TEntry> dropped;
    {
        std::unique_lock lock(mutex_);
        hold_ = true;
        done_.wait(lock, [this] { return syncing_ == 0; });
        dropped.swap(queue_);
        next_ = unsynced_ = 0;
        hold_ = false;
    }
    dropped.clear();
}

size_t TCommitter::Pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void TCommitter::Wake() {
    { std::lock_guard lock(mutex_); }
    done_.notify_all();
}

}  // namespace ftpxfer
