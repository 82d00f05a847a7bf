#include "tests/engine/FakeFtpXfer.h"

#include <chrono>
#include <utility>

namespace brannoc::test {

TFakeEvent Connected(int32_t code, const std::string& text) {
    return [=](const ftpxfer::TFtpXferEvents& e) {
        if (e.OnConnected)
            e.OnConnected(code, text);
    };
}
TFakeEvent Disconnected() {
    return [](const ftpxfer::TFtpXferEvents& e) {
        if (e.OnDisconnected)
            e.OnDisconnected();
    };
}
TFakeEvent StateChange(int32_t oldState) {
    return [=](const ftpxfer::TFtpXferEvents& e) {
        if (e.OnStateChange)
            e.OnStateChange(oldState);
    };
}
TFakeEvent Progress(int32_t position, int32_t total) {
    return [=](const ftpxfer::TFtpXferEvents& e) {
        if (e.OnProgress)
            e.OnProgress(position, total);
    };
}
TFakeEvent ListItems(const std::string& info) {
    return [=](const ftpxfer::TFtpXferEvents& e) {
        if (e.OnListItems)
            e.OnListItems(info);
    };
}
TFakeEvent Done(int32_t code, const std::string& text) {
    return [=](const ftpxfer::TFtpXferEvents& e) {
        if (e.OnDone)
            e.OnDone(code, text);
    };
}
TFakeEvent Reply(const std::string& command, int16_t code, const std::string& text) {
    return [=](const ftpxfer::TFtpXferEvents& e) {
        if (e.OnFTPReply)
            e.OnFTPReply(command, code, text);
    };
}
TFakeEvent PreTranslate(const std::string& command, std::shared_ptr<std::string> seen) {
    return [=](const ftpxfer::TFtpXferEvents& e) {
        std::string c = command;
        if (e.OnPreTranslateCommand)
            e.OnPreTranslateCommand(c);
        if (seen)
            *seen = c;
    };
}
TFakeEvent LoopItem(const std::string& local, const std::string& remote, int32_t itemType,
                    std::shared_ptr<bool> skipped) {
    return [=](const ftpxfer::TFtpXferEvents& e) {
        std::string l = local, r = remote;
        bool skip = false;
        if (e.OnLoopItem)
            e.OnLoopItem(l, r, itemType, skip);
        if (skipped)
            *skipped = skip;
    };
}
TFakeEvent LoopError(const std::string& local, const std::string& remote, int32_t itemType, int32_t code,
                     const std::string& text) {
    return [=](const ftpxfer::TFtpXferEvents& e) {
        int32_t c = code;
        if (e.OnLoopError)
            e.OnLoopError(local, remote, itemType, c, text);
    };
}

void TFakeFtpState::AddReaction(const std::string& operation, TFakeReaction reaction) {
    std::lock_guard lock(Mutex);
    Reactions[operation].push_back(std::move(reaction));
}

std::vector<std::string> TFakeFtpState::CallsSnapshot() {
    std::lock_guard lock(Mutex);
    return Calls;
}

std::vector<std::string> TFakeFtpState::CallsStartingWith(const std::string& prefix) {
    std::lock_guard lock(Mutex);
    std::vector<std::string> out;
    for (const std::string& c : Calls) {
        if (c.rfind(prefix, 0) == 0) {
            out.push_back(c);
        }
    }
    return out;
}

TFakeFtpXfer::TFakeFtpXfer(platform::TMessageQueue& owner, const ftpxfer::TFtpXferEvents& events,
                           std::shared_ptr<TFakeFtpState> state)
    : owner_(owner), events_(events), state_(std::move(state)) {
    std::lock_guard lock(state_->Mutex);
    props_ = state_->Defaults;
    ++state_->Created;
}

TFakeFtpXfer::~TFakeFtpXfer() {
    std::lock_guard lock(state_->Mutex);
    ++state_->Destroyed;
}

void TFakeFtpXfer::Record(const std::string& call) {
    std::lock_guard lock(state_->Mutex);
    state_->Calls.push_back(call);
}

void TFakeFtpXfer::Raise(const TFakeEvent& event) {
    // Like the real component: queue the event for the owner thread and pump that queue.
    ftpxfer::TFtpXferEvents handlers = events_;
    owner_.Post([handlers, event] { event(handlers); });
    owner_.ProcessMessages();
}

void TFakeFtpXfer::Run(const std::string& operation, const std::string& call) {
    Record(call);
    aborted_ = false;
    std::optional<TFakeReaction> reaction;
    {
        std::lock_guard lock(state_->Mutex);
        auto it = state_->Reactions.find(operation);
        if (it != state_->Reactions.end() && !it->second.empty()) {
            reaction = std::move(it->second.front());
            it->second.pop_front();
        }
    }
    if (!reaction) {
        return;
    }
    for (const TFakeEvent& e : reaction->Events) {
        Raise(e);
    }
    // A stream that never ends (a server listing forever) stops only when aborted.
    while (reaction->UntilAbort && !aborted_) {
        Raise(reaction->UntilAbort);
    }
    if (reaction->WaitForAbort) {
        while (!aborted_) {
            owner_.ProcessMessages(std::chrono::milliseconds(1));
        }
        for (const TFakeEvent& e : reaction->AfterAbort) {
            Raise(e);
        }
    }
    if (reaction->ErrorCode) {
        throw ftpxfer::EFtpXferError(*reaction->ErrorCode, reaction->ErrorText);
    }
}

namespace {
std::string Show(const std::string& v) {
    return v;
}
std::string Show(bool v) {
    return v ? "true" : "false";
}
std::string Show(int32_t v) {
    return std::to_string(v);
}
std::string Show(int16_t v) {
    return std::to_string(v);
}
std::string Show(const std::shared_ptr<ftpxfer::ICertificate>&) {
    return "set";
}
}  // namespace

#define FAKE_PROPERTY(Type, Name, Default, Applies)              \
    Type TFakeFtpXfer::Name() const {                            \
        std::lock_guard lock(mutex_);                            \
        return props_.Name;                                      \
    }                                                            \
    void TFakeFtpXfer::Set##Name(ftpxfer::TSettingArg<Type> v) { \
        {                                                        \
            std::lock_guard lock(mutex_);                        \
            props_.Name = v;                                     \
        }                                                        \
        Record(std::string(#Name "=") + Show(v));                \
    }
FTPXFER_SETTINGS(FAKE_PROPERTY)
#undef FAKE_PROPERTY

std::string TFakeFtpXfer::Version() const {
    std::lock_guard lock(state_->Mutex);
    return state_->Version;
}
int32_t TFakeFtpXfer::TransferRate() const {
    std::lock_guard lock(mutex_);
    return props_.TransferRate;
}
std::string TFakeFtpXfer::MyIP() const {
    return "127.0.0.1";
}
std::string TFakeFtpXfer::MyHostName() const {
    return "fakehost";
}
int32_t TFakeFtpXfer::BufferSize() const {
    return 8192;
}
std::string TFakeFtpXfer::ErrorMessage(int32_t code) const {
    std::lock_guard lock(state_->Mutex);
    auto it = state_->ErrorMessages.find(code);
    return it != state_->ErrorMessages.end() ? it->second : "Error " + std::to_string(code);
}
std::string TFakeFtpXfer::StateText(int32_t state) const {
    return "State " + std::to_string(state);
}

void TFakeFtpXfer::Connect(const std::string& host, int32_t port, int32_t protocol) {
    Run("Connect", "Connect(" + host + ", " + std::to_string(port) + ", " + std::to_string(protocol) + ")");
}
void TFakeFtpXfer::GetFile() {
    Run("GetFile", "GetFile()");
}
void TFakeFtpXfer::GetFile(const std::string& local, const std::string& remote) {
    Run("GetFile", "GetFile(" + local + ", " + remote + ")");
}
void TFakeFtpXfer::PutFile(const std::string& local) {
    Run("PutFile", "PutFile(" + local + ")");
}
void TFakeFtpXfer::PutFile(const std::string& local, const std::string& remote) {
    Run("PutFile", "PutFile(" + local + ", " + remote + ")");
}
void TFakeFtpXfer::GetFiles(const std::string& local) {
    Run("GetFiles", "GetFiles(" + local + ")");
}
void TFakeFtpXfer::GetFiles(const std::string& local, const std::string& remote, int32_t flags) {
    Run("GetFiles", "GetFiles(" + local + ", " + remote + ", " + std::to_string(flags) + ")");
}
void TFakeFtpXfer::PutFiles(const std::string& local) {
    Run("PutFiles", "PutFiles(" + local + ")");
}
void TFakeFtpXfer::PutFiles(const std::string& local, const std::string& remote) {
    Run("PutFiles", "PutFiles(" + local + ", " + remote + ")");
}
void TFakeFtpXfer::DeleteFile(const std::string& remote) {
    Run("DeleteFile", "DeleteFile(" + remote + ")");
}
void TFakeFtpXfer::DeleteFiles(const std::string& remote, int32_t flags) {
    Run("DeleteFiles", "DeleteFiles(" + remote + ", " + std::to_string(flags) + ")");
}
void TFakeFtpXfer::ListDir() {
    Run("ListDir", "ListDir()");
}
void TFakeFtpXfer::ListNames() {
    Run("ListNames", "ListNames()");
}
void TFakeFtpXfer::SendCommand(const std::string& line) {
    Run("SendCommand", "SendCommand(" + line + ")");
}
void TFakeFtpXfer::Disconnect() {
    // Recorded only when a test scripts what it does (the wrapper says good-bye on every release).
    {
        std::lock_guard lock(state_->Mutex);
        auto it = state_->Reactions.find("Disconnect");
        if (it == state_->Reactions.end() || it->second.empty())
            return;
    }
    Run("Disconnect", "Disconnect()");
}
void TFakeFtpXfer::Abort() {
    Record("Abort()");
    aborted_ = true;
    owner_.Wake();
}

void TFakeCertificate::LoadPrivateKey(const std::string& path, const std::string& passKey) {
    std::lock_guard lock(state_->Mutex);
    state_->CertificateCalls.push_back("LoadPrivateKey(" + path + ", " + passKey + ")");
    if (state_->CertificateError) {
        throw ftpxfer::EFtpXferError(*state_->CertificateError, "Certificate error");
    }
}

void TFakeCertificate::LoadCertificate(const std::string& path, const std::string& passKey) {
    std::lock_guard lock(state_->Mutex);
    state_->CertificateCalls.push_back(passKey.empty() ? "LoadCertificate(" + path + ")"
                                                       : "LoadCertificate(" + path + ", " + passKey + ")");
    if (state_->CertificateError) {
        throw ftpxfer::EFtpXferError(*state_->CertificateError, "Certificate error");
    }
}

TFtpXferCom::TFactory FakeXferFactory(std::shared_ptr<TFakeFtpState> state) {
    return [state](platform::TMessageQueue& owner, const ftpxfer::TFtpXferEvents& events) {
        return std::make_unique<TFakeFtpXfer>(owner, events, state);
    };
}

std::function<std::shared_ptr<ftpxfer::ICertificate>()> FakeCertificateFactory(
    std::shared_ptr<TFakeFtpState> state) {
    return [state] { return std::make_shared<TFakeCertificate>(state); };
}

TComponentFactory FakeComponents(std::shared_ptr<TFakeFtpState> state) {
    return TComponentFactory{FakeXferFactory(state), FakeCertificateFactory(state)};
}

}  // namespace brannoc::test
