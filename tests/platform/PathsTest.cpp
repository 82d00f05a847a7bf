#include "platform/Paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/FolderIndex.h"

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

// Every case below holds for a name resolved through a run's index and for one resolved alone.
TEST_F(PathsTest, NamesAreFoundWithoutRegardToCaseAsTheFolderChanges) {
    for (const bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "through an index" : "without an index");
        platform::TFolderIndex index;
        platform::TFolderIndex* names = indexed ? &index : nullptr;
        fs::remove_all(root_ / "IN");
        const fs::path in = root_ / "In";
        fs::create_directories(in);
        std::ofstream(in / "Report.TXT") << "x";
        std::ofstream(in / "b.txt") << "x";
        const std::string base = root_.string() + "/In/";
        auto native = [names](const std::string& name) {
            return platform::NativePath("c:\\in\\" + name, names);
        };
        EXPECT_EQ(native("report.txt"), base + "Report.TXT");
        EXPECT_EQ(native("B.TXT"), base + "b.txt");
        EXPECT_EQ(native("new.txt"), base + "new.txt");

        // Files made, renamed and removed during the run, by this process or another.
        std::ofstream(in / "Late.Csv") << "x";
        EXPECT_EQ(native("LATE.CSV"), base + "Late.Csv");
        fs::rename(in / "Late.Csv", in / "Moved.csv");
        EXPECT_EQ(native("late.csv"), base + "late.csv");
        EXPECT_EQ(native("MOVED.CSV"), base + "Moved.csv");
        fs::remove(in / "Report.TXT");
        EXPECT_EQ(native("REPORT.txt"), base + "REPORT.txt");
        ASSERT_EQ(std::system(("touch '" + base + "Shell.Made'").c_str()), 0);
        EXPECT_EQ(native("shell.made"), base + "Shell.Made");

        // Two names that differ only in case: the smallest is taken, and the other once it is alone.
        std::ofstream(in / "twin.txt") << "x";
        std::ofstream(in / "TWIN.txt") << "x";
        EXPECT_EQ(native("Twin.TXT"), base + "TWIN.txt");
        fs::remove(in / "TWIN.txt");
        EXPECT_EQ(native("Twin.TXT"), base + "twin.txt");

        // A folder removed and made again under another spelling is read afresh.
        fs::remove_all(in);
        fs::create_directories(root_ / "IN");
        std::ofstream(root_ / "IN" / "Again.txt") << "x";
        EXPECT_EQ(native("again.txt"), root_.string() + "/IN/Again.txt");
    }
}

TEST_F(PathsTest, ManyFoldersAreKeptApartAndTheOldestGiveWay) {
    // More folders than an index keeps at once, each with its own names, looked up round after round.
    for (int i = 0; i < 40; ++i) {
        fs::create_directories(root_ / ("D" + std::to_string(i)));
        std::ofstream(root_ / ("D" + std::to_string(i)) / ("F" + std::to_string(i) + ".TXT")) << "x";
    }
    platform::TFolderIndex index;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 40; ++i) {
            const std::string n = std::to_string(i);
            EXPECT_EQ(platform::NativePath("C:\\d" + n + "\\f" + n + ".txt", &index),
                      root_.string() + "/D" + n + "/F" + n + ".TXT");
            EXPECT_EQ(platform::NativePath("C:\\d" + n + "\\f" + n + "x.txt", &index),
                      root_.string() + "/D" + n + "/f" + n + "x.txt");
        }
    }
}

// Each index is its own: two runs' indexes of one folder both follow it, and a name resolved
// without an index needs none.
TEST_F(PathsTest, IndexesAreIndependent) {
    const fs::path in = root_ / "Shared";
    fs::create_directories(in);
    std::ofstream(in / "A.txt") << "x";
    const std::string base = root_.string() + "/Shared/";
    auto first = std::make_unique<platform::TFolderIndex>();
    platform::TFolderIndex second;
    EXPECT_EQ(platform::NativePath("C:\\shared\\a.TXT", first.get()), base + "A.txt");
    EXPECT_EQ(platform::NativePath("C:\\shared\\a.TXT", &second), base + "A.txt");
    first.reset();  // one run ends
    std::ofstream(in / "Late.txt") << "x";
    EXPECT_EQ(platform::NativePath("C:\\shared\\LATE.TXT", &second), base + "Late.txt");
    EXPECT_EQ(platform::NativePath("C:\\shared\\LATE.TXT"), base + "Late.txt");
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
