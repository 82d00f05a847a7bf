// A thread's queue of pending messages, and the synchronous hand-over from a worker to the thread that
// owns a queue (the worker blocks until that thread has run the call).
//
// The main thread owns one queue (see MainQueue()); the window's loop, headless or drawn by the
// toolkit, runs its messages. The script thread owns another, into which the FTP component posts its
// events; the thread runs them while it waits for an operation.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class TMessageQueue {
  public:
    TMessageQueue();
    TMessageQueue(const TMessageQueue&) = delete;
    TMessageQueue& operator=(const TMessageQueue&) = delete;

    // Any thread: adds a message. The wake hook (if set) runs after the message is queued; a toolkit
    // loop uses it to notice the queue.
    void Post(std::function<void()> message);

    // Owner thread: runs every pending message, in order, including those posted while running.
    // When none is pending, waits up to `wait` for one. Returns how many ran.
    size_t ProcessMessages(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

    // Any thread: ends a wait in ProcessMessages without a message.
    void Wake();

    void SetWakeHook(std::function<void()> hook);

    // The thread that runs this queue's messages; by default the one that created the queue.
    std::thread::id Owner() const;
    void SetOwner(std::thread::id owner);

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> messages_;
    std::function<void()> wakeHook_;
    std::thread::id owner_;
    bool woken_ = false;
};

// The main thread's queue. Created on first use; the program body calls it first on the main thread.
TMessageQueue& MainQueue();

// Runs `call` on the thread that owns `queue` and waits until it has run. Called on that thread
// itself, it runs the call at once. An exception thrown by the call on another thread comes back to
// the caller as a std::runtime_error with the same message.
void Synchronize(TMessageQueue& queue, const std::function<void()>& call);

}  // namespace platform
