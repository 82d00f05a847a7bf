#include "platform/StrConv.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* text;
    int32_t expected;  // with the default -7
};

TEST(StrToIntDef, FollowsTheWholeNumberRule) {
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"  42", 42},
        {"\t+42", 42},
        {"-42", -42},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", -7},   // does not fit
        {"-2147483649", -7},  // does not fit
        {"99999999999999999999", -7},
        {"$1F", 31},
        {"x1f", 31},
        {"X1F", 31},
        {"0x10", 16},
        {"0X10", 16},
        {"-$10", -16},
        {"$7FFFFFFF", 2147483647},
        {"$80000000", -7},
        {"-$80000000", INT32_MIN},
        {"", -7},
        {"   ", -7},
        {"+", -7},
        {"$", -7},
        {"0x", -7},
        {"12 ", -7},  // trailing blank is not used up
        {"12a", -7},
        {"1F", -7},  // hex digits only after a prefix
        {"--1", -7},
        {"0010", 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::StrToIntDef(c.text, -7), c.expected) << "'" << c.text << "'";
}

TEST(IntToStr, WritesPlainDecimal) {
    EXPECT_EQ(platform::IntToStr(-2147483648LL), "-2147483648");
    EXPECT_EQ(platform::IntToStr(0), "0");
    EXPECT_EQ(platform::IntToStr(17), "17");
}

TEST(EscapeControls, EveryControlCharacterShownAndTheRestKept) {
    const std::pair<std::string, std::string> cases[] = {
        {"550 a.txt: No such file", "550 a.txt: No such file"},
        {"line\r\nDELE x", "line\\r\\nDELE x"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0bell\a", 9), "nul\\x00bell\\x07"},
        {"\x1b[2J\x7f", "\\x1B[2J\\x7F"},
        {"C:\\In\\caf\xc3\xa9.txt", "C:\\In\\caf\xc3\xa9.txt"},  // backslashes and 8-bit text unchanged
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(platform::EscapeControls(text), escaped);
}

}  // namespace
