// The operations of TSftpSession: listing, download, upload, delete, stat, with trace, progress,
// rate limit, abort and safe replacement of files on both sides.
#include "ftpxfer/SftpSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <thread>

#include "ftpxfer/FtpListing.h"
#include "ftpxfer/SafeFile.h"
#include "ftpxfer/SftpImpl.h"

namespace ftpxfer {

namespace {

// Reads: OpenSSH answers requests of up to 255 KiB; 128 KiB requests there cost libssh markedly less
// per byte than 64 KiB ones (about a quarter less time on a fast link), while 64 KiB stays well below
// every other server's read limit. Both keep 2 MiB in flight.
constexpr uint32_t kReadChunkOpenSsh = 128 * 1024;
constexpr size_t kReadsInFlightOpenSsh = 16;
constexpr uint32_t kReadChunkOther = 64 * 1024;
constexpr size_t kReadsInFlightOther = 32;
constexpr size_t kWriteChunkOpenSsh = 240 * 1024;  // OpenSSH takes up to 255 KiB per write
constexpr size_t kWriteChunkOther = 32 * 1024;     // what every server must take
constexpr int64_t kProgressEveryNs = 100'000'000;

std::string RemoteFolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string RemoteNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int32_t TypeOf(uint8_t sftpType) {
    switch (sftpType) {
        case SSH_FILEXFER_TYPE_REGULAR:
            return ITEM_FILE;
        case SSH_FILEXFER_TYPE_DIRECTORY:
            return ITEM_FOLDER;
        case SSH_FILEXFER_TYPE_SYMLINK:
            return ITEM_LINK;
        default:
            return 0;
    }
}

// An `ls -l` line for servers that send no long name.
std::string MakeLongName(const TSftpEntry& e) {
    std::string mode = e.Type == ITEM_FOLDER ? "d" : e.Type == ITEM_LINK ? "l" : "-";
    const char* rwx = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        mode += (e.Permissions & (0400u >> i)) ? rwx[i] : '-';
    char date[32] = "Jan  1  1970";
    const time_t t = static_cast<time_t>(e.ModifyTime);
    tm parts{};
    if (gmtime_r(&t, &parts))
        strftime(date, sizeof date, "%b %e %H:%M", &parts);
    return mode + "    1 0        0        " + std::to_string(e.Size) + " " + date + " " + e.Name;
}

TSftpEntry EntryOf(sftp_attributes a, const std::string& name) {
    TSftpEntry e;
    e.Name = name;
    e.Type = TypeOf(a->type);
    e.Size = a->size;
    e.Permissions = a->permissions;
    e.ModifyTime = a->mtime64 ? a->mtime64 : a->mtime;
    e.Unsafe = UnsafeRemoteName(name);
    return e;
}

int16_t ReplyCodeFor(int32_t code, bool upload) {
    switch (code) {
        case SFTP_ERR_ABORTED:
            return 426;
        case SFTP_ERR_NO_SUCH_FILE:
        case SFTP_ERR_PERMISSION:
        case SFTP_ERR_REMOTE:
        case SFTP_ERR_UNSAFE_NAME:
            return upload ? 553 : 550;
        case SFTP_ERR_LOCAL_FILE:
            return 451;
        case SFTP_ERR_LOGIN:
        case SFTP_ERR_KEY_FILE:
            return 530;
        default:
            return 421;
    }
}

// Closes an SFTP file handle. On a connection that the watchdog has shut down the close request fails
// at once (the socket is gone), and the call still frees the handle.
struct TRemoteFile {
    sftp_file f = nullptr;
    ~TRemoteFile() { Close(); }
    int Close() {
        int rc = SSH_OK;
        if (f)
            rc = sftp_close(f);
        f = nullptr;
        return rc;
    }
};

struct TLocalFd {
    int fd = -1;
    ~TLocalFd() {
        if (fd >= 0)
            close(fd);
    }
};

}  // namespace

std::string SftpErrorText(int32_t code) {
    switch (code) {
        case SFTP_ERR_CONNECT:
            return "Cannot connect to the SFTP server";
        case SFTP_ERR_HOST_UNKNOWN:
            return "Host key of the server is not known";
        case SFTP_ERR_HOST_CHANGED:
            return "Host key of the server has changed";
        case SFTP_ERR_LOGIN:
            return "Login incorrect";
        case SFTP_ERR_KEY_FILE:
            return "Cannot load the private key";
        case SFTP_ERR_PROXY:
            return "Proxy connection failed";
        case SFTP_ERR_PROTOCOL:
            return "SSH connection lost";
        case SFTP_ERR_NO_SUCH_FILE:
            return "No such file or folder";
        case SFTP_ERR_PERMISSION:
            return "Permission denied";
        case SFTP_ERR_REMOTE:
            return "The server reported a failure";
        case SFTP_ERR_LOCAL_FILE:
            return "Local file error";
        case SFTP_ERR_TIMEOUT:
            return "Timed out";
        case SFTP_ERR_ABORTED:
            return "Operation aborted";
        case SFTP_ERR_UNSAFE_NAME:
            return "Unsafe file name from the server";
        case SFTP_ERR_NOT_CONNECTED:
            return "Not connected";
        default:
            return "SFTP error " + std::to_string(code);
    }
}

TSftpSession::TSftpSession(TSftpSettings settings, TSftpCallbacks callbacks)
    : settings_(std::move(settings)),
      callbacks_(std::move(callbacks)),
      impl_(std::make_unique<TImpl>(*this)) {}

TSftpSession::~TSftpSession() {
    Disconnect();
}

void TSftpSession::SetSettings(TSftpSettings settings) {
    settings_ = std::move(settings);
}

bool TSftpSession::Connected() const {
    return impl_->IsOpen();
}

std::string TSftpSession::ServerBanner() const {
    return impl_->banner;
}

void TSftpSession::Abort() {
    impl_->RequestAbort();
}

void TSftpSession::Disconnect() {
    impl_->BeginOp(settings_.TimeoutSeconds);
    impl_->wanted = false;
    impl_->Close();
    impl_->EndOp();
}

// Runs one operation: trace command, watchdog, reply, and a reconnect when the last one broke.
template <typename F>
auto TSftpSessionRun(TSftpSession& s, TSftpSession::TImpl& impl, const TSftpCallbacks& cb,
                     const std::string& cmd, bool upload, F&& body) {
    struct TEnd {
        TSftpSession::TImpl& i;
        ~TEnd() { i.EndOp(); }
    } end{impl};
    impl.BeginOp(s.Settings().TimeoutSeconds);
    try {
        if (!impl.IsOpen()) {
            if (!impl.wanted)
                throw EFtpXferError(SFTP_ERR_NOT_CONNECTED, "Not connected");
            impl.Open(s.Settings());
        }
        if (cb.OnCommand)
            cb.OnCommand(cmd);
        return body();
    } catch (const EFtpXferError& e) {
        if (cb.OnReply)
            cb.OnReply(cmd, ReplyCodeFor(e.Code, upload), e.what());
        impl.CloseIfBroken();
        throw;
    } catch (...) {
        impl.CloseIfBroken();
        throw;
    }
}

void TSftpSession::Connect() {
    impl_->BeginOp(settings_.TimeoutSeconds);
    try {
        impl_->wanted = false;
        impl_->Open(settings_);
        impl_->wanted = true;
        impl_->EndOp();
    } catch (const EFtpXferError& e) {
        impl_->Close();
        impl_->EndOp();
        if (callbacks_.OnReply) {
            const int16_t code = e.Code == SFTP_ERR_LOGIN || e.Code == SFTP_ERR_KEY_FILE ? 530 : 421;
            callbacks_.OnReply(code == 530 ? "USER " + settings_.Login : "", code, e.what());
        }
        throw;
    }
    if (callbacks_.OnReply)
        callbacks_.OnReply("USER " + settings_.Login, 230, "Login successful");
}

std::vector<TSftpEntry> TSftpSession::ListDir(const std::string& remotePath) {
    const std::string path = remotePath.empty() ? "." : remotePath;
    const std::string cmd = "LIST " + remotePath;
    auto entries = TSftpSessionRun(*this, *impl_, callbacks_, cmd, false, [&] {
        auto& impl = *impl_;
        sftp_dir dir = sftp_opendir(impl.sftp, path.c_str());
        if (!dir)
            impl.FailSftp("Cannot list " + path);
        std::vector<TSftpEntry> out;
        struct TDirClose {
            sftp_dir d;
            ~TDirClose() { sftp_closedir(d); }  // frees the handle also when the connection is gone
        } closer{dir};
        while (sftp_attributes a = sftp_readdir(impl.sftp, dir)) {
            impl.Touch();
            const std::string name = a->name ? a->name : "";
            if (name != "." && name != "..") {
                TSftpEntry e = EntryOf(a, name);
                e.LongName = a->longname && *a->longname ? a->longname : MakeLongName(e);
                out.push_back(std::move(e));
            }
            sftp_attributes_free(a);
            if (impl.AbortRequested())
                impl.Fail(SFTP_ERR_ABORTED, "Operation aborted");
        }
        if (!sftp_dir_eof(dir))
            impl.FailSftp("Cannot list " + path);
        return out;
    });
    if (callbacks_.OnReply)
        callbacks_.OnReply(cmd, 226, std::to_string(entries.size()) + " entries");
    return entries;
}

TSftpEntry TSftpSession::Stat(const std::string& remotePath) {
    const std::string cmd = "SIZE " + remotePath;
    TSftpEntry e = TSftpSessionRun(*this, *impl_, callbacks_, cmd, false, [&] {
        sftp_attributes a = sftp_stat(impl_->sftp, remotePath.c_str());
        if (!a)
            impl_->FailSftp(remotePath);
        TSftpEntry r = EntryOf(a, remotePath);
        sftp_attributes_free(a);
        return r;
    });
    if (callbacks_.OnReply)
        callbacks_.OnReply(cmd, 213, std::to_string(e.Size));
    return e;
}

void TSftpSession::Delete(const std::string& remotePath) {
    const std::string cmd = "DELE " + remotePath;
    TSftpSessionRun(*this, *impl_, callbacks_, cmd, false, [&] {
        if (sftp_unlink(impl_->sftp, remotePath.c_str()) != SSH_OK)
            impl_->FailSftp("Cannot delete " + remotePath);
        return 0;
    });
    if (callbacks_.OnReply)
        callbacks_.OnReply(cmd, 250, "DELE command successful");
}

// Progress reports, the transfer rate and the rate limit of one transfer.
class TSftpSession::TPacer {
  public:
    TPacer(TSftpSession& s, int64_t total) : s_(s), total_(total), start_(TImpl::Now()) {
        s_.rate_.store(0);
        Report(0, true);
    }
    // Called after each chunk with the bytes done so far.
    void Step(int64_t done) {
        auto& impl = *s_.impl_;
        impl.Touch();
        const int64_t limit = s_.settings_.MaxTransferRate;
        if (limit > 0) {
            // Sleep in short slices until the average is back under the limit.
            while (!impl.AbortRequested()) {
                const int64_t due = start_ + done * 1'000'000'000 / limit;
                const int64_t wait = due - TImpl::Now();
                if (wait <= 0)
                    break;
                std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<int64_t>(wait, 20'000'000)));
                impl.Touch();
            }
        }
        Report(done, false);
    }
    void Finish(int64_t done) { Report(done, true); }

  private:
    void Report(int64_t done, bool force) {
        const int64_t now = TImpl::Now();
        if (!force && now - lastReport_ < kProgressEveryNs)
            return;
        lastReport_ = now;
        const int64_t elapsed = now - start_;
        if (elapsed > 0)
            s_.rate_.store(static_cast<int64_t>(double(done) * 1e9 / double(elapsed)));
        if (s_.callbacks_.OnProgress)
            s_.callbacks_.OnProgress(done, total_, s_.rate_.load());
    }
    TSftpSession& s_;
    int64_t total_;
    int64_t start_;
    int64_t lastReport_ = 0;
};

