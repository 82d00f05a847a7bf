// The engine's wrapper around the FTP component (ftpxfer/FtpXfer.h).
//
// The component object is made on first use through the factory, with the owner thread's message
// queue and the wrapper's handlers; Disconnect releases it, and the next use makes a fresh object
// with the component's defaults, handlers still attached. Close releases it for good: reads then
// give empty values and Abort does nothing, operations raise.
//
// The script thread drives the component; the main thread may read properties and call Abort at
// the same time (Cancel, the timer's time-out check, the settings window). A mutex guards the
// object pointer and a user count keeps the object alive until every call that reached it is done,
// so the worker never releases an object another thread is still reading.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ftpxfer/FtpXfer.h"
#include "platform/MessageQueue.h"

namespace brannoc {

class TFtpXferCom {
  public:
    using TFactory = std::function<std::unique_ptr<ftpxfer::IFtpXfer>(platform::TMessageQueue& owner,
                                                                      const ftpxfer::TFtpXferEvents& events)>;

    // `owner` is the queue of the thread that drives the component; an empty factory means
    // ftpxfer::CreateFtpXfer.
    explicit TFtpXferCom(platform::TMessageQueue& owner, TFactory factory = {});
    ~TFtpXferCom();
    TFtpXferCom(const TFtpXferCom&) = delete;
    TFtpXferCom& operator=(const TFtpXferCom&) = delete;

    // Handlers; set them before the owner thread starts. The component calls them on its owner's
    // thread; an empty one is not called.
    ftpxfer::TFtpXferEvents Events;

    // Releases the component object (ending its session); the next use makes a new one.
    void Disconnect();
    // Releases the component object for good.
    void Close();
    // Whether a component object exists right now.
    bool HasObject() const;

    // Settings: one accessor pair per row of the component's settings table.
#define BRANNOC_DECLARE_SETTING(Type, Name, Default, Applies) \
    Type Name() const;                                        \
    void Set##Name(ftpxfer::TSettingArg<Type> v);
    FTPXFER_SETTINGS(BRANNOC_DECLARE_SETTING)
#undef BRANNOC_DECLARE_SETTING

    // Read-only information.
    std::string Version() const;
    int32_t TransferRate() const;
    std::string MyIP() const;
    std::string MyHostName() const;
    int32_t BufferSize() const;
    std::string ErrorMessage(int32_t code) const;
    std::string StateText(int32_t state) const;

    // Operations (owner thread; they block until finished).
    void Connect(const std::string& host, int32_t port, int32_t protocol);
    void GetFile();
    void GetFile(const std::string& local, const std::string& remote);
    void PutFile(const std::string& local);
    void PutFile(const std::string& local, const std::string& remote);
    void GetFiles(const std::string& local);
    void GetFiles(const std::string& local, const std::string& remote, int32_t flags);
    void PutFiles(const std::string& local);
    void PutFiles(const std::string& local, const std::string& remote);
    void DeleteFile(const std::string& remote);
    void DeleteFiles(const std::string& remote, int32_t flags);
    void ListDir();
    void ListNames();
    void SendCommand(const std::string& line);
    // A batch of single downloads (ftpxfer::IFtpXfer::BeginGetBatch). EndGetBatch never raises.
    bool BeginGetBatch();
    void SettleGetBatch(bool all, const std::function<void()>& placed);
    void EndGetBatch();
    // Any thread; does nothing while no component object exists.
    void Abort();

  private:
    class TUse;
    friend class TUse;

    // The object, made first unless it exists or the wrapper is closed, counted as in use (a TUse
    // gives it back); nullptr for a closed wrapper.
    ftpxfer::IFtpXfer* Acquire() const;
    // Waits until no call uses the object, then destroys it outside the lock (ending the session
    // may raise events). `close` keeps the wrapper from making another.
    void Release(bool close);

    // Runs `f` on the object; a closed wrapper gives `fallback` (Read) or an error (Call).
    template <typename R, typename F>
    R Read(F f, R fallback) const;
    template <typename F>
    void Call(F f) const;

    ftpxfer::TFtpXferEvents Forwarders();

    platform::TMessageQueue& owner_;
    TFactory factory_;
    mutable std::mutex mutex_;
    mutable std::condition_variable idle_;
    mutable std::unique_ptr<ftpxfer::IFtpXfer> object_;
    ftpxfer::IFtpXfer* releasing_ = nullptr;  // an object saying good-bye to its server: Abort reaches it
    mutable int users_ = 0;
    bool closed_ = false;
};

}  // namespace brannoc
