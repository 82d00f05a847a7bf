#include "platform/Paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class PathsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("paths-test-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "ProgramData" / "Quenlar");
        ::setenv("BRANNOC_DRIVE_C", (root_.string() + "/").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("BRANNOC_DRIVE_C");
        fs::remove_all(root_);
    }
    fs::path root_;
};

TEST_F(PathsTest, MapsDriveCWithEitherSeparatorAndAnyCase) {
    const std::string base = root_.string();
    EXPECT_EQ(platform::NativePath("C:\\ProgramData\\Quenlar\\x.txt"), base + "/ProgramData/Quenlar/x.txt");
    EXPECT_EQ(platform::NativePath("c:/programdata/QUENLAR/WebEngine/"),
              base + "/ProgramData/Quenlar/WebEngine/");
    EXPECT_EQ(platform::NativePath("c:\\qnFTPStatus.txt"), base + "/qnFTPStatus.txt");
    EXPECT_EQ(platform::NativePath("C:"), base);
}

TEST_F(PathsTest, LeavesLinuxPathsAloneButForBackslashes) {
    EXPECT_EQ(platform::NativePath("/tmp/a/b"), "/tmp/a/b");
    EXPECT_EQ(platform::NativePath("rel\\x.as3"), "rel/x.as3");
}

TEST_F(PathsTest, QueriesAndCreatesThroughTheMapping) {
    EXPECT_TRUE(platform::DirectoryExists("C:\\PROGRAMDATA\\quenlar"));
    EXPECT_FALSE(platform::FileExists("C:\\ProgramData\\Quenlar"));
    EXPECT_TRUE(platform::ForceDirectories("C:\\ProgramData\\Quenlar\\WebEngine\\Scripts\\"));
    EXPECT_TRUE(fs::is_directory(root_ / "ProgramData" / "Quenlar" / "WebEngine" / "Scripts"));
}

TEST(PathHelpers, SplitNamesWithBothSeparators) {
    struct {
        const char *path, *dir, *name, *ext;
    } cases[] = {
        {"C:\\a\\b.as3", "C:\\a\\", "b.as3", ".as3"},
        {"/x/y/z.tar.gz", "/x/y/", "z.tar.gz", ".gz"},
        {"C:name", "C:", "name", ""},
        {"plain", "", "plain", ""},
        {"dir.d\\file", "dir.d\\", "file", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ExtractFilePath(c.path), c.dir) << c.path;
        EXPECT_EQ(platform::ExtractFileName(c.path), c.name) << c.path;
        EXPECT_EQ(platform::ExtractFileExt(c.path), c.ext) << c.path;
    }
    EXPECT_EQ(platform::ChangeFileExt("C:\\s\\bank.cfg", ".as3"), "C:\\s\\bank.as3");
    EXPECT_EQ(platform::IncludeTrailingPathDelimiter("C:\\s"), "C:\\s\\");
    EXPECT_EQ(platform::IncludeTrailingPathDelimiter("/s"), "/s/");
    EXPECT_EQ(platform::IncludeTrailingPathDelimiter("/s/"), "/s/");
}

TEST(PartFileStem, LeavesRoomForTheSuffixWithinOneFileName) {
    const std::string longest(255, 'n');
    struct Case {
        std::string target, stem;
    };
    const Case cases[] = {
        {"/in/a.sta", "/in/a.sta.part-"},
        {"a.sta", "a.sta.part-"},
        {"/in/" + std::string(241, 'm'), "/in/" + std::string(241, 'm') + ".part-"},  // 241 + 6 + 8 = 255
        {"/in/" + std::string(242, 'm'), "/in/" + std::string(241, 'm') + ".part-"},
        {"/in/" + longest, "/in/" + std::string(241, 'n') + ".part-"},
        {longest, std::string(241, 'n') + ".part-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::PartFileStem(c.target, 8), c.stem) << c.target.size();
}

}  // namespace
