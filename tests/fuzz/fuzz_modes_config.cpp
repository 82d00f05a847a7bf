// The updater's configuration loader: any file content is either read as a configuration or refused
// with "Invalid file format", and a configuration text saved and loaded again reads as the text does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/fuzz/FuzzTempDir.h"
#include "updater/CfgProc.h"
#include "updater/ModesSupport.h"

using namespace ostrevik;

namespace {

const std::string& FileName() {
    static const std::string name = FuzzTempDir() + "/Modes.tcf";
    return name;
}

bool SameConfig(const TMemIniFile& a, const TMemIniFile& b) {
    if (a.Sections().size() != b.Sections().size())
        return false;
    for (size_t i = 0; i < a.Sections().size(); ++i)
        if (a.Sections()[i].name != b.Sections()[i].name ||
            a.Sections()[i].entries != b.Sections()[i].entries)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream file(FileName(), std::ios::binary | std::ios::trunc);
        file << text;
    }
    try {
        const TMemIniFile loaded = LoadModesConfig(FileName());
        for (const TMemIniFile::Section& s : loaded.Sections())
            for (const auto& entry : s.entries)
                loaded.ReadString(s.name, entry.first, "");
    } catch (const ECipherException&) {
        // "Invalid file format"
    }

    TMemIniFile direct;
    direct.SetStrings(SplitLines(text));
    SaveModesConfigText(FileName(), text);
    if (!SameConfig(LoadModesConfig(FileName()), direct))
        std::abort();
    return 0;
}
