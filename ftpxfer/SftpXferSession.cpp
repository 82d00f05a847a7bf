// The SFTP implementation of the component's session: TSftpSession (libssh) behind ISession. SFTP
// has no server-side current folder, so the session keeps the one CWD set for the listings.
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "ftpxfer/Certificate.h"
#include "ftpxfer/Endpoint.h"
#include "ftpxfer/FtpXferErrors.h"
#include "ftpxfer/SftpSession.h"
#include "ftpxfer/XferSession.h"

namespace ftpxfer {

namespace {

TSftpSettings SftpSettingsOf(const TFtpXferSettings& s) {
    TSftpSettings t;
    t.Host = s.Hostname;
    t.Port = s.Port;
    t.Login = s.Login;
    t.Password = s.Password;
    t.TimeoutSeconds = s.TimeoutSeconds();
    t.Compression = s.Compression;
    t.Encryption = s.Encryption;
    t.StrictHost = s.StrictHost;
    t.Authentication = s.Authentication;
    if (auto cert = std::dynamic_pointer_cast<TCertificate>(s.Certificate)) {
        const TCertificate::TFiles f = cert->Files();
        t.PrivateKeyFile = f.KeyFile;
        t.PrivateKeyPass = f.KeyPass;
    }
    t.ProxyType = s.ProxyType;
    t.ProxyHost = s.ProxyHostname;
    t.ProxyPort = s.ProxyPort;
    t.ProxyLogin = s.ProxyLogin;
    t.ProxyPassword = s.ProxyPassword;
    t.MaxTransferRate = s.MaxTransferRate;
    return t;
}

// The sizes of the small plain files of the last folder read or listed, so that downloading them in
// the order listed (a multi-file operation, or a caller's GETs of what it picked from a listing) can
// spare the question for each file's size. A size is only a hint: the session checks it against the
// file itself.
class TListedSizes {
  public:
    static constexpr uint64_t kLargest = 256 * 1024;  // larger files gain nothing from it
    void Take(const std::string& folder, const std::vector<TSftpEntry>& entries) {
        Clear();
        if (folder.empty())
            return;  // names then stand for paths in another folder
        prefix_ = folder.back() == '/' ? folder : folder + "/";
        for (const TSftpEntry& e : entries) {
            if (e.Type == ITEM_FILE && e.Size <= kLargest)
                sizes_.emplace_back(e.Name, e.Size);
        }
    }
    void Clear() {
        prefix_.clear();
        sizes_.clear();
        sizes_.shrink_to_fit();
        next_ = 0;
    }
    // The listed size of `path`, or -1. Looks a short way ahead of the last one found: in order,
    // skipping a few, each costs next to nothing, and no caller can make it search the whole list.
    int64_t Find(const std::string& path) {
        if (prefix_.empty() || path.size() <= prefix_.size() || path.compare(0, prefix_.size(), prefix_) != 0)
            return -1;
        const std::string_view name = std::string_view(path).substr(prefix_.size());
        const size_t end = std::min(sizes_.size(), next_ + kLookAhead);
        for (size_t i = next_; i < end; ++i) {
            if (sizes_[i].first == name) {
                next_ = i + 1;
                return static_cast<int64_t>(sizes_[i].second);
            }
        }
        return -1;
    }

  private:
    static constexpr size_t kLookAhead = 256;
    std::string prefix_;
    std::vector<std::pair<std::string, uint64_t>> sizes_;
    size_t next_ = 0;
};

class TSftpXferSession : public ISession {
  public:
    TSftpXferSession(const TFtpXferSettings& settings, const TSessionCallbacks& cb)
        : settings_(settings), session_(SftpSettingsOf(settings), Callbacks(cb)) {}