int64_t TSftpSession::Get(const std::string& remotePath, const std::string& localPath, int64_t listedSize) {
    const std::string cmd = "RETR " + remotePath;
    const int64_t bytes = TSftpSessionRun(*this, *impl_, callbacks_, cmd, false, [&]() -> int64_t {
        auto& impl = *impl_;
        TRemoteFile rf{sftp_open(impl.sftp, remotePath.c_str(), O_RDONLY, 0)};
        if (!rf.f)
            impl.FailSftp("Cannot open " + remotePath);
        const uint32_t readChunk = impl.openSshServer ? kReadChunkOpenSsh : kReadChunkOther;
        std::vector<char> buf(readChunk);
        // The data goes to a temporary file beside the target, renamed over it only when complete.
        std::unique_ptr<TSafeFile> out;
        auto write = [&](size_t n, int64_t offset) {
            if (!out->WriteAt(buf.data(), n, offset))
                impl.Fail(SFTP_ERR_LOCAL_FILE,
                          "Cannot write " + out->TempPath() + ": " + std::strerror(errno));
        };
        auto finish = [&](TPacer& pacer, int64_t bytes) {
            rf.Close();
            pacer.Finish(bytes);
            FinishDownload(std::move(out), callbacks_.OnReceived);
            return bytes;
        };
        // A small file of a size known from a listing: a read of that size and a read just past it go
        // out together, and when the first brings exactly that many bytes and the second the end of
        // the file, the file is complete in one round trip, without asking the server for its size.
        // Otherwise (changed since, a folder, a read refused) nothing is written and no request is
        // left unanswered, and the file comes the usual way below. Both answers are read, in the
        // order asked: libssh 0.10 reads the next packet before it looks among those it has put
        // aside, so no other call may come between.
        if (listedSize >= 0 && listedSize < int64_t(readChunk)) {
            const uint32_t size = uint32_t(listedSize);
            int dataId = -1;
            if (size > 0) {
                sftp_seek64(rf.f, 0);
                dataId = sftp_async_read_begin(rf.f, size);
                if (dataId < 0)
                    impl.FailSftp("Cannot read the size of " + remotePath);
            }
            sftp_seek64(rf.f, size);
            const int endId = sftp_async_read_begin(rf.f, 1);
            const int got = dataId >= 0 ? sftp_async_read(rf.f, buf.data(), size, uint32_t(dataId)) : 0;
            char past = 0;
            const int after = endId >= 0 ? sftp_async_read(rf.f, &past, 1, uint32_t(endId)) : -1;
            if (endId < 0 || impl.killed.load() != 0 || !ssh_is_connected(impl.ssh))
                impl.FailSftp("Cannot read the size of " + remotePath);
            if (got == int(size) && after == 0) {
                impl.Touch();
                out = std::make_unique<TSafeFile>(localPath, SFTP_ERR_LOCAL_FILE);
                TPacer pacer(*this, size);
                if (size > 0) {
                    write(size, 0);
                    pacer.Step(size);
                }
                if (impl.AbortRequested())
                    impl.Fail(SFTP_ERR_ABORTED, "Operation aborted");
                return finish(pacer, size);
            }
        }
        sftp_attributes a = sftp_fstat(rf.f);
        if (!a)
            impl.FailSftp("Cannot read the size of " + remotePath);
        const bool folder = a->type == SSH_FILEXFER_TYPE_DIRECTORY;
        const bool sized = (a->flags & SSH_FILEXFER_ATTR_SIZE) != 0;
        const uint64_t size = sized ? a->size : UINT64_MAX;
        sftp_attributes_free(a);
        if (folder)
            impl.Fail(SFTP_ERR_REMOTE, remotePath + " is a folder");
        impl.Touch();
        out = std::make_unique<TSafeFile>(localPath, SFTP_ERR_LOCAL_FILE);

        struct TReq {
            uint32_t id;
            uint64_t offset;
            uint32_t len;
        };
        std::deque<TReq> queue;
        const size_t readsInFlight = impl.openSshServer ? kReadsInFlightOpenSsh : kReadsInFlightOther;
        uint64_t next = 0;    // offset of the next new request
        uint64_t done = 0;    // bytes written
        uint64_t end = size;  // end of the data: the size, or where the server reported EOF
        auto request = [&](uint64_t off, uint32_t len) {
            sftp_seek64(rf.f, off);  // each request names its own offset; short reads must not shift others
            const int id = sftp_async_read_begin(rf.f, len);
            if (id < 0)
                impl.FailSftp("Cannot read " + remotePath);
            queue.push_back({static_cast<uint32_t>(id), off, len});
        };
        // Waits for every request still out, so that the session stays usable after an abort.
        auto drain = [&] {
            while (!queue.empty() && impl.killed.load() == 0 && ssh_is_connected(impl.ssh)) {
                if (sftp_async_read(rf.f, buf.data(), queue.front().len, queue.front().id) < 0)
                    break;
                queue.pop_front();
            }
            queue.clear();
        };
        TPacer pacer(*this, sized ? static_cast<int64_t>(size) : 0);
        try {
            while (true) {
                while (queue.size() < readsInFlight && next < end) {
                    const uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(readChunk, end - next));
                    request(next, len);
                    next += len;
                }
                if (queue.empty())
                    break;
                const TReq r = queue.front();
                const int n = sftp_async_read(rf.f, buf.data(), r.len, r.id);
                if (n < 0)
                    impl.FailSftp("Cannot read " + remotePath);
                queue.pop_front();
                if (n == 0) {
                    // End of file: expected only for files of unknown size.
                    if (sized)
                        impl.Fail(SFTP_ERR_REMOTE, remotePath + " became shorter during the download");
                    end = std::min(end, r.offset);
                    next = end;
                    continue;
                }
                if (r.offset >= end)
                    continue;
                write(size_t(n), int64_t(r.offset));
                if (uint32_t(n) < r.len)
                    request(r.offset + uint32_t(n), r.len - uint32_t(n));
                done += uint64_t(n);
                pacer.Step(static_cast<int64_t>(done));
                if (impl.AbortRequested())
                    impl.Fail(SFTP_ERR_ABORTED, "Operation aborted");
            }
        } catch (...) {
            drain();
            throw;
        }
        return finish(pacer, static_cast<int64_t>(done));
    });
    if (callbacks_.OnReply)
        callbacks_.OnReply(cmd, 226, "Transfer complete, " + std::to_string(bytes) + " bytes");
    return bytes;
}

