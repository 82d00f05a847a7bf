// The configuration cipher's stream format: any bytes deciphered in ECB and CBC mode either give a
// plain stream or fail with "Invalid file format", and enciphering then deciphering gives the bytes
// back. The first 16 bytes of the input are the key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "updater/CfgProc.h"

using namespace ostrevik;

namespace {

using TStreamOp = void (*)(std::istream&, std::ostream&, const uint8_t*, bool);

std::string Run(TStreamOp op, const std::string& input, const uint8_t key[16], bool encrypt) {
    std::istringstream in(input, std::ios::in | std::ios::binary);
    std::ostringstream out(std::ios::out | std::ios::binary);
    op(in, out, key, encrypt);
    return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16)
        return 0;
    const uint8_t* key = data;
    const std::string body(reinterpret_cast<const char*>(data) + 16, size - 16);
    for (TStreamOp op : {&EncipherStreamECB, &EncipherStreamCBC}) {
        try {
            Run(op, body, key, false);
        } catch (const ECipherException&) {
            // "Invalid file format": the damage is reported.
        }
        if (Run(op, Run(op, body, key, true), key, false) != body)
            std::abort();
    }
    return 0;
}
