#include "engine/FtpXferCom.h"

#include <utility>

namespace brannoc {

// Keeps the component object alive while one call runs on it; the wrapper releases an object only
// when no call is using it.
class TFtpXferCom::TUse {
  public:
    TUse(const TFtpXferCom& com, ftpxfer::IFtpXfer* object) : com_(com), object_(object) {}
    ~TUse() {
        if (object_ != nullptr) {
            std::lock_guard lock(com_.mutex_);
            if (--com_.users_ == 0) {
                com_.idle_.notify_all();
            }
        }
    }
    TUse(const TUse&) = delete;
    TUse& operator=(const TUse&) = delete;
    ftpxfer::IFtpXfer* get() const { return object_; }

  private:
    const TFtpXferCom& com_;
    ftpxfer::IFtpXfer* object_;
};

TFtpXferCom::TFtpXferCom(platform::TMessageQueue& owner, TFactory factory)
    : owner_(owner), factory_(std::move(factory)) {
    if (!factory_) {
        factory_ = [](platform::TMessageQueue& q, const ftpxfer::TFtpXferEvents& e) {
            return ftpxfer::CreateFtpXfer(q, e);
        };
    }
}

TFtpXferCom::~TFtpXferCom() {
    Close();
}

ftpxfer::TFtpXferEvents TFtpXferCom::Forwarders() {
    // The object calls these; they look the handler up at call time, so handlers attached after
    // the object was made are still reached.
    ftpxfer::TFtpXferEvents e;
    e.OnConnected = [this](int32_t c, const std::string& t) {
        if (Events.OnConnected)
            Events.OnConnected(c, t);
    };
    e.OnDisconnected = [this] {
        if (Events.OnDisconnected)
            Events.OnDisconnected();
    };
    e.OnStateChange = [this](int32_t s) {
        if (Events.OnStateChange)
            Events.OnStateChange(s);
    };
    e.OnProgress = [this](int32_t p, int32_t t) {
        if (Events.OnProgress)
            Events.OnProgress(p, t);
    };
    e.OnListItems = [this](const std::string& i) {
        if (Events.OnListItems)
            Events.OnListItems(i);
    };
    e.OnDone = [this](int32_t c, const std::string& t) {
        if (Events.OnDone)
            Events.OnDone(c, t);
    };
    e.OnFTPReply = [this](const std::string& c, int16_t r, const std::string& t) {
        if (Events.OnFTPReply)
            Events.OnFTPReply(c, r, t);
    };
    e.OnPreTranslateCommand = [this](std::string& c) {
        if (Events.OnPreTranslateCommand)
            Events.OnPreTranslateCommand(c);
    };
    e.OnLoopItem = [this](std::string& l, std::string& r, int32_t i, bool& s) {
        if (Events.OnLoopItem)
            Events.OnLoopItem(l, r, i, s);
    };
    e.OnLoopError = [this](const std::string& l, const std::string& r, int32_t i, int32_t& c,
                           const std::string& t) {
        if (Events.OnLoopError)
            Events.OnLoopError(l, r, i, c, t);
    };
    return e;
}

void TFtpXferCom::Release(bool close) {
    std::unique_ptr<ftpxfer::IFtpXfer> released;
    {
        std::unique_lock lock(mutex_);
        closed_ = closed_ || close;
        idle_.wait(lock, [this] { return users_ == 0; });
        released = std::move(object_);
        releasing_ = released.get();
    }
    if (!released)
        return;
    // The good-bye (QUIT) may wait on a frozen server: Abort (Cancel, a signal) still reaches it.
    try {
        released->Disconnect();
    } catch (const ftpxfer::EFtpXferError&) {
        // the destructor ends the session all the same
    }
    std::unique_lock lock(mutex_);
    releasing_ = nullptr;
    idle_.wait(lock, [this] { return users_ == 0; });
}

void TFtpXferCom::Disconnect() {
    Release(false);
}

void TFtpXferCom::Close() {
    Release(true);
}

bool TFtpXferCom::HasObject() const {
    std::lock_guard lock(mutex_);
    return object_ != nullptr;
}

ftpxfer::IFtpXfer* TFtpXferCom::Acquire() const {
    std::lock_guard lock(mutex_);
    if (!object_ && !closed_) {
        auto* self = const_cast<TFtpXferCom*>(this);
        object_ = factory_(owner_, self->Forwarders());
    }
    if (object_)
        ++users_;
    return object_.get();
}

template <typename R, typename F>
R TFtpXferCom::Read(F f, R fallback) const {
    ftpxfer::IFtpXfer* object = Acquire();
    if (object == nullptr)
        return fallback;
    TUse use(*this, object);
    return f(*use.get());
}

template <typename F>
void TFtpXferCom::Call(F f) const {
    ftpxfer::IFtpXfer* object = Acquire();
    if (object == nullptr)
        throw ftpxfer::EFtpXferError(-1, "FTP component released");
    TUse use(*this, object);
    f(*use.get());
}

// A released component reads as the type's empty value.
#define BRANNOC_PROPERTY(Type, Name, Default, Applies)                            \
    Type TFtpXferCom::Name() const {                                              \
        return Read<Type>([](ftpxfer::IFtpXfer& o) { return o.Name(); }, Type{}); \
    }                                                                             \
    void TFtpXferCom::Set##Name(ftpxfer::TSettingArg<Type> v) {                   \
        Call([&](ftpxfer::IFtpXfer& o) { o.Set##Name(v); });                      \
    }
FTPXFER_SETTINGS(BRANNOC_PROPERTY)
#undef BRANNOC_PROPERTY

std::string TFtpXferCom::Version() const {
    return Read<std::string>([](ftpxfer::IFtpXfer& o) { return o.Version(); }, {});
}
int32_t TFtpXferCom::TransferRate() const {
    return Read<int32_t>([](ftpxfer::IFtpXfer& o) { return o.TransferRate(); }, 0);
}
std::string TFtpXferCom::MyIP() const {
    return Read<std::string>([](ftpxfer::IFtpXfer& o) { return o.MyIP(); }, {});
}
std::string TFtpXferCom::MyHostName() const {
    return Read<std::string>([](ftpxfer::IFtpXfer& o) { return o.MyHostName(); }, {});
}
int32_t TFtpXferCom::BufferSize() const {
    return Read<int32_t>([](ftpxfer::IFtpXfer& o) { return o.BufferSize(); }, 0);
}
std::string TFtpXferCom::ErrorMessage(int32_t code) const {
    return Read<std::string>([code](ftpxfer::IFtpXfer& o) { return o.ErrorMessage(code); }, {});
}
std::string TFtpXferCom::StateText(int32_t state) const {
    return Read<std::string>([state](ftpxfer::IFtpXfer& o) { return o.StateText(state); }, {});
}

void TFtpXferCom::Connect(const std::string& host, int32_t port, int32_t protocol) {
    Call([&](ftpxfer::IFtpXfer& o) { o.Connect(host, port, protocol); });
}
void TFtpXferCom::GetFile() {
    Call([](ftpxfer::IFtpXfer& o) { o.GetFile(); });
}
void TFtpXferCom::GetFile(const std::string& local, const std::string& remote) {
    Call([&](ftpxfer::IFtpXfer& o) { o.GetFile(local, remote); });
}
void TFtpXferCom::PutFile(const std::string& local) {
    Call([&](ftpxfer::IFtpXfer& o) { o.PutFile(local); });
}
void TFtpXferCom::PutFile(const std::string& local, const std::string& remote) {
    Call([&](ftpxfer::IFtpXfer& o) { o.PutFile(local, remote); });
}
void TFtpXferCom::GetFiles(const std::string& local) {
    Call([&](ftpxfer::IFtpXfer& o) { o.GetFiles(local); });
}
void TFtpXferCom::GetFiles(const std::string& local, const std::string& remote, int32_t flags) {
    Call([&](ftpxfer::IFtpXfer& o) { o.GetFiles(local, remote, flags); });
}
void TFtpXferCom::PutFiles(const std::string& local) {
    Call([&](ftpxfer::IFtpXfer& o) { o.PutFiles(local); });
}
void TFtpXferCom::PutFiles(const std::string& local, const std::string& remote) {
    Call([&](ftpxfer::IFtpXfer& o) { o.PutFiles(local, remote); });
}
void TFtpXferCom::DeleteFile(const std::string& remote) {
    Call([&](ftpxfer::IFtpXfer& o) { o.DeleteFile(remote); });
}
void TFtpXferCom::DeleteFiles(const std::string& remote, int32_t flags) {
    Call([&](ftpxfer::IFtpXfer& o) { o.DeleteFiles(remote, flags); });
}
void TFtpXferCom::ListDir() {
    Call([](ftpxfer::IFtpXfer& o) { o.ListDir(); });
}
void TFtpXferCom::ListNames() {
    Call([](ftpxfer::IFtpXfer& o) { o.ListNames(); });
}
void TFtpXferCom::SendCommand(const std::string& line) {
    Call([&](ftpxfer::IFtpXfer& o) { o.SendCommand(line); });
}

bool TFtpXferCom::BeginGetBatch() {
    bool begun = false;
    Call([&](ftpxfer::IFtpXfer& o) { begun = o.BeginGetBatch(); });
    return begun;
}
void TFtpXferCom::SettleGetBatch(bool all, const std::function<void()>& placed) {
    Call([&](ftpxfer::IFtpXfer& o) { o.SettleGetBatch(all, placed); });
}
void TFtpXferCom::EndGetBatch() {
    // Only the owner thread makes or releases objects: no object now means no batch to end.
    if (!HasObject())
        return;
    Read<bool>(
        [](ftpxfer::IFtpXfer& o) {
            o.EndGetBatch();
            return true;
        },
        false);
}

void TFtpXferCom::Abort() {
    ftpxfer::IFtpXfer* object = nullptr;
    {
        std::lock_guard lock(mutex_);
        object = object_ ? object_.get() : releasing_;
        if (object == nullptr) {
            return;
        }
        ++users_;
    }
    TUse use(*this, object);
    use.get()->Abort();
}

}  // namespace brannoc
