// The engine's listing text: pieces as the component hands them over, filed as NLST names or LIST
// lines, paired into the file list and matched against a mask.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/Listing.h"

using namespace brannoc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // Byte 0: the size of each piece; the first line of the rest: the mask; then the listing, which
    // is read once as a name listing and once as a directory listing.
    const size_t step = data[0] % 64 + 1;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t lf = text.find('\n');
    const std::string mask = lf == std::string::npos ? "*.*" : text.substr(0, lf);
    if (lf != std::string::npos)
        text.erase(0, lf + 1);

    TStringList names, lines;
    std::string remainder;
    const auto quiet = [](const std::string&) {};
    for (const std::string verb : {"NLST", "LIST"}) {
        remainder.clear();
        for (size_t at = 0; at < text.size(); at += step)
            ParseListing(text.substr(at, step), {verb, remainder, names, lines}, quiet);
    }
    BuildFileList(lines, names, quiet);
    for (const std::string& name : lines) {
        MatchesMask(mask, name);
        WildcardMatch(mask, name);
        NameExtension(name);
        IsPlainLocalName(RemoteFileName(name));
    }
    std::string first;
    SplitFirstLine(text, first);
    return 0;
}
