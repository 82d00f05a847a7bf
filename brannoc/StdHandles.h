// The engine's contract with its parent on the standard handles: each text goes out as exactly its
// bytes, no line end added. A missing or closed handle loses the text silently.
#pragma once

#include <string>

namespace brannoc {

// Writes all of `text` to `fd`, however long, retrying short writes; errors are ignored.
void WriteHandle(int fd, const std::string& text);

void WriteStdErr(const std::string& text);
void WriteStdOut(const std::string& text);

}  // namespace brannoc
