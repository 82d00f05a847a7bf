#include "ftpxfer/SafeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "ftpxfer/FtpXfer.h"
#include "platform/Paths.h"

namespace ftpxfer {

std::string TempSuffix() {
    static thread_local std::mt19937_64 gen(std::random_device{}());
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < 8; ++i)
        s += digits[gen() % 36];
    return s;
}

TSafeFile::TSafeFile(const std::string& target, int32_t errorCode) : target_(target), errorCode_(errorCode) {
    for (int tries = 0; fd_ < 0 && tries < 10; ++tries) {
        temp_ = platform::PartFileStem(target, 8) + TempSuffix();
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        temp_.clear();
        Fail("Cannot create a file beside " + target_);
    }
}

TSafeFile::~TSafeFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !temp_.empty())
        ::unlink(temp_.c_str());
}

void TSafeFile::Fail(const std::string& what) const {
    throw EFtpXferError(errorCode_, what + ": " + std::strerror(errno));
}

bool TSafeFile::Write(const char* data, size_t size) {
    if (!WriteAt(data, size, end_))
        return false;
    end_ += static_cast<int64_t>(size);
    return true;
}

bool TSafeFile::WriteAt(const char* data, size_t size, int64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    StartWriteback(offset);
    return true;
}

// The data goes to the disk while the transfer goes on, so the fsync at the end finds little left to
// write: a large download costs about what the slower of network and disk takes, not the two in a
// row, and the page cache does not fill with this file's dirty pages first. Only starts the writing;
// an error here is reported by the fsync, which stays the one proof that the data is on disk.
void TSafeFile::StartWriteback(int64_t written) {
    high_ = std::max(high_, written);
    if (high_ - writebackFrom_ < kWritebackChunk)
        return;
    ::sync_file_range(fd_, static_cast<off_t>(writebackFrom_), static_cast<off_t>(high_ - writebackFrom_),
                      SYNC_FILE_RANGE_WRITE);
    writebackFrom_ = high_;
}

void TSafeFile::Sync() {
    const int fd = fd_;
    fd_ = -1;
    if (::fsync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        Fail("Cannot write " + temp_);
    }
    if (::close(fd) != 0)
        Fail("Cannot write " + temp_);
    synced_ = true;
}

void TSafeFile::Publish() {
    if (!synced_) {
        errno = EIO;
        Fail("Cannot write " + temp_);
    }
    if (std::rename(temp_.c_str(), target_.c_str()) != 0)
        Fail("Cannot replace " + target_);
    committed_ = true;
}

void FinishDownload(std::unique_ptr<TSafeFile> file, const TFileReceiver& receiver) {
    if (receiver)
        receiver(std::move(file));
    else
        file->Commit();
}

}  // namespace ftpxfer
