/*
 * Tests the parameter-line helpers: option normalisation and lookup, boolean and comma texts,
 * splitting a block into lines, the end marker, the download stamp, and ReadParamBlock on a pipe.
 * The reader tests share a fixture that owns one pipe. They write into one end, sometimes from a
 * thread with pauses between writes, and read the other end with a time limit, checking both the
 * bytes returned and how long the read took.
 */
#include "brannoc/ParamLines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

using namespace brannoc;
using namespace std::chrono_literals;

TEST(ParamLines, LineRoutines) {
    // Only the name up to the first '=' is lower-cased; the value keeps its case and any '=' of
    // its own.
    EXPECT_EQ(NormalizeParam("-BankID=Abc=DEF"), "-bankid=Abc=DEF");
    EXPECT_EQ(NormalizeParam("NO EQUALS"), "NO EQUALS");
    // The result is one plus the option's position, or 0 when it is absent: at the start it is 1,
    // and after a leading LF it is 2.
    EXPECT_EQ(ParamHasOption("-UseProxy=", "-useproxy=1"), 1u);
    EXPECT_EQ(ParamHasOption("-d=", "\n-d=verbose"), 2u);
    EXPECT_EQ(ParamHasOption("-d=", "-file=C:\\-D=x"), 0u);  // only lower-case occurrences count
    // The option text is removed wherever it stands, even inside another option's value.
    EXPECT_EQ(StripOption("\n-d=verbose", "-d="), "\nverbose");
    EXPECT_EQ(StripOption("-file=a-d=b", "-d="), "-file=ab");
}

