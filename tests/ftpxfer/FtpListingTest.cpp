// Reading LIST replies as real servers send them, and refusing unsafe server-supplied names.
#include <gtest/gtest.h>

#include "ftpxfer/FtpListing.h"
#include "ftpxfer/FtpXfer.h"

using namespace ftpxfer;

namespace {

struct TExpected {
    std::string name;
    int32_t type;
    bool operator==(const TExpected& o) const { return name == o.name && type == o.type; }
};

std::ostream& operator<<(std::ostream& out, const TExpected& e) {
    return out << "{\"" << e.name << "\", " << e.type << "}";
}

std::vector<TExpected> Parse(const std::string& listing) {
    std::vector<TExpected> out;
    for (const std::string& line : ListingLines(listing)) {
        TListEntry e;
        if (ParseListLine(line, e))
            out.push_back({e.Name, e.Type});
    }
    return out;
}

}  // namespace

// One listing per server format; every line that names no entry (totals, messages, lines of an unknown
// shape) is skipped rather than given a wrong name.
TEST(FtpListing, ListingsOfEachServerFormat) {
    const int32_t F = ITEM_FILE, D = ITEM_FOLDER, L = ITEM_LINK;
    struct Case {
        const char* format;
        std::string listing;
        std::vector<TExpected> entries;
    };
    const Case cases[] = {
        {"vsftpd / ls -l",
         "total 12\r\n"
         "-rw-r--r--    1 1001     1001         1234 Jan 31 10:00 a.txt\r\n"
         "drwxr-xr-x    2 owner    group        4096 Jan 31  2023 sub\r\n"
         "lrwxrwxrwx    1 owner    group           5 Jan 31 10:00 link -> a.txt\r\n"
         "-rw-r--r--    1 owner    group          12 Jan 31 10:00 name with  blanks\r\n"
         "-rw-r--r--    1 owner    group          12 Jan 31 10:00  leading blank\r\n"
         "-rw-r--r--    1 owner    group          12 Jan 31 10:00 2023\r\n"
         "crw-rw-rw-    1 root     root       1,   3 Jan 31 10:00 null\r\n",
         {{"a.txt", F},
          {"sub", D},
          {"link", L},
          {"name with  blanks", F},
          {" leading blank", F},
          {"2023", F},
          {"null", 0}}},
        {"pyftpdlib",
         "-rw-r--r--   1 root     root           3 Feb 01 09:05 b.csv\r\n"
         "drwxr-xr-x   2 root     root        4096 Dec 24  2025 old\r\n",
         {{"b.csv", F}, {"old", D}}},
        {"no group column",
         "-rw-r--r--   1 ftp          1234 Jan 31 10:00 nogroup.txt\r\n"
         "drwxr-xr-x   3 ftp          4096 Jan 31 10:00 dir one\r\n"
         "-rw-r--r--   1 1001           77 Jan  5  2024 numeric-owner\r\n",
         {{"nogroup.txt", F}, {"dir one", D}, {"numeric-owner", F}}},
        {"no link count", "-rw-r--r-- ftp ftp 1234 Jan 31 10:00 nolinks.txt\r\n", {{"nolinks.txt", F}}},
        {"ISO dates",
         "-rw-r--r-- 1 user group 1234 2026-01-31 12:00 iso.txt\r\n"
         "drwxr-xr-x 2 user group 4096 2025-12-01 08:30 iso dir\r\n"
         "-rw-r--r-- 1 user group 9 2026-01-31 12:00:00.000000000 +0100 full-iso.txt\r\n"
         "-rw-r--r-- 1 user group 9 2026-01-31 12:00 +0100\r\n",
         {{"iso.txt", F}, {"iso dir", D}, {"full-iso.txt", F}, {"+0100", F}}},
        {"day before month",
         "-rw-r--r--   1 user  group  1234 31 Jan 10:00 european.txt\r\n",
         {{"european.txt", F}}},
        {"tab separators",
         "-rw-r--r--\t1\tuser\tgroup\t1234\tJan 31 10:00\ttab.txt\n"
         "drwxr-xr-x\t2\tuser\tgroup\t4096\tJan\t31\t2024\ttab dir\n",
         {{"tab.txt", F}, {"tab dir", D}}},
        {"inode column in front",
         "total 8\n"
         "  1835029 -rw-r--r-- 1 user group 1234 Jan 31 10:00 inode.txt\n"
         "1835030 drwxr-xr-x 2 user group 4096 Jan 31 10:00 inode dir\n"
         "1835031 8 -rw-r--r-- 1 user group 5000 Jan 31 10:00 with-blocks.txt\n",
         {{"inode.txt", F}, {"inode dir", D}, {"with-blocks.txt", F}}},
        {"access list and context marks",
         "-rw-r--r--+ 1 user group 1 Jan 31 10:00 acl.txt\r\n"
         "-rw-r--r--. 1 user group 1 Jan 31 10:00 selinux.txt\r\n"
         "-rw-r--r--@ 1 user staff 1 Jan 31 10:00 mac.txt\r\n",
         {{"acl.txt", F}, {"selinux.txt", F}, {"mac.txt", F}}},
        {"IIS / MS-DOS",
         "01-31-24  10:00AM       <DIR>          Folder\r\n"
         "01-31-24  10:00AM                 1234 File One.txt\r\n"
         "01-31-24  10:00AM                 1234  lead.txt\r\n"
         "01-31-24  10:00AM       <DIR>            two lead\r\n"
         "01-31-2024  11:59PM                   7 four-digit-year.txt\r\n"
         "31.01.24  22:00                 1,234 comma.txt\r\n"
         "01/31/24  10:00 AM       <DIR>          Spaced AM\r\n",
         {{"Folder", D},
          {"File One.txt", F},
          {" lead.txt", F},
          {"  two lead", D},
          {"four-digit-year.txt", F},
          {"comma.txt", F},
          {"Spaced AM", D}}},
        {"lines of unknown shape",
         "226 Transfer complete\r\n"
         "ls: cannot access 'x': No such file or directory\r\n"
         "-rw-r--r-- garbage\r\n"
         "-rw-r--r--    1 owner    group         12 Jan 31 10:00\r\n"
         "-rw-r--r--    1 owner    group        abc Jan 31 10:00 nosize\r\n"
         "+i8388621.48594,m825718503,r,s280,\tdjb.html\r\n"
         "type=file;size=3; mlsd.txt\r\n"
         "01-31-24  10:00AM\r\n"
         "Jan 31 10:00 no-permissions\r\n",
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Parse(c.listing), c.entries) << c.format;
    }
}

