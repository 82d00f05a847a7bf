#include "platform/MessageQueue.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace platform {

TMessageQueue::TMessageQueue() : owner_(std::this_thread::get_id()) {}

void TMessageQueue::Post(std::function<void()> message) {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(std::move(message));
        hook = wakeHook_;
    }
    cv_.notify_all();
    if (hook)
        hook();
}

size_t TMessageQueue::ProcessMessages(std::chrono::milliseconds wait) {
    size_t ran = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    if (messages_.empty() && wait.count() > 0)
        cv_.wait_for(lock, wait, [this] { return !messages_.empty() || woken_; });
    woken_ = false;
    while (!messages_.empty()) {
        std::function<void()> message = std::move(messages_.front());
        messages_.pop_front();
        lock.unlock();
        message();
        ++ran;
        lock.lock();
    }
    return ran;
}

void TMessageQueue::Wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
    }
    cv_.notify_all();
}

void TMessageQueue::SetWakeHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    wakeHook_ = std::move(hook);
}

std::thread::id TMessageQueue::Owner() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return owner_;
}

void TMessageQueue::SetOwner(std::thread::id owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    owner_ = owner;
}

TMessageQueue& MainQueue() {
    static TMessageQueue queue;
    return queue;
}

void Synchronize(TMessageQueue& queue, const std::function<void()>& call) {
    if (queue.Owner() == std::this_thread::get_id()) {
        call();
        return;
    }
    // The failure comes back as a value (its message), not as the exception object: an exception
    // shared between threads lives in the uninstrumented runtime, where the thread sanitizer cannot
    // see its synchronisation and reports a race.
    struct {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        bool failed = false;
        std::string failure;
    } state;
    queue.Post([&call, &state] {
        bool failed = false;
        std::string failure;
        try {
            call();
        } catch (const std::exception& e) {
            failed = true;
            failure = e.what();
        } catch (...) {
            failed = true;
            failure = "Unknown exception in a hand-over";
        }
        // Notified under the lock: the caller may end, and `state` with it, as soon as it is released.
        std::lock_guard<std::mutex> lock(state.mutex);
        state.done = true;
        state.failed = failed;
        state.failure = std::move(failure);
        state.cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(state.mutex);
    state.cv.wait(lock, [&state] { return state.done; });
    if (state.failed)
        throw std::runtime_error(state.failure);
}

}  // namespace platform
