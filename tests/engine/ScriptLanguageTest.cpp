// Line syntax and argument evaluation, read straight off a script thread that never starts.
#include <gtest/gtest.h>

#include "engine/ScriptThread.h"
#include "tests/engine/ScriptHarness.h"

namespace brannoc::test {
namespace {

class LanguageTest : public ::testing::Test {
  protected:
    void Make(std::vector<std::string> params = {}, std::string downloadPath = "") {
        TRunOptions options;
        options.Params = std::move(params);
        options.DownloadPath = std::move(downloadPath);
        thread_ = std::make_unique<TFTPScriptThread>(MakeSettings({}, options), &host_,
                                                     FakeComponents(std::make_shared<TFakeFtpState>()));
    }
    TTempDriveC drive_;
    TTestHost host_;
    std::unique_ptr<TFTPScriptThread> thread_;
};

TEST(CommandWordTest, WordAndArgumentText) {
    struct Case {
        std::string line, word, args;
    };
    const Case cases[] = {
        {"10. GET a.txt, b.txt", "GET", "a.txt, b.txt"},
        {"10 GET x", "10", "GET x"},  // a line number needs its "."
        {"get\tx y", "GET\tX", "y"},  // a tab is no separator
        {"message   hello  ", "MESSAGE", "hello"},
        {"DONE", "DONE", ""},
        {"", "", ""},
        {"[SECTION]", "[SECTION]", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TFTPScriptThread::GetCommandWord(c.line), c.word) << c.line;
        EXPECT_EQ(TFTPScriptThread::GetCommandArgs(c.line), c.args) << c.line;
    }
}

struct ArgCase {
    std::string line;
    std::vector<std::pair<int, std::string>> vars;
    std::string arg1, arg2, raw;
};

TEST_F(LanguageTest, ArgumentsAreSplitQuotedJoinedAndSubstituted) {
    Make({"-file=abc.edi\r", "\n-bankid=BANK1", "-empty=", "plainline", "-download=C:\\in\\{file}"},
         "C:\\dl\\");
    const ArgCase cases[] = {
        // "=" beats an earlier ",".
        {"X a, b = c", {}, "a, b", "c", "a, b"},
        // Separator before a quote counts; argument 2 loses its quotes.
        {"PUT C:\\a.txt, \"/in/b.txt\"", {}, "C:\\a.txt", "/in/b.txt", "C:\\a.txt"},
        // A quoted part with a "," after an unquoted start stays whole.
        {"MESSAGE Hello \"a, b\" there", {}, "Hello \"a, b\" there", "b\" there", "Hello \"a"},
        // A leading quoted literal is the whole argument, "+" terms and all.
        {"X \"lit\" + $1", {{1, "v"}}, "lit", "", "lit"},
        {"X \"a\", \"b\"", {}, "a", "", "a"},
        {"X \" in ner \"", {}, " in ner ", "", " in ner "},
        // An opening quote without a closing one gives nothing.
        {"X \"open, b", {}, "", "b", ""},
        // "+" joins terms; quotes do not protect a "+".
        {"X $1 + \"a+b\"", {{1, "v"}}, "v\"ab\"", "", "$1 + \"a+b\""},
        {"X $1 + {nope} + \"z\"", {{1, "v"}}, "vz", "", "$1 + {nope} + \"z\""},
        {"X {FILE} + \".txt\"", {}, "abc.edi.txt", "", "{FILE} + \".txt\""},
        {"X $1 + $2, $2 + \"!\"", {{1, "a"}, {2, "b"}}, "ab", "b!", "$1 + $2"},
        // Braces: value without CR, text after "}" dropped, unknown names stay as written.
        {"X {file}.txt", {}, "abc.edi", "", "{file}.txt"},
        {"X {BankId}", {}, "BANK1", "", "{BankId}"},
        {"X {NOPE}", {}, "{NOPE}", "", "{NOPE}"},
        {"X {EMPTY}", {}, "{EMPTY}", "", "{EMPTY}"},
        {"X {MYDOWNLOAD}", {}, "C:\\dl\\", "", "{MYDOWNLOAD}"},
        {"X {download}", {}, "C:\\in\\{file}", "", "{download}"},
        {"X {", {}, "plainline", "", "{"},
        // Variable references.
        {"X $5", {}, "$5", "", "$5"},
        {"X $5, b", {}, "", "b", "$5"},
        {"X $1", {{1, "{FILE}"}}, "abc.edi", "", "$1"},
        {"X $1a", {{0, "zero"}, {1, "one"}}, "zero", "", "$1a"},
        {"X $1 , b", {{1, "one"}}, "one", "b", "$1"},
        {"X $1 , b", {{0, "zero"}, {1, "one"}}, "zero", "b", "$1"},
        {"X a, $2", {{2, "two"}}, "a", "two", "a"},
        {"X", {}, "", "", ""},
    };
    for (const ArgCase& c : cases) {
        thread_->SetVars({});
        for (const auto& [n, v] : c.vars) {
            thread_->Var(n) = v;
        }
        EXPECT_EQ(thread_->GetArgValue(c.line, 1), c.arg1) << c.line;
        EXPECT_EQ(thread_->GetArgValue(c.line, 2), c.arg2) << c.line;
        EXPECT_EQ(TFTPScriptThread::GetArgRaw(c.line), c.raw) << c.line;
    }
}

TEST_F(LanguageTest, SubArgumentsOfAnEvaluatedList) {
    Make({"-count=42"});
    struct Case {
        std::string list;
        std::vector<std::pair<int, std::string>> vars;
        std::string s1, s2, s3;
    };
    const Case cases[] = {
        {"letters, 2, 3", {}, "letters", "2", "3"},
        {"a = b, c", {}, "a", "b, c", "b, c"},  // only the first "=" cuts; sub 2 has no second "="
        {"\"x, y\", 5", {}, "x, y", "", ""},    // only the first "," is a candidate
        {"$1, 5", {{1, "2"}}, "2", "5", "5"},
        {"1, {COUNT}", {}, "1", "42", "42"},
        {"", {}, "", "", ""},
    };
    for (const Case& c : cases) {
        thread_->SetVars({});
        for (const auto& [n, v] : c.vars) {
            thread_->Var(n) = v;
        }
        bool quoted = false;
        EXPECT_EQ(thread_->GetSubArg(c.list, 1, quoted), c.s1) << c.list;
        EXPECT_EQ(thread_->GetSubArg(c.list, 2, quoted), c.s2) << c.list;
        EXPECT_EQ(thread_->GetSubArg(c.list, 3, quoted), c.s3) << c.list;
    }
    // Substituted as a whole first, only what stands before "}" survives.
    EXPECT_EQ(thread_->GetArgEval("MATHADD $1, {COUNT}, 1", 2), "42");
}

TEST_F(LanguageTest, VariableNumbersAndTheirRange) {
    Make();
    EXPECT_EQ(TFTPScriptThread::VarIndex("$12"), 12);
    EXPECT_EQ(TFTPScriptThread::VarIndex("total"), 0);
    EXPECT_EQ(TFTPScriptThread::VarIndex("$x"), 0);
    EXPECT_EQ(TFTPScriptThread::VarIndex("$$10"), 16);  // hexadecimal, like every whole number
    EXPECT_EQ(TFTPScriptThread::VarIndex("$3 = x"), 3);
    thread_->Var(64) = "last";
    EXPECT_EQ(thread_->ResolveVar("$64"), "last");
    EXPECT_THROW(thread_->ResolveVar("$65"), EVarRangeError);
    EXPECT_THROW(thread_->ResolveVar("$-1"), EVarRangeError);
}

TEST(ParamLineTest, NameAndValue) {
    struct Case {
        std::string line, name, value;
    };
    const Case cases[] = {
        {"-file=a=b\r", "FILE", "a=b"}, {"\n-BankId=X", "BANKID", "X"},
        {"no dash=1", "NO DASH", "1"},  {"a=b-c", "", "b-c"},  // "=" before "-"
        {"plain", "", "plain"},
    };
    for (const Case& c : cases) {
        std::string name, value;
        TFTPScriptThread::ParseParam(c.line, name, value);
        EXPECT_EQ(name, c.name) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
    }
}

}  // namespace
}  // namespace brannoc::test
