// The parameter block on standard input: read from a pipe as the program reads it, cut into lines and
// parsed into the run's settings. A password's value must never reach the debug log.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "window/ParamLines.h"
#include "window/ParamParser.h"

using namespace brannoc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4 * kParamBlockSize)
        return 0;  // a pipe holds it all without blocking the writer
    int fds[2];
    if (::pipe(fds) != 0)
        std::abort();
    if (size > 0 && ::write(fds[1], data, size) != static_cast<ssize_t>(size))
        std::abort();
    ::close(fds[1]);
    const std::string secret = "\x7f\x01pw";  // the value of a password line added below
    std::string log;
    const TDebugLogFn debugLog = [&log](const std::string& text) { log += text + "\n"; };
    TStringListRef lines = ReadParamsFromStdIn(fds[0], std::chrono::milliseconds(100), debugLog);
    ::close(fds[0]);
    if (lines)
        lines->push_back("-smtppass=" + secret);
    TTransmitInfo info;
    try {
        ParseParamList(info, lines, debugLog);
    } catch (const EConvertError&) {
        // A Boolean option with a value that is no Boolean text: the run's reported error.
    }
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (input.find(secret) == std::string::npos && log.find(secret) != std::string::npos)
        std::abort();
    return 0;
}
