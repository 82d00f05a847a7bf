/*
 * Unit tests for the listing functions: cutting listing data into lines across pieces, pairing
 * directory-listing lines with name-listing names, file masks, name helpers and the protocol and
 * authentication keywords. Parse feeds pieces to ParseListing one by one, with one Remainder
 * carried between calls. The pairing and the cutting are each checked against a plain reference
 * written here, with thousands of random inputs from fixed seeds. The stop callback that
 * ParseListing and BuildFileList accept is checked too.
 */
#include "engine/Listing.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/FtpSupport.h"

namespace brannoc {
namespace {

// What ParseListing fills over a run of pieces; Remainder holds text not yet ended by a line end
// and is prepended to the next piece.
struct TParsed {
    TStringList Names, Lines, Log;
    std::string Remainder;
};

// Every piece goes through the same TParsed, so lines cut across pieces join, and log lines from
// every call pile up in order.
TParsed Parse(const std::string& verb, const std::vector<std::string>& pieces) {
    TParsed p;
    for (const std::string& piece : pieces)
        ParseListing(piece, {verb, p.Remainder, p.Names, p.Lines},
                     [&](const std::string& s) { p.Log.push_back(s); });
    return p;
}

struct TPieceCase {
    const char* What;
    std::vector<std::string> Pieces;
    TStringList Lines;
    std::string Remainder;
};

TEST(ListingTest, ListLinesAreCutAtCrLfAcrossPieces) {
    // The cases fix the cutting exactly, including how blank lines, bare CRs and a trailing CR
    // come out, so any change to the cutting shows here.
    const TPieceCase cases[] = {
        {"whole lines", {"a\r\nb\r\n"}, {"a", "b"}, ""},
        {"piece ends inside a line", {"a\r\nb1", "23\r\n"}, {"a", "b123"}, ""},
        {"piece ends between CR and LF", {"a\r", "\nb\r\n"}, {"a", "b"}, ""},
        {"no CR at all stays behind", {"abc", "def"}, {}, "abcdef"},
        {"blank line: its LF starts the next line", {"a\r\n\r\nb\r\n"}, {"a", "\nb"}, ""},
        {"blank line at the very end", {"a\r\n\r\n"}, {"a", ""}, ""},
        {"bare CR loses the next line's first character", {"abc\rdef\rghi\r\n"}, {"abc", "ef", "hi"}, ""},
        {"a CR at the end of a piece waits for its LF", {"a\r\n\r", "\nb\r\nc\r"}, {"a", "\nb"}, "c\r"},
        {"text after the last CR LF waits", {"a\r\nb"}, {"a"}, "b"},
    };
    for (const TPieceCase& c : cases) {
        TParsed p = Parse("LIST", c.Pieces);
        EXPECT_EQ(p.Lines, c.Lines) << c.What;
        EXPECT_EQ(p.Remainder, c.Remainder) << c.What;
        EXPECT_TRUE(p.Names.empty()) << c.What;
    }
}

TEST(ListingTest, LinesAreFiledByTheLastVerb) {
    // For NLST the lines become names and each is logged as "NLST => name" after the one
    // "LastCommand" line of the piece.
    TParsed names = Parse("NLST", {"a.txt\r\n\r\nsub\r\n"});
    EXPECT_EQ(names.Names, (TStringList{"a.txt", "\nsub"}));
    EXPECT_EQ(names.Log, (TStringList{"LastCommand = NLST", "NLST => a.txt", "NLST => \nsub"}));
    EXPECT_TRUE(names.Lines.empty());

    // Under any other verb the lines are filed nowhere, yet text without a line end still waits as
    // the remainder, and each piece logs its verb once.
    TParsed other = Parse("RETR", {"x\r\n", "tail"});
    EXPECT_TRUE(other.Names.empty());
    EXPECT_TRUE(other.Lines.empty());
    EXPECT_EQ(other.Remainder, "tail");
    EXPECT_EQ(other.Log, (TStringList{"LastCommand = RETR", "LastCommand = RETR"}));
}

// Directory listings as the servers of the test fixtures and common bank servers send them.
struct TServerCase {
    const char* Server;
    TStringList ListLines;
};

// Five listing layouts, each naming the folder sub and the files a.txt, ACH0101.edi and "my
// file.csv", which holds a blank.
const TServerCase kServers[] = {
    {"vsftpd",
     {"drwxr-xr-x    2 1000     1000         4096 Dec 12 13:00 sub",
      "-rw-r--r--    1 1000     1000           12 Dec 12 13:00 a.txt",
      "-rw-r--r--    1 1000     1000          300 Mar 01  2025 ACH0101.edi",
      "-rw-r--r--    1 1000     1000            0 Dec 12 13:00 my file.csv"}},
    {"proftpd",
     {"drwxr-xr-x   2 ftp      ftp          4096 Dec 12 13:00 sub",
      "-rw-r--r--   1 ftp      ftp            12 Dec 12 13:00 a.txt",
      "-rw-r--r--   1 ftp      ftp           300 Mar  1  2025 ACH0101.edi",
      "-rw-r--r--   1 ftp      ftp             0 Dec 12 13:00 my file.csv"}},
    {"pyftpdlib",
     {"drwxr-xr-x   2 brannoc  brannoc      4096 Dec 12 13:00 sub",
      "-rw-r--r--   1 brannoc  brannoc        12 Dec 12 13:00 a.txt",
      "-rw-r--r--   1 brannoc  brannoc       300 Mar 01  2025 ACH0101.edi",
      "-rw-r--r--   1 brannoc  brannoc         0 Dec 12 13:00 my file.csv"}},
    {"OpenSSH sftp longname",
     {"drwxr-xr-x    2 brannoc  brannoc      4096 Dec 12 13:00 sub",
      "-rw-r--r--    1 brannoc  brannoc        12 Dec 12 13:00 a.txt",
      "-rw-r--r--    1 brannoc  brannoc       300 Mar  1  2025 ACH0101.edi",
      "-rw-r--r--    1 brannoc  brannoc         0 Dec 12 13:00 my file.csv"}},
    {"IIS (MS-DOS style)",
     {"12-12-26  01:00PM       <DIR>          sub", "12-12-26  01:00PM                   12 a.txt",
      "03-01-25  09:15AM                  300 ACH0101.edi",
      "12-12-26  01:00PM                    0 my file.csv"}},
};

TEST(ListingTest, FileListOfRealServerListingsHoldsThePlainFilesInNameOrder) {
    // The names come in a different order from the lines and include gone.txt, which no line
    // lists; sub is a folder.
    const TStringList names = {"my file.csv", "sub", "a.txt", "ACH0101.edi", "gone.txt"};
    for (const TServerCase& server : kServers) {
        std::string piece;
        for (const std::string& line : server.ListLines)
            piece += line + "\r\n";
        TParsed p = Parse("LIST", {piece});
        ASSERT_EQ(p.Lines, server.ListLines) << server.Server;
        TStringList log;
        // BuildFileList replaces the lines in place by the paired names, following the order of
        // the name list, so "my file.csv" comes first.
        BuildFileList(p.Lines, names, [&](const std::string& s) { log.push_back(s); });
        EXPECT_EQ(p.Lines, (TStringList{"my file.csv", "a.txt", "ACH0101.edi"})) << server.Server;
        EXPECT_EQ(log,
                  (TStringList{"File List=> my file.csv", "File List=> a.txt", "File List=> ACH0101.edi"}))
            << server.Server;
    }
}

TEST(ListingTest, PairingRuleEdgeCases) {
    struct TCase {
        const char* What;
        TStringList Lines, Names, Files;
    } cases[] = {
        {"a name that first occurs in the link count is not found",
         {"-rw-r--r--    1 ftp ftp 12 Dec 12 13:00 1"},
         {"1"},
         {}},
        {"the owner field hides a file named like the owner",
         {"-rw-r--r--    1 ftp ftp 12 Dec 12 13:00 ftp"},
         {"ftp"},
         {}},
        {"a symbolic link ends with its target, not its name",
         {"lrwxrwxrwx    1 ftp ftp 5 Dec 12 13:00 cur -> a.txt", "-rw-r--r-- 1 ftp ftp 1 Dec 12 13:00 a.txt"},
         {"cur", "a.txt"},
         {"a.txt"}},
        {"a line without any '-' is no candidate", {"total 8", "x 1 a.txt"}, {"a.txt"}, {}},
        {"folders in upper case D are skipped", {"Drwx------ 1 a b 0 Dec 1 10:00 box"}, {"box"}, {}},
        {"names are case-sensitive", {"-rw-r--r-- 1 a b 1 Dec 1 10:00 A.TXT"}, {"a.txt"}, {}},
        {"a repeated name is kept twice",
         {"-rw-r--r-- 1 a b 1 Dec 1 10:00 a.txt"},
         {"a.txt", "a.txt"},
         {"a.txt", "a.txt"}},
        {"empty lines are skipped", {"", "-rw-r--r-- 1 a b 1 Dec 1 10:00 a.txt", ""}, {"a.txt"}, {"a.txt"}},
    };
    for (auto& c : cases) {
        TStringList files = c.Lines;
        BuildFileList(files, c.Names, [](const std::string&) {});
        EXPECT_EQ(files, c.Files) << c.What;
    }
}

// The pairing rule as stated, name by name over every line (quadratic): the reference the
// indexed pairing must agree with.
TStringList PairNameByName(const TStringList& lines, const TStringList& names) {
    TStringList candidates, out;
    for (const std::string& line : lines)
        if (!line.empty() && line[0] != 'd' && line[0] != 'D' && line.find(" <DIR> ") == std::string::npos &&
            line.find('-') != std::string::npos)
            candidates.push_back(line);
    for (const std::string& name : names)
        for (const std::string& line : candidates) {
            // An empty name is found at 0, fails at >= 1, and so never pairs.
            const size_t at = line.find(name);
            if (at != std::string::npos && at >= 1 && line[at - 1] == ' ' &&
                at + name.size() == line.size()) {
                out.push_back(name);
                // A name pairs at most once, but a name repeated in the list pairs once per
                // repeat.
                break;
            }
        }
    return out;
}

TEST(ListingTest, IndexedPairingAgreesWithTheRuleNameByName) {
    struct TCase {
        const char* What;
        TStringList Lines, Names;
    } cases[] = {
        {"repeated names and repeated lines",
         {"-rw-r--r-- 1 a b 1 Dec 1 10:00 a.txt", "-rw-r--r-- 1 a b 1 Dec 1 10:00 a.txt"},
         {"a.txt", "b.txt", "a.txt"}},
        {"case differs",
         {"-rw-r--r-- 1 a b 1 Dec 1 10:00 A.txt", "-rw-r--r-- 1 a b 1 Dec 1 10:00 b.TXT"},
         {"a.txt", "A.txt", "b.txt", "B.TXT", "b.TXT"}},
        {"names that are prefixes and suffixes of others",
         {"-rw-r--r-- 1 a b 1 Dec 1 10:00 ab.txt", "-rw-r--r-- 1 a b 1 Dec 1 10:00 x b.txt"},
         {"a", "ab", "ab.txt", "b.txt", "x b.txt", "ab.txt.bak", "txt"}},
        {"a name that also occurs earlier in its own line",
         {"-rw-r--r-- 1 a b 1 Dec 1 10:00 a", "-rw-r--r-- 1 u g 1 Dec 1 10:00 b",
          "-rw-r--r-- 1 u g 5 Dec 1 10:00 5"},
         {"a", "b", "5", "1 10:00 5", "10:00 b"}},
        {"blanks inside, before and after names",
         {"-rw-r--r-- 1 a b 1 Dec 1 10:00  lead", "-rw-r--r-- 1 a b 1 Dec 1 10:00 trail ",
          " -rw-r--r-- whole"},
         {" lead", "lead", "trail ", "trail", "", "-rw-r--r-- whole", "whole"}},
        {"folders, links and lines without '-'",
         {"drwxr-xr-x 2 a b 4096 Dec 1 10:00 sub", "12-12-26  01:00PM       <DIR>          box",
          "lrwxrwxrwx 1 a b 5 Dec 1 10:00 cur -> a.txt", "total 8 a.txt", ""},
         {"sub", "box", "cur", "a.txt", "cur -> a.txt"}},
        {"overlapping repeats in a line",
         {"-rw aa aaa aaaa", "-rw abab ababab", "-rw- x-x x-x-x"},
         {"aaaa", "aaa", "ababab", "abab", "x-x-x", "x-x"}},
    };
    for (const TCase& c : cases) {
        TStringList files = c.Lines;
        EXPECT_TRUE(BuildFileList(files, c.Names, [](const std::string&) {}));
        EXPECT_EQ(files, PairNameByName(c.Lines, c.Names)) << c.What;
    }
    // Many small listings over a tiny alphabet reach the cases nobody thought of.
    std::mt19937 random(14);
    // Blanks, '-' and 'd' are in the alphabet so random lines hit the candidate filter and the
    // blank before a name.
    const std::string alphabet = "ab -d";
    auto text = [&](size_t maxLength) {
        // Lengths run from 0 to maxLength, so empty lines and empty names occur.
        std::string t(random() % (maxLength + 1), ' ');
        for (char& ch : t)
            ch = alphabet[random() % alphabet.size()];
        return t;
    };
    for (int round = 0; round < 3000; ++round) {
        TStringList lines, names;
        // Zero to three lines and zero to five names per round.
        for (size_t i = random() % 4; i > 0; --i)
            lines.push_back(text(12));
        for (size_t i = random() % 6; i > 0; --i)
            names.push_back(text(4));
        TStringList files = lines;
        BuildFileList(files, names, [](const std::string&) {});
        ASSERT_EQ(files, PairNameByName(lines, names)) << "round " << round;
    }
}

TEST(ListingTest, PositionalCuttingAgreesWithSplitFirstLine) {
    // The cutting as stated: split the first line off the buffer again and again.
    auto reference = [](const std::vector<std::string>& pieces, TStringList& lines, std::string& remainder) {
        for (const std::string& piece : pieces) {
            // The remainder is prepended to the piece before any cut, as ParseListing does.
            std::string buffer = remainder + piece;
            remainder.clear();
            while (!buffer.empty()) {
                const size_t cr = buffer.find('\r');
                // A buffer with no CR, or with a CR as its last character, waits whole as the
                // remainder, since the cut after a CR needs one more character.
                if (cr == std::string::npos || cr == buffer.size() - 1) {
                    remainder = buffer;
                    break;
                }
                std::string line;
                SplitFirstLine(buffer, line);
                lines.push_back(line);
            }
        }
    };
    std::mt19937 random(1401);
    // Only 'a', CR and LF, so most pieces hold bare CRs, blank lines and line ends split across
    // pieces.
    const std::string alphabet = "a\r\n";
    for (int round = 0; round < 3000; ++round) {
        // One to three pieces of 0 to 7 characters each.
        std::vector<std::string> pieces(1 + random() % 3);
        for (std::string& piece : pieces) {
            piece.resize(random() % 8);
            for (char& ch : piece)
                ch = alphabet[random() % alphabet.size()];
        }
        TStringList lines;
        std::string remainder;
        reference(pieces, lines, remainder);
        TParsed p = Parse("LIST", pieces);
        ASSERT_EQ(p.Lines, lines) << "round " << round;
        ASSERT_EQ(p.Remainder, remainder) << "round " << round;
    }
}

TEST(ListingTest, LoopsOverEntriesStopWhenTold) {
    int allowed = 2;
    // Answers yes twice, then no for good.
    auto keepGoing = [&] { return allowed-- > 0; };
    TStringList names, lines;
    std::string remainder = "x";
    EXPECT_FALSE(ParseListing(
        "a\r\nb\r\nc\r\nd\r\ntail", {"NLST", remainder, names, lines}, [](const std::string&) {}, keepGoing));
    // The remainder "x" joins the first line; after two names the stop drops the rest, tail
    // included, and clears the remainder.
    EXPECT_EQ(names, (TStringList{"xa", "b"}));
    EXPECT_EQ(remainder, "");

    TStringList files = {"-rw-r--r-- 1 a b 1 Dec 1 10:00 a.txt", "-rw-r--r-- 1 a b 1 Dec 1 10:00 b.txt"};
    allowed = 3;  // the two names are indexed, then the first line: the second line is never looked at
    EXPECT_FALSE(BuildFileList(
        files, {"a.txt", "b.txt"}, [](const std::string&) {}, keepGoing));
    // A stopped pairing returns false and leaves the list empty, dropping the name already paired
    // on the first line.
    EXPECT_TRUE(files.empty());
}

TEST(ListingTest, MasksMatchBaseAndExtensionSeparately) {
    struct TCase {
        const char* Mask;
        const char* Name;
        bool Match;
    } cases[] = {
        {"*.*", "a.txt", true},       {"*.*", "README", true},         {"*", "a.txt", true},
        {"*", "README", true},        {"*.txt", "a.txt", true},        {"*.txt", "A.TXT", true},
        {"*.txt", "a.txt2", true},    {"*.txt", "a.b.txt", false},     {"*.txt", "txtfile", true},
        {"*.TXT", "a.txt", true},     {"ACH*.*", "ach0101.edi", true}, {"ACH*.*", "bch0101.edi", false},
        {"ACH*", "ACH0101", true},    {"ACH*", "ACH0101.txt", false},  {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", true},    {"a*.txt", "a.txt", false},      {"*.csv", "C:\\in\\a.csv", true},
        {"a.*", "C:a.csv", false},    {"*.txt", "/out/a.txt", true},   {"/out/a.*", "/out/a.txt", true},
        {"a.*", "/out/a.txt", false}, {"*.csv", "a.txt", false},       {"", "a.txt", true},
    };
    for (auto& c : cases)
        EXPECT_EQ(MatchesMask(c.Mask, c.Name), c.Match) << c.Mask << " ~ " << c.Name;
}

TEST(ListingTest, WildcardAndNameHelpers) {
    // A pattern that covers only the start of the text matches, "*" does not match empty text, and
    // case counts.
    EXPECT_TRUE(WildcardMatch("ab", "abc"));
    EXPECT_FALSE(WildcardMatch("abcd", "abc"));
    EXPECT_FALSE(WildcardMatch("*", ""));
    EXPECT_TRUE(WildcardMatch("", ""));
    EXPECT_TRUE(WildcardMatch("a?c*", "abcdef"));
    EXPECT_FALSE(WildcardMatch("A", "a"));
    // The extension after the last dot, lowered; a name without a dot comes back whole, lowered.
    EXPECT_EQ(NameExtension("A.B.TXT"), "b.txt");
    EXPECT_EQ(NameExtension("ReadMe"), "readme");
    EXPECT_EQ(RemoteFileName("/out/a.txt"), "a.txt");
    EXPECT_EQ(RemoteFileName("a.txt"), "a.txt");
    // The part after the last '/', empty when the path ends with one.
    EXPECT_EQ(RemoteFileName("/out/"), "");
}

TEST(ListingTest, OnlyPlainNamesMayBecomeLocalFileNames) {
    for (const char* ok : {"a.txt", "README", "a..b.txt", ".profile", "x y.csv"})
        EXPECT_TRUE(IsPlainLocalName(ok)) << ok;
    // Empty names, names of dots alone, names with a path separator or a drive colon, and ".. "
    // are all refused.
    for (const char* bad : {"", ".", "..", "...", ".. ", "../x", "..\\x", "sub/a.txt", "C:a", "\\a"})
        EXPECT_FALSE(IsPlainLocalName(bad)) << bad;
}

TEST(FtpSupportTest, ProtocolKeywords) {
    struct TCase {
        const char* Text;
        int32_t Protocol;
    } cases[] = {
        {"FTP", 0},    {"ftp", 0},   {" ftp\t", 0},          {"sftp", 1},           {"SFTPS", 1}, {"FTPS", 3},
        {"ftps", 3},   {"FTPES", 0}, {" ftps implicit ", 4}, {"FTPS  IMPLICIT", 3}, {"", 0},      {"SCP", 0},
        {"xSFTPx", 1},
    };
    for (auto& c : cases)
        EXPECT_EQ(StrToProtocol(c.Text), c.Protocol) << "[" << c.Text << "]";
}

TEST(FtpSupportTest, AuthenticationKeywords) {
    struct TCase {
        const char* Text;
        int32_t Mode;
    } cases[] = {
        {"USEBOTH", 0}, {"useboth", 0}, {"usecert", 2}, {"USECERT ", 1}, {"PASSWORD", 1}, {"", 1},
    };
    for (auto& c : cases)
        EXPECT_EQ(StrToAuthentication(c.Text), c.Mode) << "[" << c.Text << "]";
}

}  // namespace
}  // namespace brannoc
