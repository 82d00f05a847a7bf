// Reading FTP folder listings: the entries of a LIST reply (the Unix "ls -l" shapes servers send, and
// the MS-DOS/IIS shape) and the test for server-supplied names that must never become part of a path
// or a command.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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

// Cuts listing text that arrives in pieces into lines, wherever the pieces were cut (inside a line,
// between CR and LF): each LF ends a line, a CR just before it is dropped, empty lines are kept. The
// work is linear in the text, however many pieces and lines.
class TLineSplitter {
  public:
    // Hands each line that `piece` completes to `line`.
    void Feed(std::string_view piece, const std::function<void(std::string_view)>& line);
    // The text after the last LF (a last line without a line end) as received; the splitter is
    // empty afterwards.
    std::string TakeRest();

  private:
    std::string rest_;  // received text after the last LF
};

// True for server-supplied names that must not become a path part or reach a command: empty, "." or
// "..", holding "/", "\", "..", a tab or any other control character, or longer than the 255 bytes a
// local file name may have. FTP and SFTP names alike.
bool UnsafeRemoteName(const std::string& name);

}  // namespace ftpxfer
