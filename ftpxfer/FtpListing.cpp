#include "ftpxfer/FtpListing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "ftpxfer/FtpXfer.h"

namespace ftpxfer {

namespace {

// Longest name a local file may have; a longer remote name could not be written under its own name.
constexpr size_t kMaxNameBytes = 255;

// Fields of a listing line are separated by blanks or tabs.
bool IsSeparator(char c) {
    return c == ' ' || c == '\t';
}

struct TField {
    size_t Begin = 0;
    size_t End = 0;  // one past the last character
};

// The first `count` fields of `line` (fewer when the line has fewer).
std::vector<TField> SplitFields(const std::string& line, size_t count) {
    std::vector<TField> fields;
    size_t pos = 0;
    while (fields.size() < count) {
        while (pos < line.size() && IsSeparator(line[pos]))
            ++pos;
        if (pos >= line.size())
            break;
        TField f{pos, pos};
        while (f.End < line.size() && !IsSeparator(line[f.End]))
            ++f.End;
        fields.push_back(f);
        pos = f.End;
    }
    return fields;
}

class TLine {
  public:
    explicit TLine(const std::string& line) : line_(line), fields_(SplitFields(line, 16)) {}

    size_t Count() const { return fields_.size(); }
    std::string Text(size_t i) const {
        return line_.substr(fields_[i].Begin, fields_[i].End - fields_[i].Begin);
    }
    // The rest of the line after field `i` and the `separators` blanks or tabs that follow it (the
    // others belong to the name); empty when nothing is left.
    std::string After(size_t i, size_t separators = 1) const {
        const size_t at = fields_[i].End + separators;
        return at < line_.size() ? line_.substr(at) : std::string();
    }
    // Separators between the end of field `i` and the next field (or the line's end).
    size_t GapAfter(size_t i) const {
        size_t n = 0;
        while (fields_[i].End + n < line_.size() && IsSeparator(line_[fields_[i].End + n]))
            ++n;
        return n;
    }

  private:
    const std::string& line_;
    std::vector<TField> fields_;
};

bool AllDigits(const std::string& s, size_t from = 0, size_t to = std::string::npos) {
    to = std::min(to, s.size());
    if (from >= to)
        return false;
    for (size_t i = from; i < to; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

// "-rw-r--r--", "drwxr-sr-x+", "lrwxrwxrwx.", "-rw-r--r--@": kind, nine permission letters, and
// optionally one mark for an access list or security context.
bool IsPermissions(const std::string& s) {
    if (s.size() != 10 && !(s.size() == 11 && std::strchr("+.@", s[10])))
        return false;
    if (!std::strchr("-dlbcpsD", s[0]))
        return false;
    for (size_t i = 1; i < 10; ++i)
        if (!std::strchr("-rwxsStTlL", s[i]))
            return false;
    return true;
}

bool IsMonth(const std::string& s) {
    static const std::array<const char*, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                       "jul", "aug", "sep", "oct", "nov", "dec"};
    if (s.size() != 3)
        return false;
    std::string lower;
    for (const char c : s)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* m : months)
        if (lower == m)
            return true;
    return false;
}

bool IsDay(const std::string& s) {
    return s.size() <= 2 && AllDigits(s);
}

// "10:00", "9:05", "10:00:59", "10:00:59.123456789"
bool IsClock(const std::string& s) {
    const size_t colon = s.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 2 || !AllDigits(s, 0, colon))
        return false;
    const size_t end = std::min(s.find_first_of(":.", colon + 1), s.size());
    if (end - colon != 3 || !AllDigits(s, colon + 1, end))
        return false;
    for (size_t i = end; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i])) && s[i] != ':' && s[i] != '.')
            return false;
    return true;
}

bool IsYear(const std::string& s) {
    return s.size() == 4 && AllDigits(s);
}

// "2026-01-31"
bool IsIsoDate(const std::string& s) {
    return s.size() == 10 && s[4] == '-' && s[7] == '-' && AllDigits(s, 0, 4) && AllDigits(s, 5, 7) &&
           AllDigits(s, 8, 10);
}

// "+0100", "-0500"
bool IsZone(const std::string& s) {
    return s.size() == 5 && (s[0] == '+' || s[0] == '-') && AllDigits(s, 1, 5);
}

// How many fields the date and time take when they begin at field `i` (0 when they do not):
// "Jan 31 10:00", "Jan 31 2023", "31 Jan 10:00", "2026-01-31 12:00", "2026-01-31 12:00:00.0 +0100".
size_t DateFields(const TLine& f, size_t i) {
    auto text = [&](size_t k) { return k < f.Count() ? f.Text(k) : std::string(); };
    const std::string a = text(i), b = text(i + 1), c = text(i + 2);
    if (IsMonth(a) && IsDay(b) && (IsClock(c) || IsYear(c)))
        return 3;
    if (IsDay(a) && IsMonth(b) && (IsClock(c) || IsYear(c)))
        return 3;
    if (IsIsoDate(a) && IsClock(b))
        return b.size() > 5 && IsZone(c) ? 3 : 2;  // only full times ("12:00:00.0") carry a zone
    return 0;
}