TEST(ParamLines, BooleanTexts) {
    struct Case {
        const char* text;
        bool value;
    } ok[] = {{"True", true}, {"tRUE", true}, {"false", false}, {"FALSE", false}, {"1", true},
              {"-1", true},   {"0", false},   {"2", true},      {"0.0", false},   {" 1", true}};
    // Numbers count by value, so zero and "0.0" are false and any other number is true, and a
    // leading blank is accepted; the words true and false match in any case.
    for (const Case& c : ok)
        EXPECT_EQ(StrToBool(c.text), c.value) << c.text;
    // An empty text, other words, and text with trailing characters all throw EConvertError, whose
    // message quotes the text.
    for (const char* bad : {"", "yes", "on", "1x", "truex", "0x1"}) {
        try {
            StrToBool(bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid boolean value");
        }
    }
}

TEST(ParamLines, CommaText) {
    EXPECT_EQ(CommaText({"a@x", "b@y"}), "a@x,b@y");
    // A single empty entry is written as a quoted pair, but an empty entry among others stays
    // bare.
    EXPECT_EQ(CommaText({""}), "\"\"");
    EXPECT_EQ(CommaText({"", "x"}), ",x");
    // An entry holding a blank, comma, quote or tab is quoted, and its inner quotes are doubled.
    EXPECT_EQ(CommaText({"a b", "c,d", "say \"hi\"", "\tx"}), "\"a b\",\"c,d\",\"say \"\"hi\"\"\",\"\tx\"");
}

TEST(ParamLines, CrLfAndCrLfEachEndALine) {
    struct Case {
        std::string block;
        std::vector<std::string> lines;
    } cases[] = {
        {"-a=1\r-b=2\r", {"-a=1", "-b=2"}},
        {"-a=1\n-b=2\n", {"-a=1", "-b=2"}},
        {"-a=1\r\n-b=2\r\n", {"-a=1", "-b=2"}},
        {"-a=1\r\n-b=2\n-c=3\r", {"-a=1", "-b=2", "-c=3"}},
        // Empty lines stay lines; LF CR is two line ends.
        {"-a=1\r\r-b", {"-a=1", "", "-b"}},
        {"-a=1\n\r-b\r\n\r\n", {"-a=1", "", "-b", ""}},
        // The block ends at its first NUL; a last fragment without a line end is kept.
        {std::string("-a=1\r-b=2\0-c=3\r", 15), {"-a=1", "-b=2"}},
    };
    // The NUL case passes an explicit length so that the string keeps the bytes after the NUL.
    for (const Case& c : cases)
        EXPECT_EQ(SplitParamBlock(c.block), c.lines) << c.block;
}

TEST(ParamLines, MarkerIsAWholeLine) {
    // Blanks and tabs around the marker are ignored, and so is case, but the marker must fill the
    // whole line.
    for (const char* yes : {"-END-", "-end-", "-End-", "  -END-\t", "\t-end- "})
        EXPECT_TRUE(IsParamMarker(yes)) << yes;
    for (const char* no : {"", "-END", "END", "-reference=batch-end-of-day", "-END-x", "x-END-", "- END -"})
        EXPECT_FALSE(IsParamMarker(no)) << no;
}

TEST(ParamLines, DownloadStampFormat) {
    std::tm tm{};
    // Month 2 is March, and tm_isdst -1 lets mktime choose daylight time. The stamp is
    // yyyymmdd_hhmm followed by milliseconds, without the seconds: 07:05:59 plus 42 ms gives
    // 0705_042.
    tm.tm_year = 2026 - 1900, tm.tm_mon = 2, tm.tm_mday = 4, tm.tm_hour = 7, tm.tm_min = 5, tm.tm_sec = 59;
    tm.tm_isdst = -1;
    auto t = std::chrono::system_clock::from_time_t(std::mktime(&tm)) + 42ms;
    EXPECT_EQ(DownloadStamp(t), "20260304_0705_042");
}

class ParamReader : public ::testing::Test {
  protected:
    // Each test gets a fresh pipe; CloseWriter sets fds_[1] to -1 so that TearDown does not close
    // it a second time.
    void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
    void TearDown() override {
        close(fds_[0]);
        if (fds_[1] >= 0)
            close(fds_[1]);
    }
    void Write(const std::string& s) { ASSERT_EQ(write(fds_[1], s.data(), s.size()), ssize_t(s.size())); }
    void CloseWriter() {
        close(fds_[1]);
        fds_[1] = -1;
    }
    int fds_[2];
};

TEST_F(ParamReader, EmptyInputReturnsNothingAtOnce) {
    CloseWriter();
    auto t0 = std::chrono::steady_clock::now();
    // With the writer closed, end of input comes at once and no block is returned, long before the
    // 10 s limit.
    EXPECT_FALSE(ReadParamBlock(fds_[0], 10s).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
}

TEST_F(ParamReader, StopsAtMarkerLineWithoutEndOfInput) {
    // The marker comes in a second write 100 ms later while the writer stays open, so only the
    // marker can end this read.
    std::thread writer([&] {
        Write("-bankid=X\r");
        std::this_thread::sleep_for(100ms);
        Write("-End-\r");
    });
    auto t0 = std::chrono::steady_clock::now();
    auto block = ReadParamBlock(fds_[0], 10s);
    writer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_EQ(block.value_or(""), "-bankid=X\r-End-\r");
}

// A value holding "-end-" must not end the block: the parent's second piece still belongs to it.
TEST_F(ParamReader, EndInsideAValueDoesNotEndTheBlock) {
    const std::string first = "-bankid=X\r\n-reference=batch-END-of-day\r\n";
    const std::string second = "-file=payments.edi\n -end- \n";  // LF alone ends lines too
    std::thread writer([&] {
        Write(first);
        std::this_thread::sleep_for(300ms);
        Write(second);
    });
    // The first piece holds -END- inside a value, so the reader must wait through the 300 ms pause
    // for the second piece, whose marker line has blanks around it.
    auto block = ReadParamBlock(fds_[0], 10s);
    writer.join();
    EXPECT_EQ(block.value_or(""), first + second);
}

TEST_F(ParamReader, TakesAtMost2048BytesAndStopsAtTheWait) {
    std::string big(3000, 'a');
    Write(big);
    // The reader stops after kParamBlockSize bytes even though no marker has arrived.
    auto block = ReadParamBlock(fds_[0], 10s);
    EXPECT_EQ(block.value_or("").size(), kParamBlockSize);
    // The pipe still holds the rest: a second block would start there, but nothing reads it.
    Write("-bankid=X\r");  // no marker, no end: the wait bounds the read
    auto t0 = std::chrono::steady_clock::now();
    // Only the 300 ms limit ends this read; it returns the bytes left over from the first write
    // plus the 10 bytes of "-bankid=X\r".
    auto rest = ReadParamBlock(fds_[0], 300ms);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 250ms);
    EXPECT_EQ(rest.value_or("").size(), 3000 - kParamBlockSize + 10);
}
