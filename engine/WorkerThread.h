// The worker threads' common frame (the class library's TThread): created suspended, started once by
// Resume, waited for by WaitFor. The script thread and the demo replay derive from it and give the
// body in Execute.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace brannoc {

class TThread {
  public:
    TThread() = default;
    // A derived class must call WaitFor in its own destructor, before its fields go.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts the body; a second call does nothing.
    void Resume();
    void Start() { Resume(); }
    // Waits until the body has returned (no-op when it never started). On the main thread it runs
    // the worker's hand-overs meanwhile; it must not be called from inside one (the host's RunFinished).
    void WaitFor();
    bool Finished() const { return finished_.load(); }

  protected:
    // The thread body.
    virtual void Execute() = 0;

  private:
    std::thread thread_;
    std::atomic<bool> finished_{false};
    std::mutex startMutex_;
    bool started_ = false;
};

}  // namespace brannoc
