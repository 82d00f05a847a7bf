// Ostrevik updates an installation from this build (its Brannoc and libftpxfer.so), and the Brannoc of
// that installation then runs the sample bank script against a real FTP server on 127.0.0.1 with the
// component Ostrevik copied into the system folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/brannoc/ChildProcess.h"
#include "tests/install/DemoBankRun.h"
#include "tests/updater/FakeInstallation.h"

using namespace brannoc::testing;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

namespace {

const std::string kBuild = BRANNOC_BINARY_DIR;
const std::string kSample = std::string(BRANNOC_SOURCE_DIR) + "/examples/DEMOBANK.txt";

brannoc_test::TServerFixture& Servers() {
    static brannoc_test::TServerFixture servers({"pyftpd"});
    return servers;
}

}  // namespace

TEST(UpdatedInstallation, BrannocRunsWithTheComponentOstrevikInstalled) {
    ostrevik::testing::FakeInstallation f;
    f.StandardLayout();  // an old engine and a stale library file that no loader accepts
    for (const char* file : {"Brannoc", "libftpxfer.so"})
        fs::copy_file(kBuild + "/" + file, f.Native(f.NewDir() + file), fs::copy_options::overwrite_existing);

    ostrevik::testing::RunResult update = f.Run("\n");
    ASSERT_FALSE(update.timedOut);
    ASSERT_FALSE(update.lines.empty());
    EXPECT_EQ(update.lines.back(), "Press enter to exit");
    const std::string installed = f.Native("C:\\ProgramData\\Quenlar\\WebEngine\\Brannoc");
    const std::string library = f.Native("C:\\Windows\\SysWOW64\\libftpxfer.so");
    ASSERT_EQ(ReadFile(installed), ReadFile(kBuild + "/Brannoc"));
    ASSERT_EQ(ReadFile(library), ReadFile(kBuild + "/libftpxfer.so"));
    // Nothing beside the installed engine could serve instead.
    ASSERT_FALSE(fs::exists(fs::path(installed).parent_path() / "libftpxfer.so"));

    TDemoBank bank(Servers(), f.Root());
    TDemoBankRun run = bank.Run(installed, kBuild + "/as3tool", kSample, f.Native("C:"));
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Stderr, "");
    EXPECT_THAT(run.Downloaded, ElementsAre("2026-01.sta", "2026-02.sta"));
    EXPECT_TRUE(run.Uploaded);
    EXPECT_EQ(ComponentLine(run), "FTP component: " + fs::canonical(library).string());
}

// A folder that holds files named like the libraries the programs link (a download folder, say) is
// no place the loader looks: the programs of the build folder start there and Brannoc loads its
// component there, as an installed copy would.
TEST(UpdatedInstallation, ProgramsStartedInAFolderOfLookalikeLibrariesIgnoreThem) {
    TTempDir dir;
    const std::string folder = dir.Path() + "/lookalikes";
    fs::create_directories(folder);
    for (const char* name : {"libc.so.6", "libstdc++.so.6", "libgcc_s.so.1", "libcurl.so.4", "libssh.so.4",
                             "libcrypto.so.3", "libfltk.so.1.3", "libX11.so.6"})
        WriteFile(folder + "/" + name, "not a library");

    for (const char* program : {"Ostrevik", "as3tool", "mkmodes"}) {
        SCOPED_TRACE(program);
        TChildProcess p({kBuild + "/" + program, "--no-such-option"}, {}, folder);
        p.CloseStdin();
        const int code = p.Wait(std::chrono::seconds(30));
        EXPECT_NE(code, 127);
        EXPECT_EQ((p.Stdout() + p.Stderr()).find("error while loading shared libraries"), std::string::npos);
    }

    TDemoBank bank(Servers(), folder);
    TDemoBankRun run = bank.Run(kBuild + "/Brannoc", kBuild + "/as3tool", kSample);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Stderr, "");
    EXPECT_THAT(run.Downloaded, ElementsAre("2026-01.sta", "2026-02.sta"));
    EXPECT_TRUE(run.Uploaded);
    EXPECT_EQ(ComponentLine(run), "FTP component: " + fs::canonical(kBuild + "/libftpxfer.so").string());
}
