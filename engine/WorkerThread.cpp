#include "engine/WorkerThread.h"

#include <chrono>

#include "platform/MessageQueue.h"

namespace brannoc {

TThread::~TThread() {
    WaitFor();
}

void TThread::Resume() {
    std::lock_guard lock(startMutex_);
    if (started_) {
        return;
    }
    started_ = true;
    thread_ = std::thread([this] {
        Execute();
        finished_ = true;
    });
}

void TThread::WaitFor() {
    std::lock_guard lock(startMutex_);
    if (!thread_.joinable()) {
        return;
    }
    // Waiting on the main thread keeps serving the worker's hand-overs, or a worker blocked in one
    // would never end.
    platform::TMessageQueue& main = platform::MainQueue();
    if (main.Owner() == std::this_thread::get_id()) {
        while (!finished_.load()) {
            main.ProcessMessages(std::chrono::milliseconds(5));
        }
    }
    thread_.join();
}

}  // namespace brannoc
