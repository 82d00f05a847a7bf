// Reading FTP folder listings: the entries of a LIST reply (the Unix "ls -l" shapes servers send, and
// the MS-DOS/IIS shape) and the test for server-supplied names that must never become part of a path
// or a command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ftpxfer {

struct TListEntry {
    std::string Name;  // for a link, the name before " -> "
    int32_t Type = 0;  // ITEM_FILE, ITEM_FOLDER, ITEM_LINK; 0 for other kinds (devices, pipes)
};

// One line (without its line end). False for lines that name no entry ("total 12", blank) and for
// lines of any shape not recognised: such a line is skipped rather than given a made-up name.
bool ParseListLine(const std::string& line, TListEntry& entry);

// The lines of a listing, split at LF with a CR before it removed; empty lines dropped.
std::vector<std::string> ListingLines(const std::string& text);

// True for server-supplied names that must not become a path part or reach a command: empty, "." or
// "..", holding "/", "\", "..", a tab or any other control character, or longer than the 255 bytes a
// local file name may have. FTP and SFTP names alike.
bool UnsafeRemoteName(const std::string& name);

}  // namespace ftpxfer
