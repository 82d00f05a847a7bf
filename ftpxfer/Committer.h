// Makes downloaded files durable without making the transfers wait for the disk: a whole received
// file is handed over here, a few background threads sync the handed-over files (several syncs at
// once share the file system's journal commits, where one after the other each waits for its own),
// and the operation's own thread renames them into place in the order they came, each once its sync
// has succeeded, when it collects the outcomes. So the next transfers overlap the last files' syncs,
// and a name never points at data that is not on disk.
//
// One thread (the operation's) calls everything but Wake(); the background threads touch only the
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

#include "ftpxfer/SafeFile.h"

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
    // returns their outcomes in submission order. With `stopAtFailure` the outcomes end with the first
    // file that failed: the synced files taken up after it are dropped, never put in place.
    std::vector<TCommitOutcome> Complete(size_t keep, size_t unsynced, bool stopAtFailure = false);
    // Drops every queued file; waits only for the syncs already running (a few files).
    void Discard();
    size_t Pending() const;
    void Wake();  // any thread

  private:
    static constexpr size_t kSyncThreads = 4;
    struct TEntry {
        std::unique_ptr<TSafeFile> file;
        TCommitOutcome outcome;
        bool synced = false;  // its sync has ended
    };
    void Work();

    const std::atomic<bool>& stop_;
    mutable std::mutex mutex_;
    std::condition_variable work_;  // the workers wait here for files to sync
    std::condition_variable done_;  // the owner waits here for syncs to end
    std::deque<TEntry> queue_;
    size_t next_ = 0;      // the first entry no thread has taken up yet
    size_t unsynced_ = 0;  // entries whose sync has not ended
    size_t syncing_ = 0;   // syncs running outside the lock
    bool hold_ = false;    // Discard() is emptying the queue: start no sync
    bool quit_ = false;
    std::vector<std::thread> workers_;  // started with the first file
};

}  // namespace ftpxfer
