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
