// Makes downloaded files durable without making the transfers wait for the disk: a whole received
// file is handed over here, a background thread syncs the handed-over files one after the other (in
// the order they came), and the operation's own thread renames each into place once its sync has
// succeeded, when it collects the outcome. So the next file's transfer overlaps the last one's sync,
// and a name never points at data that is not on disk.
//
// One thread (the operation's) calls everything but Wake(); the background thread touches only the
// queue below. Files dropped by Discard() or left at destruction are removed, never put in place.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ftpxfer/SafeFile.h"

namespace ftpxfer {

struct TCommitOutcome {
    int32_t Code = 0;  // 0: durable and in place; else the file's own error code (the target untouched)
    std::string Text;
};

class TCommitter {
  public:
    // `stop` (the owner's abort flag) ends a wait in Complete() early; Wake() makes it look.
    explicit TCommitter(const std::atomic<bool>& stop);
    ~TCommitter();  // drops what is still queued (temporary files removed)
    TCommitter(const TCommitter&) = delete;
    TCommitter& operator=(const TCommitter&) = delete;

    void Submit(std::unique_ptr<TSafeFile> file);
    // Waits until no more than `unsynced` files are still waiting for their sync (or until stop),
    // then puts in place the synced files at the front of the queue, all but the newest `keep`, and
    // returns their outcomes in submission order.
    std::vector<TCommitOutcome> Complete(size_t keep, size_t unsynced);
    // Drops every queued file; waits only for a sync already running (one file).
    void Discard();
    size_t Pending() const;
    void Wake();  // any thread

  private:
    struct TEntry {
        std::unique_ptr<TSafeFile> file;
        TCommitOutcome outcome;
    };
    void Work();

    const std::atomic<bool>& stop_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<TEntry> queue_;
    size_t synced_ = 0;     // entries at the front whose sync has ended
    bool syncing_ = false;  // the worker is syncing queue_[synced_] outside the lock
    bool hold_ = false;     // Discard() is emptying the queue: start no sync
    bool quit_ = false;
    std::thread worker_;  // started with the first file
};

}  // namespace ftpxfer
