// The .reg reader: any file text as the root's file, its keys opened and their values read. The
// input's first line names the key and the value to read, so the fuzzer can reach what it wrote.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/Registry.h"

using namespace platform;

namespace {

void UsePrivateFolder() {
    static const bool done = [] {
        char dir[] = "/tmp/fuzz_registry_XXXXXX";
        if (!::mkdtemp(dir) || ::setenv("BRANNOC_REGISTRY_DIR", dir, 1) != 0)
            std::abort();
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UsePrivateFolder();
    std::string text(reinterpret_cast<const char*>(data), size);
    const size_t lf = text.find('\n');
    const std::string first = lf == std::string::npos ? text : text.substr(0, lf);
    const size_t bar = first.find('|');
    const std::string key = first.substr(0, bar);
    const std::string name = bar == std::string::npos ? "" : first.substr(bar + 1);
    {
        std::ofstream file(RegistryFileName(RegistryRoot::HKEY_CURRENT_USER),
                           std::ios::binary | std::ios::trunc);
        file << text;
    }
    TRegistry reg(RegistryRoot::HKEY_CURRENT_USER);
    if (reg.OpenKey(key, false) && reg.ValueExists(name)) {
        try {
            reg.ReadString(name);
        } catch (const ERegistryException&) {
            // "Invalid data type for '<name>'"
        }
    }
    return 0;
}