// "ls -l" style, with or without the group (or link count) column, an inode or block count in front,
// month-name or ISO dates, blanks or tabs between the fields.
bool ParseUnix(const std::string& line, TListEntry& entry) {
    const TLine f(line);
    size_t perm = 0;
    while (perm < f.Count() && perm < 2 && AllDigits(f.Text(perm)))
        ++perm;  // inode number, block count
    if (perm >= f.Count() || !IsPermissions(f.Text(perm)))
        return false;
    // Links, owner, group and author columns vary between servers; the size stands right before
    // the date, and the name right after it.
    for (size_t size = perm + 1; size < perm + 6 && size + 1 < f.Count(); ++size) {
        if (!AllDigits(f.Text(size)))
            continue;
        const size_t date = DateFields(f, size + 1);
        if (date == 0)
            continue;
        std::string name = f.After(size + date);
        const char kind = f.Text(perm)[0];
        if (kind == 'l') {
            const size_t arrow = name.find(" -> ");
            if (arrow != std::string::npos)
                name.resize(arrow);
        }
        if (name.empty())
            return false;
        entry.Name = name;
        entry.Type = kind == '-' ? ITEM_FILE : kind == 'd' ? ITEM_FOLDER : kind == 'l' ? ITEM_LINK : 0;
        return true;
    }
    return false;
}

// "01-31-24", "01/31/2024", "31.01.24"
bool IsDosDate(const std::string& s) {
    const size_t a = s.find_first_of("-/.");
    if (a == std::string::npos || a == 0 || a > 2)
        return false;
    const size_t b = s.find(s[a], a + 1);
    if (b == std::string::npos || b - a < 2 || b - a > 3)
        return false;
    return AllDigits(s, 0, a) && AllDigits(s, a + 1, b) && (s.size() - b == 3 || s.size() - b == 5) &&
           AllDigits(s, b + 1);
}

bool IsAmPm(const std::string& s) {
    return s == "AM" || s == "PM" || s == "am" || s == "pm";
}

// "10:00AM", "10:00PM", "22:00"
bool IsDosTime(const std::string& s) {
    if (s.size() > 2 && IsAmPm(s.substr(s.size() - 2)))
        return IsClock(s.substr(0, s.size() - 2));
    return IsClock(s);
}

// MS-DOS style as IIS writes it: "01-31-24  10:00AM       <DIR>          name" or
// "01-31-24  10:00AM                 1234 name". The size is right-aligned and followed by one blank;
// "<DIR>" by ten: what follows belongs to the name, leading blanks included.
bool ParseDos(const std::string& line, TListEntry& entry) {
    const TLine f(line);
    if (f.Count() < 4 || !IsDosDate(f.Text(0)) || !IsDosTime(f.Text(1)))
        return false;
    size_t size = 2;
    if (IsAmPm(f.Text(2)))
        ++size;  // "10:00 AM"
    if (size + 1 >= f.Count())
        return false;
    const std::string sizeField = f.Text(size);
    std::string name;
    if (sizeField == "<DIR>") {
        const size_t gap = f.GapAfter(size);
        name = f.After(size, gap >= 10 ? 10 : gap);
        entry.Type = ITEM_FOLDER;
    } else {
        std::string digits;
        for (const char c : sizeField)
            if (c != ',' && c != '.')
                digits += c;
        if (!AllDigits(digits))
            return false;
        name = f.After(size);
        entry.Type = ITEM_FILE;
    }
    if (name.empty())
        return false;
    entry.Name = name;
    return true;
}

}  // namespace

bool ParseListLine(const std::string& line, TListEntry& entry) {
    entry = {};
    if (line.empty())
        return false;
    if (ParseDos(line, entry))
        return true;
    entry = {};
    if (ParseUnix(line, entry))
        return true;
    entry = {};
    return false;
}

std::vector<std::string> ListingLines(const std::string& text) {
    std::vector<std::string> lines;
    auto keep = [&lines](std::string_view line) {
        if (!line.empty())
            lines.emplace_back(line);
    };
    TLineSplitter splitter;
    splitter.Feed(text, keep);
    std::string last = splitter.TakeRest();  // a last line without a line end
    if (!last.empty() && last.back() == '\r')
        last.pop_back();
    keep(last);
    return lines;
}

void TLineSplitter::Feed(std::string_view piece, const std::function<void(std::string_view)>& line) {
    size_t from = rest_.size();  // the text before holds no LF: look only at what is new
    rest_.append(piece);
    size_t start = 0;
    size_t nl;
    while ((nl = rest_.find('\n', from)) != std::string::npos) {
        size_t end = nl;
        if (end > start && rest_[end - 1] == '\r')
            --end;
        line(std::string_view(rest_).substr(start, end - start));
        start = from = nl + 1;
    }
    rest_.erase(0, start);  // once per piece
}

std::string TLineSplitter::TakeRest() {
    std::string rest;
    rest.swap(rest_);
    return rest;
}

bool UnsafeRemoteName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameBytes)
        return true;
    if (name.find("..") != std::string::npos)
        return true;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

}  // namespace ftpxfer
