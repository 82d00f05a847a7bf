#include "brannoc/StdHandles.h"

#include <unistd.h>

#include <cerrno>

namespace brannoc {

void WriteHandle(int fd, const std::string& text) {
    // Longer texts than the parent's 2,047-byte buffer are written whole, in as many writes as the
    // pipe needs; nothing is cut and nothing overruns.
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

void WriteStdErr(const std::string& text) {
    WriteHandle(STDERR_FILENO, text);
}

void WriteStdOut(const std::string& text) {
    WriteHandle(STDOUT_FILENO, text);
}

}  // namespace brannoc
