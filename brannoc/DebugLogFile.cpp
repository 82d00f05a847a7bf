/*
 * Opens, appends to and closes the debug log through one owned FILE handle. Close releases the
 * handle before fclose, so a failed close raises EInOutError and the deleter cannot close the same
 * handle a second time.
 */
#include "brannoc/DebugLogFile.h"

#include "platform/Paths.h"

namespace brannoc {

bool TDebugLogFile::Open(const std::string& path) {
    file_.reset(platform::FOpenOwnerOnly(path, false));
    return IsOpen();
}

void TDebugLogFile::WriteLine(const std::string& text) {
    if (!file_)
        return;
    std::string line = text + "\r\n";
    if (std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size() || std::fflush(file_.get()) != 0)
        throw EInOutError("I/O error writing the debug log");
}

void TDebugLogFile::Close() {
    if (!file_)
        return;
    std::FILE* f = file_.release();
    if (std::fclose(f) != 0)
        throw EInOutError("I/O error closing the debug log");
}

}  // namespace brannoc
