// The FTP/FTPS session's commands and transfers: folders, listings, deletes, raw commands, and the
// downloads and uploads, each one libcurl operation run by the session's transfer loop.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ftpxfer/CurlFtpOp.h"
#include "ftpxfer/CurlFtpSession.h"
#include "ftpxfer/CurlFtpSetup.h"
#include "ftpxfer/Endpoint.h"
#include "ftpxfer/FtpXfer.h"
#include "ftpxfer/FtpXferErrors.h"
#include "ftpxfer/SafeFile.h"

namespace ftpxfer {

void TFtpSession::ChangeFolder(const std::string& folder) {
    Quote("CWD " + folder, true);
}

void TFtpSession::List(bool namesOnly, const std::function<void(const char*, size_t)>& sink) {
    Listing(namesOnly ? "NLST" : "LIST", "", sink);
}

std::vector<TListEntry> TFtpSession::ReadFolder(const std::string& folder) {
    std::string text;
    Listing("LIST", folder, [&](const char* data, size_t size) { text.append(data, size); });
    return EntriesOfListing(text);
}

void TFtpSession::Delete(const std::string& remote) {
    Quote("DELE " + remote, true);
}

void TFtpSession::Command(const std::string& line) {
    if (OpensDataTransfer(line)) {
        // libcurl would not read the data connection such a verb opens, nor the replies that follow
        // it: every later operation would be out of step with the server.
        throw EFtpXferError(ERR_NOT_SUPPORTED,
                            "Raw command refused: " + line.substr(0, line.find(' ')) +
                                " opens a data transfer or changes the session; use the component's "
                                "listing and transfer operations");
    }
    Quote(line, false);  // the reply, whatever it says, arrives through OnReply
}

void TFtpSession::Listing(const std::string& verb, const std::string& folder,
                          const std::function<void(const char*, size_t)>& sink) {
    RefuseActiveTls(settings_);
    RefuseLineBreaks("A remote path", folder, ERR_ARGUMENT);
    TOp op;
    op.what = verb;
    op.sink = sink;
    Begin(op);
    curl_easy_setopt(easy_, CURLOPT_URL, Url(folder, true).c_str());
    if (verb == "NLST")
        curl_easy_setopt(easy_, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &op);
    curl_easy_setopt(
        easy_, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* p) -> size_t {
            auto* o = static_cast<TOp*>(p);
            o->sink(data, n);
            return n;
        });
    Perform(op);
}

int64_t TFtpSession::Get(const std::string& remote, const std::string& localNative) {
    RefuseActiveTls(settings_);
    RefuseLineBreaks("A remote path", remote, ERR_ARGUMENT);
    TOp op;
    op.what = "RETR " + remote;
    CheckControlConnection(op.what);
    op.target = std::make_unique<TSafeFile>(localNative, ERR_LOCAL_FILE);
    Prepare(op);
    curl_easy_setopt(easy_, CURLOPT_URL, Url(remote, false).c_str());
    if (settings_.TransferMode == 1)
        curl_easy_setopt(easy_, CURLOPT_TRANSFERTEXT, 1L);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &op);
    curl_easy_setopt(
        easy_, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* p) -> size_t {
            auto* o = static_cast<TOp*>(p);
            if (o->MustPause())
                return CURL_WRITEFUNC_PAUSE;
            if (!o->target->Write(data, n)) {
                o->forcedCode = ERR_LOCAL_FILE;
                o->forcedText = std::string("Cannot write the local file: ") + std::strerror(errno);
                return 0;
            }
            o->bytes += static_cast<int64_t>(n);
            return n;
        });
    Perform(op);
    FinishDownload(std::move(op.target), callbacks_.OnReceived);
    return op.bytes;
}

int64_t TFtpSession::Put(const std::string& localNative, const std::string& remote) {
    RefuseActiveTls(settings_);
    RefuseLineBreaks("A remote path", remote, ERR_ARGUMENT);
    TOp op;
    op.what = "STOR " + remote;
    CheckControlConnection(op.what);
    op.file = std::fopen(localNative.c_str(), "rb");
    struct stat st {};
    if (!op.file || ::fstat(::fileno(op.file), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw EFtpXferError(ERR_LOCAL_FILE, "Cannot read " + localNative);
    }
    std::setvbuf(op.file, nullptr, _IOFBF, 1 << 20);
    Prepare(op);
    curl_easy_setopt(easy_, CURLOPT_URL, Url(remote, false).c_str());
    curl_easy_setopt(easy_, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
    if (settings_.TransferMode == 1)
        curl_easy_setopt(easy_, CURLOPT_TRANSFERTEXT, 1L);
    curl_easy_setopt(easy_, CURLOPT_READDATA, &op);
    curl_easy_setopt(
        easy_, CURLOPT_READFUNCTION, +[](char* data, size_t, size_t n, void* p) -> size_t {
            auto* o = static_cast<TOp*>(p);
            if (o->MustPause())
                return CURL_READFUNC_PAUSE;
            const size_t got = std::fread(data, 1, n, o->file);
            if (got == 0 && std::ferror(o->file))
                return CURL_READFUNC_ABORT;
            o->bytes += static_cast<int64_t>(got);
            return got;
        });
    Perform(op);
    return op.bytes;
}

int16_t TFtpSession::Quote(const std::string& line, bool mustSucceed) {
    // One command per call: a line end inside would smuggle a second command onto the connection.
    RefuseLineBreaks("A command", line, ERR_ARGUMENT);
    TOp op;
    op.what = MaskCommand(line);
    Begin(op);
    curl_easy_setopt(easy_, CURLOPT_URL, Url("", true).c_str());
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    // "*": a refusing reply does not make libcurl drop the connection; the code is looked at here.
    const std::string quoted = "*" + line;
    curl_slist* list = curl_slist_append(nullptr, quoted.c_str());
    curl_easy_setopt(easy_, CURLOPT_POSTQUOTE, list);
    lastCode_ = 0;
    try {
        Perform(op);
    } catch (...) {
        curl_slist_free_all(list);
        throw;
    }
    curl_slist_free_all(list);
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    if (mustSucceed && code >= 400) {
        throw EFtpXferError(code == 550 ? ERR_NO_SUCH_FILE : ERR_REMOTE, op.what + ": " + lastReply_);
    }
    return static_cast<int16_t>(code);
}

}  // namespace ftpxfer
