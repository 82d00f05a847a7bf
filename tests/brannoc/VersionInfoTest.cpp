/*
 * Checks that the version text embedded in this test executable is read back, and that a
 * non-executable file, a missing file or an unmatched table yields no version.
 */
#include "brannoc/VersionInfo.h"

#include <gtest/gtest.h>

#include "platform/Paths.h"
#include "tests/brannoc/ChildProcess.h"

BRANNOC_EMBED_VERSION_INFO("7.8.9");

using namespace brannoc;
using namespace brannoc::testing;

TEST(VersionInfo, ReadsTheRunningExecutablesVersion) {
    EXPECT_EQ(GetFileVersionText(), "7.8.9");
}

TEST(VersionInfo, NoInformationOrNoTable) {
    TTempDir dir;
    WriteFile(dir.Path() + "/plain", "not an executable");
    EXPECT_EQ(GetFileVersionText(dir.Path() + "/plain"), "No version information found");
    EXPECT_EQ(GetFileVersionText(dir.Path() + "/missing"), "No version information found");
    // Information without the US English, Windows-1252 table gives an empty text.
    std::string info("StringFileInfo\\040704B0\\FileVersion=1.0", 40);
    // The 40-character length above takes the literal's 39 characters plus its closing NUL, so
    // this adds a second NUL.
    info += '\0';
    std::string value;
    // The info names table 040704B0, but the query asks for 040904E4.
    EXPECT_FALSE(QueryVersionValue(info, "StringFileInfo\\040904E4\\FileVersion", value));
}
