// Base64 and the script cipher: stored lines of a loaded script are deciphered whatever they hold,
// and enciphering plain lines then deciphering them gives the lines back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cipher/Base64Codec.h"
#include "cipher/ScriptCipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The raw decoder writes at most (Size div 4) * 3 bytes: a buffer of exactly that size.
    std::vector<uint8_t> out(size / 4 * 3);
    if (cipher::Base64Decode(data, out.data(), static_cast<uint32_t>(size)) > size / 4 * 3)
        std::abort();
    if (cipher::Base64DecodeStr(cipher::Base64EncodeStr(text)) != text)
        std::abort();

    std::vector<std::string> lines;
    for (size_t at = 0; at <= text.size();) {
        const size_t lf = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, lf - at));
        at = lf + 1;
    }
    std::vector<std::string> stored = lines;
    cipher::DecryptStrings(stored);
    if (stored.size() != lines.size())
        std::abort();
    stored = cipher::EncryptStrings(lines);
    cipher::DecryptStrings(stored);
    if (stored != lines)
        std::abort();
    return 0;
}
