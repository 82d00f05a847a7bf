// The variable and status commands, run as scripts on a worker thread.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>

#include "tests/engine/ScriptHarness.h"

namespace brannoc::test {
namespace {

// One case: the script lines, the index of the variable to read afterwards, and its expected text.
struct VarCase {
    std::vector<std::string> script;
    int var;
    std::string expected;
};

class VariableCommandsTest : public ::testing::Test {
  protected:
    TTempDriveC drive_;
};

// Each case runs as its own script with the parameter -file=a.edi and must end with code 0,
// whatever its input. The cases show that POS is 1-based and returns 0 when not found. COPY counts
// its start from 1, treats 0 like 1, clips at the end of the text, and gives empty text for a
// start past the end or a negative count.
TEST_F(VariableCommandsTest, StoreTheComputedText) {
    // Math reads non-numbers as 0 and accepts 0x or x hex, so 0x10+1=17 and x1F+1=32. It wraps at
    // 32 bits, so 2147483647+1 gives -2147483648. A target that is not $n, or a command with no
    // arguments, writes $0: empty for the text commands and "0" for math and POS.
    const VarCase cases[] = {
        {{"SETVAR $1, abc", "LENGTH $2, $1"}, 2, "3"},
        {{"SETVAR $2, x", "LENGTH $2, $9"}, 2, ""},  // an empty value empties the variable
        {{"SETVAR $2 = a, b"}, 2, "a, b"},
        {{"TRIM $1, \"  word  \""}, 1, "word"},
        {{"POS $4 = bc, abcbc"}, 4, "2"},
        {{"POS $4 = x, abc"}, 4, "0"},
        {{"POS $4 = \"\", abc"}, 4, "0"},
        {{"POS $4 = B, abc"}, 4, "0"},  // case-sensitive
        {{"COPY $5 = letters, 2, 3"}, 5, "ett"},
        {{"COPY $5 = letters, 0, 2"}, 5, "le"},
        {{"COPY $5 = letters, 6, 10"}, 5, "rs"},
        {{"COPY $5 = letters, 9, 1"}, 5, ""},
        {{"COPY $5 = letters, 2, -1"}, 5, ""},
        {{"MATHADD $3, 5, 7"}, 3, "12"},
        {{"MATHSUB $3, 5, 7"}, 3, "-2"},
        {{"MATHADD $3, abc, 7"}, 3, "7"},
        {{"MATHADD $3, 0x10, 1"}, 3, "17"},
        {{"MATHADD $3, x1F, 1"}, 3, "32"},
        {{"MATHADD $3, 2147483647, 1"}, 3, "-2147483648"},
        {{"MATHSUB $3, -2147483648, 1"}, 3, "2147483647"},
        {{"MATHADD total, 1, 2"}, 0, "3"},
        {{"SETVAR $1, 2", "MATHADD $3 = $1, 5"}, 3, "7"},
        {{"SETVAR $0, abc", "SETVAR $1, 2", "MATHADD $3 = $1, 5"}, 3, "0"},  // the list reads as $0
        {{"SETVAR $1, 4", "MATHADD $3, 5, $1"}, 3, "9"},
        {{"SETVAR $0, x", "SETVAR"}, 0, ""},
        {{"SETVAR $0, x", "TRIM"}, 0, ""},
        {{"SETVAR $0, x", "LENGTH"}, 0, ""},
        {{"SETVAR $0, x", "COPY"}, 0, ""},
        {{"MATHADD"}, 0, "0"},
        {{"MATHSUB"}, 0, "0"},
        {{"POS"}, 0, "0"},
        {{"SETVAR $64, top"}, 64, "top"},
        {{"SETVAR $1, \"{FILE}\"", "SETVAR $2, $1"}, 2, "a.edi"},  // substituted each time it is read
    };
    for (const VarCase& c : cases) {
        // Failures are labelled with the case's last script line.
        SCOPED_TRACE(c.script.back());
        TRunOptions options;
        options.Params = {"-file=a.edi"};
        const TRunOutcome o = RunScriptLines(c.script, options);
        EXPECT_EQ(o.Vars[c.var], c.expected);
        EXPECT_EQ(o.Results.ResultCode, 0);
    }
}

// STATUSMSG joins the pieces around "+" with no space and keeps a quoted comma. STATUSPERCENT
// shows a non-number as 0 and passes 150 through unchanged. SHOWSTATUS produces no Msg or Gauge
// entry. The leading Gauge:0 comes before the script's own updates.
TEST_F(VariableCommandsTest, StatusCommands) {
    std::vector<std::string> opened;
    TRunOptions options;
    // Prepare runs before the script starts; the opener records each path instead of opening it.
    options.Prepare = [&opened](TFTPScriptThread& t) {
        t.SetShellOpener([&opened](const std::string& path) { opened.push_back(path); });
    };
    const TRunOutcome o = RunScriptLines(
        {"SETVAR $1, C:\\out\\report.txt", "STATUSMSG Working + $1", "STATUSMSG \"a, b\"", "STATUSPERCENT 50",
         "STATUSPERCENT half", "STATUSPERCENT 150", "SHOWSTATUS anything", "SHOWFILE $1"},
        options);
    std::vector<std::string> shown;
    for (const std::string& c : o.Calls) {
        if (c.rfind("Msg:", 0) == 0 || c.rfind("Gauge:", 0) == 0) {
            shown.push_back(c);
        }
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Gauge:0", "Msg:WorkingC:\\out\\report.txt", "Msg:a, b",
                                               "Gauge:50", "Gauge:0", "Gauge:150"}));
    EXPECT_EQ(opened, std::vector<std::string>{"C:\\out\\report.txt"});
    EXPECT_EQ(o.Results.ResultText, "OK");
}

