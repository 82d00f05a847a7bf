// The engine's listing text: pieces as the component hands them over, filed as NLST names or LIST
// lines, paired into the file list and matched against a mask. The pairing must follow its rule,
// and where the text is cut into pieces must not change the names or the file list (but for blank
// lines, see below).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/Listing.h"

using namespace brannoc;

namespace {

// The pairing rule spelled out name by name and line by line, against which BuildFileList is
// checked: the NLST names, in order and with repeats, for which some plain-file line (not empty, no
// folder mark, holding a "-") has the first occurrence of the name after its first character, after
// a blank, and ending the line.
TStringList PairedNames(const TStringList& lines, const TStringList& names) {
    TStringList paired;
    for (const std::string& name : names) {
        for (const std::string& line : lines) {
            const bool folder = !line.empty() && (line[0] == 'd' || line[0] == 'D' ||
                                                  line.find(" <DIR> ") != std::string::npos);
            if (line.empty() || folder || line.find('-') == std::string::npos)
                continue;
            const size_t at = line.find(name);
            if (at != std::string::npos && at > 0 && line[at - 1] == ' ' && at + name.size() == line.size()) {
                paired.push_back(name);
                break;
            }
        }
    }
    return paired;
}

// The names and the paired file list of `text` read once as a name listing and once as a directory
// listing, handed over in pieces of `step` bytes.
TStringList Read(const std::string& text, size_t step, TStringList& names) {
    TStringList lines;
    names.clear();
    const auto quiet = [](const std::string&) {};
    for (const std::string verb : {"NLST", "LIST"}) {
        std::string remainder;
        for (size_t at = 0; at < text.size(); at += step)
            ParseListing(text.substr(at, step), {verb, remainder, names, lines}, quiet);
    }
    const TStringList expected = PairedNames(lines, names);
    BuildFileList(lines, names, quiet);
    if (lines != expected)
        std::abort();
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // Byte 0: the size of each piece; the first line of the rest: the mask; then the listing.
    const size_t step = data[0] % 64 + 1;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t lf = text.find('\n');
    const std::string mask = lf == std::string::npos ? "*.*" : text.substr(0, lf);
    if (lf != std::string::npos)
        text.erase(0, lf + 1);

    TStringList names, wholeNames;
    const TStringList files = Read(text, step, names);
    if (Read(text, text.size() + 1, wholeNames) != files || wholeNames != names) {
        // A blank line lends its LF to the line after it, and a piece that ends right after the
        // blank line has no next line to lend it to: only that may differ.
        bool blankLine = text[0] == '\r';
        for (size_t i = 0; i + 2 < text.size(); ++i)
            blankLine = blankLine || (text[i] == '\r' && text[i + 2] == '\r');
        if (!blankLine)
            std::abort();
    }
    for (const std::string& name : files) {
        MatchesMask(mask, name);
        WildcardMatch(mask, name);
        NameExtension(name);
        IsPlainLocalName(RemoteFileName(name));
    }
    std::string first;
    SplitFirstLine(text, first);
    return 0;
}
