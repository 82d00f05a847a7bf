/*
 * Collects the parameter block that a parent process writes to a file descriptor, and supplies the
 * small text routines the option parser applies to its lines. ReadParamBlock polls and reads until
 * a deadline passes, the block is full, input ends or a complete marker line arrives.
 * SplitParamBlock then cuts that text into lines. The parser normalizes each line, finds and
 * strips option names, and converts Boolean values with StrToBool. CommaText and DownloadStamp
 * format values for logging and for the download placeholder.
 */
#include "brannoc/ParamLines.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace brannoc {
namespace {

// True once a complete line of the block (one that a CR or LF has ended) is the marker. A line that
// merely holds "-end-", such as a value "batch-end-of-day", does not end the block.
bool HasMarkerLine(const std::string& text) {
    size_t pos = 0;
    // Only text ended by a CR or LF is tested, so a marker that arrives without its line end keeps
    // the loop reading until end of input, the deadline or the size limit.
    for (size_t end; (end = text.find_first_of("\r\n", pos)) != std::string::npos; pos = end + 1)
        if (IsParamMarker(text.substr(pos, end - pos)))
            return true;
    return false;
}

}  // namespace

std::optional<std::string> ReadParamBlock(int fd, std::chrono::milliseconds wait) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + wait;
    std::string block;
    char buffer[kParamBlockSize];
    while (block.size() < kParamBlockSize && !HasMarkerLine(block)) {
        // The remaining wait is recomputed each round, so several partial writes share one
        // deadline instead of each getting the full `wait`.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        // A signal that interrupts poll or read is retried, and the deadline still bounds the
        // total wait.
        if (r < 0 && errno == EINTR)
            continue;
        // Zero means the timeout passed and a negative result means poll failed; either one ends
        // collection with whatever has arrived.
        if (r <= 0)
            break;
        // Asking for at most the room left keeps the block within kParamBlockSize: with 2,000
        // bytes already in, the next read takes at most 48.
        ssize_t n = ::read(fd, buffer, kParamBlockSize - block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // at its end, closed or failing
        block.append(buffer, static_cast<size_t>(n));
    }
    if (block.empty())
        return std::nullopt;
    return block;
}

std::vector<std::string> SplitParamBlock(const std::string& block) {
    // Bytes from the first NUL on are dropped; with no NUL, find gives npos and substr keeps the
    // whole text.
    std::string text = block.substr(0, block.find('\0'));
    std::vector<std::string> lines;
    size_t pos = 0;
    // The loop stops at the end of the text, so a trailing line end adds no empty line, while two
    // line ends in a row do: a, CR LF, CR LF, b gives "a", "" and "b".
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        // CR LF is one line end; CR, LF and CR LF each end one line.
        pos = end + ((text.compare(end, 2, "\r\n") == 0) ? 2 : 1);
    }
    return lines;
}

bool IsParamMarker(const std::string& line) {
    // A line of only blanks and tabs gives npos here and is not the marker; tabs count as blanks
    // in this check, unlike in StrToBool.
    size_t b = line.find_first_not_of(" \t"), e = line.find_last_not_of(" \t");
    return b != std::string::npos && LowerCase(line.substr(b, e - b + 1)) == "-end-";
}

std::string NormalizeParam(const std::string& line) {
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return line;
    // Only the name part is lowered so that values keep their case: "-Demo=True" becomes
    // "-demo=True".
    return LowerCase(line.substr(0, eq + 1)) + line.substr(eq + 1);
}

size_t ParamHasOption(const std::string& option, const std::string& line) {
    size_t pos = line.find(LowerCase(option));
    // Adding one keeps a match at position 0 distinct from the 0 that means absent. The search
    // covers the whole line, not just its start.
    return pos == std::string::npos ? 0 : pos + 1;
}

std::string StripOption(const std::string& line, const std::string& option) {
    std::string lower = LowerCase(option);
    size_t pos = line.find(lower);
    if (pos == std::string::npos)
        return line;
    // Text before the match is kept, so when the option sits at the start only the value remains:
    // "-bankid=X1" gives "X1".
    return line.substr(0, pos) + line.substr(pos + lower.size());
}

bool StrToBool(const std::string& text) {
    std::string lower = LowerCase(text);
    if (lower == "true")
        return true;
    if (lower == "false")
        return false;
    // A decimal number, blanks around it allowed: sign, digits, an optional fraction and exponent.
    size_t i = 0, n = text.size();
    // Only spaces are skipped around a number, not tabs; True and False must stand alone with no
    // blanks, so " true" raises.
    while (i < n && text[i] == ' ')
        ++i;
    size_t start = i;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i, ++digits;
    }
    // Digits may sit on either side of the point, so "5." and ".5" pass while "." alone does not.
    bool ok = digits > 0;
    if (ok && i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exp = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i, ++exp;
        // An exponent marker needs digits after it: "1e3" is True, while "1e" raises
        // EConvertError.
        ok = exp > 0;
    }
    size_t end = i;
    while (i < n && text[i] == ' ')
        ++i;
    if (!ok || i != n)
        throw EConvertError("'" + text + "' is not a valid boolean value");
    // Only the trimmed number is converted; "-0.0" compares equal to zero and gives False.
    return std::strtod(text.substr(start, end - start).c_str(), nullptr) != 0.0;
}

std::string CommaText(const std::vector<std::string>& items) {
    // A lone empty item is written as two quotes so it stays visible. An empty list gives an empty
    // text, and an empty item among others is left unquoted, as in "a,,b".
    if (items.size() == 1 && items[0].empty())
        return "\"\"";
    std::string out;
    for (size_t k = 0; k < items.size(); ++k) {
        const std::string& item = items[k];
        bool quote = false;
        // Each byte is read as unsigned, so spaces and control characters cause quoting while
        // bytes from 128 up do not.
        for (unsigned char c : item)
            if (c <= ' ' || c == ',' || c == '"')
                quote = true;
        if (k)
            out += ',';
        if (!quote) {
            out += item;
            continue;
        }
        out += '"';
        for (char c : item) {
            // Each quote inside an item is doubled: say "hi" is written as "say ""hi""".
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::string DownloadStamp(std::chrono::system_clock::time_point now) {
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The remainder of the epoch milliseconds is the 0 to 999 part of the current second, printed
    // with three digits, so 7 becomes 007.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d_%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, static_cast<int>(ms));
    return buf;
}

}  // namespace brannoc