// DUMPSTATUS with no path writes C:\qnFTPStatus.txt. Each dump starts with the current settings
// block, followed by the earlier blocks, each ending in a line of 36 stars and a blank line, and
// then the status log so far.
TEST_F(VariableCommandsTest, DumpStatusWritesSettingsBlockAndStatusLog) {
    TRunOptions options;
    // SHOWFILE stands for someone who replaces a dump file while the run goes on.
    options.Prepare = [this](TFTPScriptThread& t) {
        t.SetShellOpener([this](const std::string&) {
            std::ofstream(drive_.Root() + "/second.txt", std::ios::binary | std::ios::trunc) << "edited";
        });
    };
    const TRunOutcome o =
        RunScriptLines({"STATUSMSG a", "DUMPSTATUS", "SETPORT 2121", "DUMPSTATUS C:\\second.txt",
                        "DUMPSTATUS C:\\second.txt", "SHOWFILE x", "DUMPSTATUS C:\\second.txt", "DUMPSTATUS"},
                       options);
    EXPECT_EQ(o.Results.ResultText, "OK");
    const std::string first = drive_.Read("C:\\qnFTPStatus.txt");
    const std::string second = drive_.Read("C:\\second.txt");
    const std::string stars = std::string(36, '*') + "\r\n\r\n";
    ASSERT_EQ(first.rfind("HostName = localhost\r\nProtocol = 0\r\nLogin = KWPD5T38\r\n", 0), 0u) << first;
    // Returns the text from `from` through the stars line's first CRLF, dropping the blank line's
    // CRLF; with no stars it returns empty. That is why the next block starts at newBlock.size() +
    // 2.
    auto blockAt = [&stars](const std::string& text, size_t from) {
        const size_t end = text.find(stars, from);
        return end == std::string::npos ? std::string() : text.substr(from, end + stars.size() - 2 - from);
    };
    // The last dump: its own block, the earlier block (the port changed in between), then the log.
    const std::string newBlock = blockAt(first, 0);
    const std::string oldBlock = blockAt(first, newBlock.size() + 2);
    ASSERT_NE(newBlock.find("\r\nPort = 2121\r\n"), std::string::npos) << first;
    ASSERT_NE(oldBlock.find("\r\nPort = 10022\r\n"), std::string::npos) << first;
    const std::string log =
        "\r\nStarting Script using version FakeXfer 1.0\r\n\r\n*SCRIPT* STATUSMSG a\r\n\r\n*SCRIPT* "
        "DUMPSTATUS\r\n\r\n*SCRIPT* SETPORT 2121\r\n\r\n*SCRIPT* DUMPSTATUS C:\\second.txt\r\n\r\n*SCRIPT* "
        "DUMPSTATUS C:\\second.txt\r\n\r\n*SCRIPT* SHOWFILE x\r\n\r\n*SCRIPT* DUMPSTATUS C:\\second.txt\r\n";
    EXPECT_EQ(first, newBlock + "\r\n" + oldBlock + "\r\n" + log + "\r\n*SCRIPT* DUMPSTATUS\r\n");
    // Dumps with unchanged settings add no block; a file changed by someone else is written whole.
    EXPECT_EQ(second, newBlock + "\r\n" + oldBlock + "\r\n" + log);
    // Both files end up with mode 0600, including second.txt after the opener recreated it through
    // ofstream.
    for (const char* file : {"/qnFTPStatus.txt", "/second.txt"}) {
        struct stat st {};
        ASSERT_EQ(::stat((drive_.Root() + file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;  // dumps are for their owner only
    }
}

// A dump that cannot be written ends the run with code -1, and the result text names the path. The
// final hand-over is still the host's last call.
TEST_F(VariableCommandsTest, DumpToAnUnwritablePlaceEndsTheRunWithItsCause) {
    const TRunOutcome o = RunScriptLines({"DUMPSTATUS C:\\missing\\folder\\x.txt", "STATUSMSG never"});
    EXPECT_EQ(o.Results.ResultCode, -1);
    EXPECT_NE(o.Results.ResultText.find("C:\\missing\\folder\\x.txt"), std::string::npos)
        << o.Results.ResultText;
    EXPECT_EQ(o.Calls.back(), "Finished");
}

}  // namespace
}  // namespace brannoc::test
