// The parameter block on standard input: read from a pipe as the program reads it, cut into lines and
// parsed into the run's settings. A password's value must never reach the debug log.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "brannoc/ParamLines.h"
#include "brannoc/ParamParser.h"
#include "engine/Secrets.h"

using namespace brannoc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4 * kParamBlockSize)
        return 0;  // a pipe holds it all without blocking the writer
    // The password lines stand first in the block (read and logged) and are added again at its end
    // (parsed first).
    const std::string secret = "\x7f\x01pw";
    std::string passwords;
    for (const TOptionEntry& e : OptionTable())
        if (IsSecretParam(std::string(e.Option) + "x"))
            passwords += e.Option + secret + "\r";
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string block = passwords + input;
    int fds[2];
    if (::pipe(fds) != 0 || ::write(fds[1], block.data(), block.size()) != static_cast<ssize_t>(block.size()))
        std::abort();
    ::close(fds[1]);
    std::string log;
    const TDebugLogFn debugLog = [&log](const std::string& text) { log += text + "\n"; };
    TStringListRef lines = ReadParamsFromStdIn(fds[0], std::chrono::milliseconds(100), debugLog);
    ::close(fds[0]);
    if (!lines)
        std::abort();
    for (const TOptionEntry& e : OptionTable())
        if (IsSecretParam(std::string(e.Option) + "x"))
            lines->push_back(e.Option + secret);
    TTransmitInfo info;
    try {
        ParseParamList(info, lines, debugLog);
    } catch (const EConvertError&) {
        // A Boolean option with a value that is no Boolean text: the run's reported error.
    }
    // The log may show an input line with an option name cut out of it, which can join two pieces of
    // the input into the secret; only an input without the secret's first byte proves a leak.
    if (input.find(secret[0]) == std::string::npos && log.find(secret) != std::string::npos)
        std::abort();
    return 0;
}
