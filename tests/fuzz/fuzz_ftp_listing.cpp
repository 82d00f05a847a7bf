// The component's LIST reader: a whole listing cut into lines, each read as a Unix or DOS entry, and
// the check of the names a server supplies.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ftpxfer/FtpListing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& line : ftpxfer::ListingLines(text)) {
        ftpxfer::TListEntry entry;
        if (ftpxfer::ParseListLine(line, entry))
            ftpxfer::UnsafeRemoteName(entry.Name);
    }
    return 0;
}