TEST(FtpListing, RefusesNamesThatCouldLeaveTheFolderSplitACommandOrNotBeStored) {
    const std::string longest(255, 'n');
    for (const std::string& bad :
         {std::string(), std::string("."), std::string(".."), std::string("../x"), std::string("a/b"),
          std::string("a\\b"), std::string("x..y"), std::string("/abs"), std::string("a\rb"),
          std::string("a\nb"), std::string("a\tb"), std::string("bell\a"), std::string("esc\x1b[2J"),
          std::string("del\x7f"), std::string("nul\0x", 5), longest + "n"}) {
        EXPECT_TRUE(UnsafeRemoteName(bad)) << bad;
    }
    for (const std::string& good :
         {std::string("a.txt"), std::string("ACH0101"), std::string(".hidden"),
          std::string("name with blanks"), std::string("a.b.c"), std::string("caf\xc3\xa9.txt"), longest}) {
        EXPECT_FALSE(UnsafeRemoteName(good)) << good;
    }
}

TEST(FtpListing, SplitsLinesOnEitherLineEnd) {
    EXPECT_EQ(ListingLines("a\r\nb\n\r\nc"), (std::vector<std::string>{"a", "b", "c"}));
}

namespace {

// The lines of a whole text, split the plain way: at each LF, one CR before it dropped, empty lines
// kept; a last line without a line end counts too.
std::vector<std::string> WholeTextLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// The lines the splitter gives for `text` cut at `cuts` (ascending offsets).
std::vector<std::string> SplitInPieces(const std::string& text, const std::vector<size_t>& cuts) {
    TLineSplitter splitter;
    std::vector<std::string> lines;
    auto collect = [&](std::string_view line) { lines.emplace_back(line); };
    size_t from = 0;
    for (size_t cut : cuts) {
        splitter.Feed(std::string_view(text).substr(from, cut - from), collect);
        from = cut;
    }
    splitter.Feed(std::string_view(text).substr(from), collect);
    if (std::string rest = splitter.TakeRest(); !rest.empty())
        lines.push_back(rest);
    return lines;
}

}  // namespace

// However a listing is cut into pieces (inside a line, between CR and LF, into empty pieces), the
// lines are those of the whole text.
TEST(FtpListing, LinesOfPiecesAreThoseOfTheWholeText) {
    const std::string texts[] = {
        "-rw-r--r-- 1 u g 5 Jan 1 00:00 a.txt\r\ndrwxr-xr-x 2 u g 4096 Jan 1 00:00 sub\r\n",
        "one\ntwo\r\n\r\n\nlast without end",
        "\r\n\r\r\n\n\r",
        "cr\rinside\r\nlf only\n",
        "",
    };
    for (const std::string& text : texts) {
        const std::vector<std::string> expected = WholeTextLines(text);
        // Every pair of cuts, and one byte at a time.
        for (size_t a = 0; a <= text.size(); ++a) {
            for (size_t b = a; b <= text.size(); ++b)
                ASSERT_EQ(SplitInPieces(text, {a, b}), expected) << text << " cut at " << a << ", " << b;
        }
        std::vector<size_t> bytes;
        for (size_t i = 1; i < text.size(); ++i)
            bytes.push_back(i);
        EXPECT_EQ(SplitInPieces(text, bytes), expected) << text;
    }
}

// A huge listing in large pieces, as libcurl hands them over: every line arrives once, in order
// (moving the rest of a piece along for each line cut off would take a long while here).
TEST(FtpListing, AHugeListingInSmallPiecesKeepsEveryLine) {
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += "-rw-r--r-- 1 u g 5 Jan 1 00:00 file" + std::to_string(i) + ".txt\r\n";
    TLineSplitter splitter;
    size_t count = 0;
    bool inOrder = true;
    constexpr size_t kPiece = 3'000'001;  // cuts fall inside lines
    for (size_t at = 0; at < text.size(); at += kPiece) {
        splitter.Feed(std::string_view(text).substr(at, kPiece), [&](std::string_view line) {
            inOrder = inOrder && line.ends_with(" file" + std::to_string(count) + ".txt");
            ++count;
        });
    }
    EXPECT_EQ(count, 200000u);
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(splitter.TakeRest().empty());
}
