// The .reg reader and writer: any file text as the root's file, one of its values read, and read
// again after the root has been saved. The input's first line names the key and the value
// ("key|name"), so the fuzzer can reach what the rest of it holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/Registry.h"
#include "tests/fuzz/FuzzTempDir.h"

using namespace platform;

namespace {

void UsePrivateFolder() {
    static const bool done = ::setenv("BRANNOC_REGISTRY_DIR", FuzzTempDir().c_str(), 1) == 0;
    if (!done)
        std::abort();
}

// What a reader sees of one value: the key missing, the value missing, its text or its type error.
std::string ReadValue(const std::string& key, const std::string& name) {
    TRegistry reg(RegistryRoot::HKEY_CURRENT_USER);
    if (!reg.OpenKey(key, false))
        return "no key";
    if (!reg.ValueExists(name))
        return "no value";
    try {
        return "text " + reg.ReadString(name);
    } catch (const ERegistryException& e) {
        return e.what();
    }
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
    const std::string before = ReadValue(key, name);
    // Creating another key saves the whole root: what was there must read the same afterwards.
    TRegistry other(RegistryRoot::HKEY_CURRENT_USER);
    other.OpenKey("Fuzz\\Created", true);
    // (A key that was missing may be one of the two just created.)
    if (before != "no key" && ReadValue(key, name) != before)
        std::abort();
    return 0;
}