    void Connect() override {
        listed_.Clear();
        session_.Connect();
        connected_ = true;
    }
    void Disconnect() override {
        listed_.Clear();
        connected_ = false;
        session_.Disconnect();
    }
    bool Alive() const override { return connected_ && session_.Connected(); }
    void Update(const TFtpXferSettings& settings) override {
        // The time-out and the rate limit are read afresh by every call.
        settings_ = KeepConnectSettings(settings_, settings);
        session_.SetSettings(SftpSettingsOf(settings_));
    }
    void ChangeFolder(const std::string& folder) override {
        RefuseLineBreaks("A remote path", folder, ERR_ARGUMENT);
        folder_ = folder;  // checked by the listing that follows
    }
    void List(bool namesOnly, const std::function<void(const char*, size_t)>& sink) override {
        listed_.Clear();
        const std::vector<TSftpEntry> found =
            Live([&] { return session_.ListDir(folder_.empty() ? "." : folder_); });
        std::string text;
        for (const TSftpEntry& e : found) {
            if (namesOnly) {
                // A line end inside a name would split it into other names; shown as a control
                // character it stays one name, which the component then leaves out as unsafe.
                std::string name = e.Name;
                std::replace_if(
                    name.begin(), name.end(), [](char c) { return c == '\r' || c == '\n'; }, '\x01');
                text += name + "\r\n";
            } else if (!e.Unsafe) {
                text += e.LongName + "\r\n";
            }
        }
        sink(text.data(), text.size());
        // A caller that lists the folder and then fetches the files it picked one at a time spares
        // each file's size question, as GetFiles does.
        listed_.Take(folder_, found);
    }
    std::vector<TListEntry> ReadFolder(const std::string& folder) override {
        const std::string path = !folder.empty() ? folder : folder_.empty() ? "." : folder_;
        listed_.Clear();
        const std::vector<TSftpEntry> found = Live([&] { return session_.ListDir(path); });
        std::vector<TListEntry> entries;
        entries.reserve(found.size());
        for (const TSftpEntry& e : found)
            entries.push_back({e.Name, e.Type});
        listed_.Take(folder, found);
        return entries;
    }
    int64_t Get(const std::string& remote, const std::string& localNative) override {
        RefuseLineBreaks("A remote path", remote, ERR_ARGUMENT);
        return Live([&] { return session_.Get(remote, localNative, listed_.Find(remote)); });
    }
    int64_t Put(const std::string& localNative, const std::string& remote) override {
        RefuseLineBreaks("A remote path", remote, ERR_ARGUMENT);
        listed_.Clear();
        return Live([&] { return session_.Put(localNative, remote); });
    }
    void Delete(const std::string& remote) override {
        RefuseLineBreaks("A remote path", remote, ERR_ARGUMENT);
        listed_.Clear();
        Live([&] {
            session_.Delete(remote);
            return 0;
        });
    }
    void Command(const std::string&) override {
        throw EFtpXferError(ERR_NOT_SUPPORTED, "Raw commands are not available over SFTP");
    }
    void Abort() override { session_.Abort(); }
    int64_t TransferRate() const override { return session_.TransferRate(); }

  private:
    static TSftpCallbacks Callbacks(const TSessionCallbacks& cb) {
        TSftpCallbacks s;
        s.OnCommand = cb.OnCommand;
        s.OnReceived = cb.OnReceived;
        s.OnReply = [cb](const std::string& command, int16_t code, const std::string& text) {
            if (cb.OnReply)
                cb.OnReply(command, code, std::to_string(code) + " " + text);
        };
        s.OnProgress = [cb](int64_t position, int64_t total, int64_t) {
            if (cb.OnProgress)
                cb.OnProgress(position, total);
            if (cb.OnIdle)
                cb.OnIdle();
        };
        return s;
    }
    // Runs a call on the connection made by Connect, never on a new one: the SSH session must not log
    // in again behind the component's back.
    template <class F>
    auto Live(F call) -> decltype(call()) {
        if (!Alive())
            throw EFtpXferError(ERR_CONNECTION_LOST, "The SFTP connection is closed");
        return call();
    }

    TFtpXferSettings settings_;
    TSftpSession session_;
    TListedSizes listed_;
    bool connected_ = false;
    std::string folder_;
};

}  // namespace

std::unique_ptr<ISession> MakeSftpSession(const TFtpXferSettings& settings, const TSessionCallbacks& cb) {
    return std::make_unique<TSftpXferSession>(settings, cb);
}

}  // namespace ftpxfer
