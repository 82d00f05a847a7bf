// The product as a user gets it: a Release build without tests, installed into a temporary prefix
// and packaged as a .deb, then the build folder removed. The installed Brannoc runs the sample bank
// script against a real FTP server on 127.0.0.1: with its component library, and without a usable one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/brannoc/ChildProcess.h"
#include "tests/install/DemoBankRun.h"

using namespace brannoc::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

struct TToolRun {
    int ExitCode = -1;
    std::string Output;
};

TToolRun RunTool(const std::vector<std::string>& argv, const std::string& cwd, std::chrono::seconds timeout) {
    TChildProcess p(argv, {}, cwd);
    p.CloseStdin();
    TToolRun r;
    r.ExitCode = p.Wait(timeout);
    r.Output = p.Stdout() + p.Stderr();
    return r;
}

// Built and installed once for the whole program.
class TInstalledProduct {
  public:
    TInstalledProduct() : prefix_(dir_.Path() + "/prefix") {
        const std::string build = dir_.Path() + "/build";
        buildPath_ = build;
        const std::string jobs =
            "-j" + std::to_string(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u));
        const std::vector<std::vector<std::string>> steps = {
            {CMAKE_COMMAND, "-S", BRANNOC_SOURCE_DIR, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
             "-DBUILD_TESTING=OFF", "-DCMAKE_INSTALL_PREFIX=" + prefix_},
            {CMAKE_COMMAND, "--build", build, jobs},
            {CMAKE_COMMAND, "--install", build},
            {CPACK_COMMAND, "-G", "DEB", "--config", build + "/CPackConfig.cmake", "-B",
             dir_.Path() + "/package"},
        };
        for (const auto& step : steps) {
            TToolRun r = RunTool(step, dir_.Path(), 600s);
            if (r.ExitCode != 0) {
                Failure =
                    step[0] + " " + step[1] + " failed (" + std::to_string(r.ExitCode) + "):\n" + r.Output;
                return;
            }
        }
        CacheText = ReadFile(build + "/CMakeCache.txt");
        for (const auto& entry : fs::directory_iterator(dir_.Path() + "/package"))
            if (entry.path().extension() == ".deb")
                Package = entry.path().string();
        fs::remove_all(build);
    }
    std::string Failure;    // empty when everything was built and installed
    std::string CacheText;  // the build's CMakeCache.txt
    std::string Package;    // the .deb
    const std::string& Prefix() const { return prefix_; }
    const std::string& BuildPath() const { return buildPath_; }
    std::string Work() const { return dir_.Path(); }

  private:
    TTempDir dir_;
    std::string prefix_, buildPath_;
};

TInstalledProduct& Product() {
    static TInstalledProduct product;
    return product;
}

brannoc_test::TServerFixture& Servers() {
    static brannoc_test::TServerFixture servers({"pyftpd"});
    return servers;
}

TDemoBank& Bank() {
    static TDemoBank bank(Servers(), Product().Work());
    return bank;
}

// The program folder of an installed tree, found through its bin/ link.
std::string ProgramFolder(const std::string& prefix) {
    return fs::canonical(prefix + "/bin/Brannoc").parent_path().string();
}

TDemoBankRun RunInstalled(const std::string& prefix, const std::string& sampleScript) {
    return Bank().Run(prefix + "/bin/Brannoc", prefix + "/bin/as3tool", sampleScript);
}

void ExpectTransferred(const TDemoBankRun& run) {
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Stderr, "");
    EXPECT_EQ(run.Stdout, "");
    EXPECT_THAT(run.Downloaded, ElementsAre("2026-01.sta", "2026-02.sta"));
    EXPECT_TRUE(run.Uploaded);
}

}  // namespace

TEST(Installed, TheTreeStandsWithoutTheBuildFolder) {
    ASSERT_EQ(Product().Failure, "");
    const std::string prefix = Product().Prefix();
    EXPECT_FALSE(fs::exists(Product().BuildPath()));
    // Configured without tests, GoogleTest was never looked for.
    EXPECT_EQ(Product().CacheText.find("GTest_DIR"), std::string::npos);
    const std::string programs = ProgramFolder(prefix);
    for (const char* program : {"Brannoc", "Ostrevik", "as3tool", "mkmodes"}) {
        SCOPED_TRACE(program);
        ASSERT_TRUE(fs::is_symlink(prefix + "/bin/" + program));
        EXPECT_EQ(fs::read_symlink(prefix + "/bin/" + program).string().rfind("../", 0), 0u);
        EXPECT_TRUE(fs::exists(programs + "/" + program));
        // Nothing installed points back into the build folder (a RUNPATH, say).
        EXPECT_EQ(ReadFile(programs + "/" + program).find(Product().BuildPath()), std::string::npos);
    }
    EXPECT_EQ(ReadFile(programs + "/libftpxfer.so").find(Product().BuildPath()), std::string::npos);
    EXPECT_TRUE(fs::exists(prefix + "/share/brannoc/examples/DEMOBANK.txt"));
    EXPECT_TRUE(fs::exists(prefix + "/share/doc/brannoc/README.md"));
}

