// A scripted stand-in for the FTP component, for the engine's tests.
//
// It behaves like the real component towards its owner: operations block the caller, and the
// events a test scripts for an operation are queued into the owner's message queue and run there
// one by one before the operation returns (or raises). Every property set, operation and Abort is
// recorded in the shared TFakeFtpState, which outlives the objects the engine makes and releases.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/FtpXferCom.h"
#include "engine/ScriptThread.h"
#include "ftpxfer/FtpXfer.h"
#include "platform/MessageQueue.h"

namespace brannoc::test {

// One event the fake raises: it gets the handlers the object was made with.
using TFakeEvent = std::function<void(const ftpxfer::TFtpXferEvents&)>;

TFakeEvent Connected(int32_t code = 0, const std::string& text = "");
TFakeEvent Disconnected();
TFakeEvent StateChange(int32_t oldState);
TFakeEvent Progress(int32_t position, int32_t total);
TFakeEvent ListItems(const std::string& info);
TFakeEvent Done(int32_t code = 0, const std::string& text = "");
TFakeEvent Reply(const std::string& command, int16_t code, const std::string& text);
// Raises OnPreTranslateCommand with `command`; `seen` (when given) receives the handler's answer.
TFakeEvent PreTranslate(const std::string& command, std::shared_ptr<std::string> seen = nullptr);
// Raises OnLoopItem; `skipped` (when given) receives the handler's Skip answer.
TFakeEvent LoopItem(const std::string& local, const std::string& remote, int32_t itemType,
                    std::shared_ptr<bool> skipped = nullptr);
TFakeEvent LoopError(const std::string& local, const std::string& remote, int32_t itemType, int32_t code,
                     const std::string& text);

// What one operation does.
struct TFakeReaction {
    std::vector<TFakeEvent> Events;      // raised in order while the operation runs
    bool WaitForAbort = false;           // after those, block until Abort is called
    TFakeEvent UntilAbort;               // when set, raised over and over until Abort is called
    std::vector<TFakeEvent> AfterAbort;  // raised once aborted
    std::optional<int32_t> ErrorCode;    // then raise EFtpXferError with this code
    std::string ErrorText;
};

// The fake's properties; the defaults stand for the component's own.
struct TFakeProps {
#define FAKE_PROP_FIELD(Type, Name, Default, Applies) Type Name = Default;
    FTPXFER_SETTINGS(FAKE_PROP_FIELD)
#undef FAKE_PROP_FIELD
    int32_t TransferRate = 0;
};

struct TFakeFtpState {
    // What every new object starts with.
    TFakeProps Defaults;
    std::mutex Mutex;
    // "Port=21", "Hostname=x", "Connect(h, 21, 0)", "GetFile()", "Abort()", ...
    std::vector<std::string> Calls;
    // Reactions by operation name ("Connect", "GetFile", "ListNames", "SendCommand", ...), used
    // first in, first out; an operation without one returns at once without events.
    std::map<std::string, std::deque<TFakeReaction>> Reactions;
    std::string Version = "FakeXfer 1.0";
    std::map<int32_t, std::string> ErrorMessages;  // ErrorMessage(code); "Error <code>" otherwise
    int Created = 0;
    int Destroyed = 0;
    // Certificate calls: "LoadPrivateKey(path, key)", "LoadCertificate(path, key)", "LoadCertificate(path)".
    std::vector<std::string> CertificateCalls;
    std::optional<int32_t> CertificateError;  // raised by every certificate load when set

    void AddReaction(const std::string& operation, TFakeReaction reaction);
    std::vector<std::string> CallsSnapshot();
    // The calls that start with `prefix`.
    std::vector<std::string> CallsStartingWith(const std::string& prefix);
};

class TFakeFtpXfer : public ftpxfer::IFtpXfer {
  public:
    TFakeFtpXfer(platform::TMessageQueue& owner, const ftpxfer::TFtpXferEvents& events,
                 std::shared_ptr<TFakeFtpState> state);
    ~TFakeFtpXfer() override;

#define FAKE_ACCESSORS(Type, Name, Default, Applies) \
    Type Name() const override;                      \
    void Set##Name(ftpxfer::TSettingArg<Type>) override;
    FTPXFER_SETTINGS(FAKE_ACCESSORS)
#undef FAKE_ACCESSORS

    std::string Version() const override;
    int32_t TransferRate() const override;
    std::string MyIP() const override;
    std::string MyHostName() const override;
    int32_t BufferSize() const override;
    std::string ErrorMessage(int32_t code) const override;
    std::string StateText(int32_t state) const override;

    void Connect(const std::string& host, int32_t port, int32_t protocol) override;
    void GetFile() override;
    void GetFile(const std::string& local, const std::string& remote) override;
    void PutFile(const std::string& local) override;
    void PutFile(const std::string& local, const std::string& remote) override;
    void GetFiles(const std::string& local) override;
    void GetFiles(const std::string& local, const std::string& remote, int32_t flags) override;
    void PutFiles(const std::string& local) override;
    void PutFiles(const std::string& local, const std::string& remote) override;
    void DeleteFile(const std::string& remote) override;
    void DeleteFiles(const std::string& remote, int32_t flags) override;
    void ListDir() override;
    void ListNames() override;
    void SendCommand(const std::string& line) override;
    void Disconnect() override;
    void Abort() override;

  private:
    void Record(const std::string& call);
    void Run(const std::string& operation, const std::string& call);
    void Raise(const TFakeEvent& event);

    platform::TMessageQueue& owner_;
    ftpxfer::TFtpXferEvents events_;
    std::shared_ptr<TFakeFtpState> state_;
    mutable std::mutex mutex_;
    TFakeProps props_;
    std::atomic<bool> aborted_{false};
};

class TFakeCertificate : public ftpxfer::ICertificate {
  public:
    explicit TFakeCertificate(std::shared_ptr<TFakeFtpState> state) : state_(std::move(state)) {}
    void LoadPrivateKey(const std::string& path, const std::string& passKey) override;
    void LoadCertificate(const std::string& path, const std::string& passKey = "") override;

  private:
    std::shared_ptr<TFakeFtpState> state_;
};

// Factories that make fakes sharing `state`.
TFtpXferCom::TFactory FakeXferFactory(std::shared_ptr<TFakeFtpState> state);
std::function<std::shared_ptr<ftpxfer::ICertificate>()> FakeCertificateFactory(
    std::shared_ptr<TFakeFtpState> state);
// Both, for a script thread.
TComponentFactory FakeComponents(std::shared_ptr<TFakeFtpState> state);

}  // namespace brannoc::test
