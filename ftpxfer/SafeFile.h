// The one way the component writes a downloaded file: into a temporary file beside the target
// ("<target>.part-<random>", same file system), then fsync and rename over the target. A download that
// fails or is aborted leaves an earlier file of that name untouched and no temporary file; after a
// power cut the target is the old file or the whole new one, never a part (the data is on disk before
// the name points at it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ftpxfer {

// Eight random letters and digits for temporary names ("<name>.part-<suffix>").
std::string TempSuffix();

class TSafeFile {
  public:
    // Creates the temporary file; throws EFtpXferError(errorCode, ...) when it cannot.
    TSafeFile(const std::string& target, int32_t errorCode);
    ~TSafeFile();  // removes the temporary file unless Commit() succeeded
    TSafeFile(const TSafeFile&) = delete;
    TSafeFile& operator=(const TSafeFile&) = delete;

    // Appends `size` bytes; false (errno set) when the file cannot take them.
    bool Write(const char* data, size_t size);
    // Writes at `offset` (for out-of-order arrivals); false (errno set) on failure.
    bool WriteAt(const char* data, size_t size, int64_t offset);
    // Makes the file durable and puts it in place; throws on failure (the target stays as it was).
    void Commit() {
        Sync();
        Publish();
    }
    // The two halves of Commit(), for a committer that syncs on another thread: Sync() makes the
    // data durable and closes the file, Publish() (only after Sync() succeeded) renames it over the
    // target. Each throws on failure; the destructor then removes the temporary file.
    void Sync();
    void Publish();
    const std::string& TempPath() const { return temp_; }

  private:
    // How much written data may wait before its writing to the disk is started.
    static constexpr int64_t kWritebackChunk = 8 << 20;
    void StartWriteback(int64_t written);
    [[noreturn]] void Fail(const std::string& what) const;
    std::string target_;
    std::string temp_;
    int32_t errorCode_;
    int fd_ = -1;
    int64_t end_ = 0;            // where Write() appends
    int64_t high_ = 0;           // the end of the furthest write
    int64_t writebackFrom_ = 0;  // where the next started writeback begins
    bool synced_ = false;
    bool committed_ = false;
};

// Takes a whole downloaded file that is not yet durable nor in place (a committer); empty: the
// session commits the file itself before its Get returns.
using TFileReceiver = std::function<void(std::unique_ptr<TSafeFile>)>;

// How a session ends a download whose data is complete: hands the file to `receiver`, or commits it
// at once when there is none.
void FinishDownload(std::unique_ptr<TSafeFile> file, const TFileReceiver& receiver);

}  // namespace ftpxfer