int64_t TSftpSession::Put(const std::string& localPath, const std::string& remotePath) {
    const std::string cmd = "STOR " + remotePath;
    const int64_t bytes = TSftpSessionRun(*this, *impl_, callbacks_, cmd, true, [&]() -> int64_t {
        auto& impl = *impl_;
        TLocalFd in{open(localPath.c_str(), O_RDONLY | O_CLOEXEC)};
        struct stat st {};
        if (in.fd < 0 || fstat(in.fd, &st) != 0) {
            impl.Fail(SFTP_ERR_LOCAL_FILE, "Cannot open " + localPath + ": " + std::strerror(errno));
        }
        if (S_ISDIR(st.st_mode))
            impl.Fail(SFTP_ERR_LOCAL_FILE, localPath + " is a folder");

        // Write under a temporary name in the target's folder; a server that does not let us create
        // it gets the target written directly.
        std::string temp =
            RemoteFolderOf(remotePath) + "." + RemoteNameOf(remotePath) + ".part-" + TempSuffix();
        const int flags = O_WRONLY | O_CREAT | O_TRUNC;
        TRemoteFile rf{sftp_open(impl.sftp, temp.c_str(), flags | O_EXCL, 0644)};
        if (!rf.f) {
            if (sftp_get_error(impl.sftp) != SSH_FX_PERMISSION_DENIED)
                impl.FailSftp("Cannot create " + remotePath);
            temp.clear();
            rf.f = sftp_open(impl.sftp, remotePath.c_str(), flags, 0644);
            if (!rf.f)
                impl.FailSftp("Cannot create " + remotePath);
        }
        impl.Touch();
        bool placed = false;
        struct TRemoveTemp {
            TSftpSession::TImpl& impl;
            TRemoteFile& rf;
            const std::string& temp;
            const bool& placed;
            ~TRemoveTemp() {
                if (placed || temp.empty())
                    return;
                rf.Close();
                if (impl.killed.load() == 0 && impl.ssh && ssh_is_connected(impl.ssh)) {
                    sftp_unlink(impl.sftp, temp.c_str());
                }
            }
        } cleanup{impl, rf, temp, placed};

        const size_t chunk = impl.openSshServer ? kWriteChunkOpenSsh : kWriteChunkOther;
        std::vector<char> buf(chunk);
        int64_t done = 0;
        TPacer pacer(*this, static_cast<int64_t>(st.st_size));
        while (true) {
            const ssize_t n = read(in.fd, buf.data(), chunk);
            if (n < 0)
                impl.Fail(SFTP_ERR_LOCAL_FILE, "Cannot read " + localPath + ": " + std::strerror(errno));
            if (n == 0)
                break;
            if (sftp_write(rf.f, buf.data(), size_t(n)) != n)
                impl.FailSftp("Cannot write " + remotePath);
            done += n;
            pacer.Step(done);
            if (impl.AbortRequested())
                impl.Fail(SFTP_ERR_ABORTED, "Operation aborted");
        }
        if (rf.Close() != SSH_OK)
            impl.FailSftp("Cannot write " + remotePath);
        if (!temp.empty()) {
            // Renaming does not replace an existing file here: remove the old one first.
            if (sftp_rename(impl.sftp, temp.c_str(), remotePath.c_str()) != SSH_OK) {
                if (sftp_unlink(impl.sftp, remotePath.c_str()) != SSH_OK &&
                    sftp_get_error(impl.sftp) != SSH_FX_NO_SUCH_FILE) {
                    impl.FailSftp("Cannot replace " + remotePath);
                }
                if (sftp_rename(impl.sftp, temp.c_str(), remotePath.c_str()) != SSH_OK) {
                    impl.FailSftp("Cannot rename the upload to " + remotePath);
                }
            }
        }
        placed = true;
        pacer.Finish(done);
        return done;
    });
    if (callbacks_.OnReply)
        callbacks_.OnReply(cmd, 226, "Transfer complete, " + std::to_string(bytes) + " bytes");
    return bytes;
}

}  // namespace ftpxfer
