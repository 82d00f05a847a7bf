// The component's operations on files and folders, the same for every protocol: each step goes to
// the object's session (ISession).
//
// Event sequence of an operation: OnStateChange; for each protocol command the component chooses
// (CWD, LIST/NLST, RETR, STOR, DELE, raw lines) OnPreTranslateCommand, whose rewrite is used, and
// OnDone when that command has finished (a download: once its file is durable and in place, which may
// come after the next item has begun); every command actually sent and every reply line reach
// OnFTPReply (libcurl's own TYPE, EPSV, SIZE ... included). Multi-file operations add OnLoopItem and
// OnLoopError per item and report a failed item through OnLoopError only. Everything is delivered
// before the call returns or throws.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "ftpxfer/Endpoint.h"
#include "ftpxfer/FtpXferErrors.h"
#include "ftpxfer/FtpXferObject.h"
#include "ftpxfer/SftpSession.h"
#include "platform/Paths.h"
#include "platform/StrConv.h"

namespace ftpxfer {

namespace {

// The argument of `line` when it still begins with `verb`; otherwise `fallback` (a handler may
// change the argument, not the kind of command).
std::string ArgumentOf(const std::string& line, const std::string& verb, const std::string& fallback) {
    if (line.size() > verb.size() && line.compare(0, verb.size() + 1, verb + " ") == 0) {
        return line.substr(verb.size() + 1);
    }
    return fallback;
}

std::string RemoteBaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinRemote(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// A bare name the item handler gave stays in the operation's remote folder.
void InFolder(const std::string& folder, std::string& remoteFile) {
    if (remoteFile.find('/') == std::string::npos)
        remoteFile = JoinRemote(folder, remoteFile);
}

// Joins in the spelling of the folder: "\" for Windows-spelled folders, "/" otherwise.
std::string JoinLocal(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return platform::IncludeTrailingPathDelimiter(folder) + name;
}

// A name fit to appear in an event text: control characters shown escaped.
std::string Printable(const std::string& name) {
    return platform::EscapeControls(name);
}

// Downloads whose data is in but not yet on disk, before the next transfer waits for the disk: each
// holds an open file until its sync.
constexpr size_t kUnsyncedDownloads = 32;

bool Fatal(int32_t code) {
    return code == ERR_ABORTED || code == ERR_TIMEOUT || code == ERR_NOT_CONNECTED ||
           code == ERR_CONNECTION_LOST || code == SFTP_ERR_ABORTED || code == SFTP_ERR_TIMEOUT;
}

}  // namespace

std::vector<TListEntry> EntriesOfListing(const std::string& text) {
    std::vector<TListEntry> entries;
    for (const std::string& line : ListingLines(text)) {
        TListEntry e;
        if (ParseListLine(line, e) && e.Name != "." && e.Name != "..")
            entries.push_back(e);
    }
    return entries;
}

bool TFtpXfer::TryItem(const std::string& local, const std::string& remote, int32_t type,
                       const std::function<void()>& transfer) {
    try {
        transfer();
        return true;
    } catch (const EFtpXferError& e) {
        if (Fatal(e.Code))
            throw;
        if (connected_ && session_ && !session_->Alive())
            throw;  // the connection is gone: no later item could succeed
        ItemFailed(local, remote, type, e.Code, e.what());
        return false;
    }
}

void TFtpXfer::Summary(const std::string& what, int64_t bytes, int64_t rate) {
    lastRate_ = rate;
    trace_.Line("*", what + ": " + std::to_string(bytes) + " bytes, " + std::to_string(lastRate_.load()) +
                         " bytes/s");
}

// ---- single steps ----

std::string TFtpXfer::ChangeFolder(const std::string& folder) {
    RefuseLineBreaks("A remote path", folder, ERR_ARGUMENT);  // before any handler sees it
    const std::string line = PreTranslate("CWD " + folder);
    const std::string target = ArgumentOf(line, "CWD", folder);
    CheckAbort();
    session_->ChangeFolder(target);
    FireDone(0, "");
    return target;
}

void TFtpXfer::Listing(bool namesOnly) {
    RequireConnection();
    const std::string folder = RemotePath();
    std::string listFolder;
    if (!folder.empty())
        listFolder = ChangeFolder(folder);
    const std::string verb = namesOnly ? "NLST" : "LIST";
    PreTranslate(verb);  // announced; the listing itself stays LIST or NLST, the session's own
    CheckAbort();
    TLineSplitter splitter;
    // A name list is what callers build paths from: names that could reach outside a folder, split
    // a line or not be stored under their own name never get there; each is reported as a refused
    // item (the answer does not stop the listing).
    auto leaveOut = [this](const std::string& name) {
        const std::string text = "Unsafe file name refused: " + Printable(name);
        trace_.Line("*", text);
        if (events_.OnLoopError) {
            int32_t code = ERR_UNSAFE_NAME;
            InOut([&] { events_.OnLoopError("", Printable(name), ITEM_FILE, code, text); });
        }
    };
    // Pieces of the listing reach OnListItems as whole lines, each ended by CR LF.
    auto emit = [this, namesOnly, &leaveOut, &splitter](const char* data, size_t size) {
        std::string out;
        splitter.Feed(std::string_view(data, size), [&](std::string_view line) {
            if (namesOnly && UnsafeRemoteName(std::string(line))) {
                leaveOut(std::string(line));
                return;
            }
            out.append(line);
            out += "\r\n";
        });
        if (!out.empty() && events_.OnListItems)
            Post([handler = events_.OnListItems, out = std::move(out)] { handler(out); });
    };
    session_->List(namesOnly, emit);
    const std::string rest = splitter.TakeRest();
    if (!rest.empty()) {
        const std::string last = rest + "\r\n";
        emit(last.data(), last.size());
    }
    FireDone(0, "");
}

std::vector<TListEntry> TFtpXfer::ReadFolder(const std::string& folder) {
    return session_->ReadFolder(folder);
}

void TFtpXfer::DownloadOne(const std::string& local, const std::string& remote, int32_t type, bool loop) {
    RefuseLineBreaks("A remote path", remote, ERR_ARGUMENT);  // before any handler sees it
    const std::string line = PreTranslate("RETR " + remote);
    const std::string source = ArgumentOf(line, "RETR", remote);
    std::string native = platform::NativePath(local, &localNames_);
    struct stat st {};
    if (::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        native += "/" + RemoteBaseName(source);
    CheckAbort();
    SetState(STATE_DOWNLOADING);
    trace_.Line("*", "Download " + source + " -> " + native);
    received_.reset();
    int64_t bytes = 0;
    try {
        bytes = session_->Get(source, native);
    } catch (...) {
        received_.reset();
        throw;
    }
    TPendingDownload item{local, remote, source, type, bytes, session_->TransferRate(), loop};
    if (!received_) {  // the session committed the file itself
        Summary("Downloaded " + source, bytes, item.rate);
        FireDone(0, "");
        return;
    }
    committer_.Submit(std::move(received_));
    pending_.push_back(std::move(item));
}

int TFtpXfer::SettleDownloads(size_t keep, size_t unsynced, const std::function<void()>* placed) {
    int count = 0;
    std::exception_ptr failure;  // the first; every outcome collected is reported all the same
    for (TCommitOutcome& outcome : committer_.Complete(keep, unsynced, placed != nullptr)) {
        const TPendingDownload item = std::move(pending_.front());
        pending_.pop_front();
        try {
            if (outcome.Code == 0) {
                Summary("Downloaded " + item.source, item.bytes, item.rate);
                FireDone(0, "");
                ++count;
                if (placed != nullptr) {
                    Pump();
                    (*placed)();
                }
            } else if (item.loop) {
                ItemFailed(item.local, item.remote, item.type, outcome.Code, outcome.Text);
            } else {
                throw EFtpXferError(outcome.Code, outcome.Text);
            }
        } catch (const EFtpXferError&) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    return count;
}

int TFtpXfer::SettleAllDownloads(const std::function<void()>* placed) {
    const int count = SettleDownloads(0, 0, placed);
    if (!pending_.empty())
        CheckAbort();  // only an abort ends that wait early
    return count;
}

void TFtpXfer::EndDownloads() {
    received_.reset();
    if (batch_)
        return;
    if (!pending_.empty() && !abort_) {
        try {
            SettleAllDownloads();
        } catch (const EFtpXferError&) {
            // Each failed file has been reported; the operation's own error is the one thrown.
        }
    }
    DropDownloads();
}

void TFtpXfer::DropDownloads() {
    if (!pending_.empty()) {
        trace_.Line("*", "Dropped: " + std::to_string(pending_.size()) + " received files");
        committer_.Discard();
        pending_.clear();
    }
}

bool TFtpXfer::BeginGetBatch() {
    if (busy_)
        throw EFtpXferError(ERR_BUSY, FtpXferErrorText(ERR_BUSY));
    batch_ = true;
    return true;
}

void TFtpXfer::SettleGetBatch(bool all, const std::function<void()>& placed) {
    if (!batch_)
        return;
    if (busy_.exchange(true))
        throw EFtpXferError(ERR_BUSY, FtpXferErrorText(ERR_BUSY));
    abort_ = false;  // as at the start of every operation: an earlier abort ended its own call
    try {
        if (all) {
            SettleAllDownloads(&placed);
        } else {
            // Only when too many wait for the disk does the next transfer wait too.
            SettleDownloads(0, kUnsyncedDownloads, &placed);
        }
    } catch (const EFtpXferError& e) {
        trace_.Line("*", "Error " + std::to_string(e.Code) + ": " + e.what());
        FireDone(e.Code, e.what());
        DropDownloads();  // nothing after the failed file reaches its place
        Pump();
        busy_ = false;
        throw;
    } catch (...) {
        DropDownloads();
        busy_ = false;
        throw;
    }
    Pump();
    busy_ = false;
}

void TFtpXfer::EndGetBatch() {
    batch_ = false;
    if (!busy_)
        DropDownloads();
}

int64_t TFtpXfer::UploadOne(const std::string& local, const std::string& remote) {
    RefuseLineBreaks("A remote path", remote, ERR_ARGUMENT);  // before any handler sees it
    const std::string line = PreTranslate("STOR " + remote);
    const std::string target = ArgumentOf(line, "STOR", remote);
    const std::string native = platform::NativePath(local, &localNames_);
    CheckAbort();
    SetState(STATE_UPLOADING);
    trace_.Line("*", "Upload " + native + " -> " + target);
    const int64_t bytes = session_->Put(native, target);
    Summary("Uploaded " + target, bytes, session_->TransferRate());
    FireDone(0, "");
    return bytes;
}

void TFtpXfer::DeleteOne(const std::string& remote) {
    RefuseLineBreaks("A remote path", remote, ERR_ARGUMENT);  // before any handler sees it
    const std::string line = PreTranslate("DELE " + remote);
    const std::string target = ArgumentOf(line, "DELE", remote);
    CheckAbort();
    SetState(STATE_DELETING);
    session_->Delete(target);
    FireDone(0, "");
}

// ---- operations ----

namespace {
// Runs `step`; a failure is also reported through OnDone before it is thrown on.
template <class F>
void WithDone(TFtpXfer& self, const std::function<void(int32_t, const std::string&)>& done, F step) {
    (void)self;
    try {
        step();
    } catch (const EFtpXferError& e) {
        done(e.Code, e.what());
        throw;
    }
}
}  // namespace

void TFtpXfer::GetFile() {
    GetFile(LocalPath(), RemotePath());
}

void TFtpXfer::GetFile(const std::string& local, const std::string& remote) {
    Run(STATE_DOWNLOADING, [&] {
        RequireConnection();
        WithDone(
            *this, [this](int32_t c, const std::string& t) { FireDone(c, t); },
            [&] {
                DownloadOne(local, remote, ITEM_FILE, false);
                // In a batch the file is put in place by SettleGetBatch, its sync overlapping what
                // the caller does next.
                if (!batch_)
                    SettleAllDownloads();
            });
    });
}

void TFtpXfer::PutFile(const std::string& local) {
    PutFile(local, "");
}

void TFtpXfer::PutFile(const std::string& local, const std::string& remote) {
    Run(STATE_UPLOADING, [&] {
        RequireConnection();
        std::string target = remote;
        const std::string name = platform::ExtractFileName(local);
        if (target.empty()) {
            target = JoinRemote(RemotePath(), name);
        } else if (target.back() == '/') {
            target += name;
        }
        WithDone(
            *this, [this](int32_t c, const std::string& t) { FireDone(c, t); },
            [&] { UploadOne(local, target); });
    });
}

void TFtpXfer::DeleteFile(const std::string& remote) {
    Run(STATE_DELETING, [&] {
        RequireConnection();
        WithDone(
            *this, [this](int32_t c, const std::string& t) { FireDone(c, t); }, [&] { DeleteOne(remote); });
    });
}

void TFtpXfer::ListDir() {
    Run(STATE_LISTING, [&] {
        WithDone(
            *this, [this](int32_t c, const std::string& t) { FireDone(c, t); }, [&] { Listing(false); });
    });
}

void TFtpXfer::ListNames() {
    Run(STATE_LISTING, [&] {
        WithDone(
            *this, [this](int32_t c, const std::string& t) { FireDone(c, t); }, [&] { Listing(true); });
    });
}

void TFtpXfer::SendCommand(const std::string& text) {
    Run(STATE_COMMAND, [&] {
        RequireConnection();
        std::string line = text;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        RefuseLineBreaks("A command", line, ERR_ARGUMENT);
        line = PreTranslate(line);
        if (line.empty() || line.find_first_of("\r\n") != std::string::npos) {
            throw EFtpXferError(ERR_ARGUMENT, "A raw command must be one line");
        }
        CheckAbort();
        session_->Command(line);  // the reply, whatever it says, arrives through OnFTPReply
    });
}

void TFtpXfer::ForEachRemoteItem(const std::string& remote, const std::string* local,
                                 const std::function<void(const std::string&, std::string&, int32_t)>& item) {
    for (const TListEntry& entry : ReadFolder(remote)) {
        CheckAbort();
        if (entry.Type == 0)
            continue;  // devices, pipes: never transferred
        if (UnsafeRemoteName(entry.Name)) {
            // Never written, never sent: the name could reach outside the target folder or smuggle a
            // second command onto the control connection.
            ItemFailed("", Printable(entry.Name), entry.Type, ERR_UNSAFE_NAME,
                       "Unsafe file name refused: " + Printable(entry.Name));
            continue;
        }
        std::string localFile = local ? JoinLocal(*local, entry.Name) : std::string();
        std::string remoteFile = JoinRemote(remote, entry.Name);
        if (LoopItem(localFile, remoteFile, entry.Type))
            item(localFile, remoteFile, entry.Type);
    }
}

void TFtpXfer::GetFiles(const std::string& local) {
    GetFiles(local, RemotePath(), 0);
}

void TFtpXfer::GetFiles(const std::string& local, const std::string& remote, int32_t) {
    Run(STATE_DOWNLOADING, [&] {
        RequireConnection();
        if (!platform::ForceDirectories(local)) {
            throw EFtpXferError(ERR_LOCAL_FILE, "Cannot create the folder " + platform::NativePath(local));
        }
        int count = 0;
        ForEachRemoteItem(
            remote, &local, [&](const std::string& localFile, std::string& remoteFile, int32_t type) {
                if (type == ITEM_FOLDER) {
                    ItemFailed(localFile, remoteFile, type, ERR_NOT_SUPPORTED,
                               "Folders are not downloaded: " + remoteFile);
                    return;
                }
                InFolder(remote, remoteFile);
                TryItem(localFile, remoteFile, type, [&] { DownloadOne(localFile, remoteFile, type, true); });
                // The newest file stays queued at least until the next one is through: its sync overlaps
                // that transfer. At most kUnsyncedDownloads wait for the disk before the transfers do.
                count += SettleDownloads(1, kUnsyncedDownloads);
            });
        count += SettleAllDownloads();
        if (count == 0)
            throw EFtpXferError(ERR_NO_FILES, "No files downloaded from " + remote);
    });
}

void TFtpXfer::PutFiles(const std::string& local) {
    PutFiles(local, RemotePath());
}

void TFtpXfer::PutFiles(const std::string& local, const std::string& remote) {
    Run(STATE_UPLOADING, [&] {
        RequireConnection();
        const std::string native = platform::NativePath(local, &localNames_);
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(native.c_str())) {
            while (const dirent* d = ::readdir(dir)) {
                const std::string name = d->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            ::closedir(dir);
        } else {
            throw EFtpXferError(ERR_LOCAL_FILE, "Cannot read the folder " + native);
        }
        std::sort(names.begin(), names.end());
        int count = 0;
        for (const std::string& name : names) {
            CheckAbort();
            struct stat st {};
            if (::stat((native + "/" + name).c_str(), &st) != 0)
                continue;
            const int32_t type = S_ISDIR(st.st_mode) ? ITEM_FOLDER : S_ISREG(st.st_mode) ? ITEM_FILE : 0;
            if (type == 0)
                continue;
            std::string localFile = JoinLocal(local, name);
            std::string remoteFile = JoinRemote(remote, name);
            if (!LoopItem(localFile, remoteFile, type))
                continue;
            if (type == ITEM_FOLDER) {
                ItemFailed(localFile, remoteFile, type, ERR_NOT_SUPPORTED,
                           "Folders are not uploaded: " + localFile);
                continue;
            }
            InFolder(remote, remoteFile);
            if (TryItem(localFile, remoteFile, type, [&] { UploadOne(localFile, remoteFile); }))
                ++count;
        }
        if (count == 0)
            throw EFtpXferError(ERR_NO_FILES, "No files uploaded from " + local);
    });
}

void TFtpXfer::DeleteFiles(const std::string& remote, int32_t) {
    Run(STATE_DELETING, [&] {
        RequireConnection();
        int count = 0;
        ForEachRemoteItem(remote, nullptr,
                          [&](const std::string& localFile, std::string& remoteFile, int32_t type) {
                              if (type == ITEM_FOLDER)
                                  return;  // folders are left in place
                              InFolder(remote, remoteFile);
                              if (TryItem(localFile, remoteFile, type, [&] { DeleteOne(remoteFile); }))
                                  ++count;
                          });
        if (count == 0)
            throw EFtpXferError(ERR_NO_FILES, "No files deleted in " + remote);
    });
}

}  // namespace ftpxfer