TEST(Installed, BrannocRunsTheSampleScriptWithTheComponentBesideIt) {
    ASSERT_EQ(Product().Failure, "");
    const std::string prefix = Product().Prefix();
    TDemoBankRun run = RunInstalled(prefix, prefix + "/share/brannoc/examples/DEMOBANK.txt");
    ExpectTransferred(run);
    EXPECT_EQ(ComponentLine(run), "FTP component: " + ProgramFolder(prefix) + "/libftpxfer.so");
}

TEST(Installed, WithoutAUsableComponentTheRunEndsWithAFailureText) {
    ASSERT_EQ(Product().Failure, "");
    // Each case works on its own copy of the installed tree.
    const std::string copy = Product().Work() + "/broken";
    struct Case {
        const char* what;
        std::function<void(const std::string& library)> damage;
        std::function<std::string(const std::string& library, const TDemoBankRun& run)> text;
    };
    const std::vector<Case> cases = {
        {"removed", [](const std::string& library) { fs::remove(library); },
         [](const std::string& library, const TDemoBankRun& run) {
             return "FTP component libftpxfer.so not found (looked for " + run.DriveC +
                    "/Windows/SysWOW64/libftpxfer.so, " + run.DriveC + "/Windows/System32/libftpxfer.so, " +
                    library + ")";
         }},
        {"not a library", [](const std::string& library) { WriteFile(library, "not a library\n"); },
         [](const std::string& library, const TDemoBankRun&) {
             return "FTP component cannot be loaded: " + library + ": file too short";
         }},
        {"another library",
         [](const std::string& library) {
             // A shared library that is not the component: the C library's math part.
             fs::copy_file("/lib/x86_64-linux-gnu/libm.so.6", library, fs::copy_options::overwrite_existing);
         },
         [](const std::string& library, const TDemoBankRun&) {
             return "FTP component cannot be loaded: " + library + " is not a Brannoc FTP component";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(copy);
        fs::copy(Product().Prefix(), copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        const std::string library = ProgramFolder(copy) + "/libftpxfer.so";
        c.damage(library);
        TDemoBankRun run = RunInstalled(copy, copy + "/share/brannoc/examples/DEMOBANK.txt");
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_EQ(run.Stderr, c.text(library, run));
        EXPECT_EQ(run.Stdout, "");
        EXPECT_THAT(run.Downloaded, ElementsAre());
        EXPECT_FALSE(run.Uploaded);
    }
}

TEST(Installed, TheDebianPackageHoldsTheSameProduct) {
    ASSERT_EQ(Product().Failure, "");
    ASSERT_NE(Product().Package, "");
    TToolRun fields =
        RunTool({"/usr/bin/dpkg-deb", "--field", Product().Package, "Package", "Depends"}, "/", 60s);
    ASSERT_EQ(fields.ExitCode, 0) << fields.Output;
    EXPECT_THAT(fields.Output, HasSubstr("Package: brannoc"));
    EXPECT_THAT(fields.Output, HasSubstr("libcurl"));
    EXPECT_THAT(fields.Output, HasSubstr("libssh"));

    const std::string root = Product().Work() + "/unpacked";
    TToolRun unpack = RunTool({"/usr/bin/dpkg-deb", "-x", Product().Package, root}, "/", 60s);
    ASSERT_EQ(unpack.ExitCode, 0) << unpack.Output;
    const std::string usr = root + "/usr";
    TDemoBankRun run = RunInstalled(usr, usr + "/share/brannoc/examples/DEMOBANK.txt");
    ExpectTransferred(run);
    EXPECT_EQ(ComponentLine(run),
              "FTP component: " + fs::canonical(usr + "/lib/brannoc/libftpxfer.so").string());
}
