// Demo capture and replay end to end: a real run against an FTP server on 127.0.0.1 with the capture
// marker beside the executable, then a separate Brannoc in demo mode with no server at all.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "tests/brannoc/EngineRun.h"
#include "tests/fixtures/ServerFixture.h"

using namespace brannoc::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

size_t CountLines(const std::string& text) {
    size_t lines = 0;
    for (size_t pos = 0; pos < text.size(); ++lines) {
        size_t end = text.find("\r\n", pos);
        pos = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
}

}  // namespace

TEST(BrannocDemo, ARunCapturedAgainstAServerReplaysWithoutOne) {
    const std::string payload = std::string("statement for the demo\r\n\0\x01\xfe", 27);
    TEngineFolder f;
    const std::string bin = f.UseOwnEngineCopy();
    WriteFile(bin + "/democapture.ini", "");
    fs::create_directories(f.DriveC() + "/In");
    f.WriteScript("DEMOBANK", {"SETURL 127.0.0.1", "SETPORT {FTPPORT}", "SETLOGIN {FTPUSER}",
                               "SETPASS {FTPPASS}", "CONNECT", "STATUSMSG \"Fetching the statement\"",
                               "GET {DOWNLOAD}, \"/cap/stmt\"", "DISCONNECT", "DONE"});
    const std::string demos = f.DriveC() + "/Quenlar/Config/demos/";
    const std::string downloaded = f.DriveC() + "/In/stmt.sta";
    std::vector<std::string> job = {TEngineFolder::ConfigFileOption(), "-bankid=DEMOBANK", "-d=status",
                                    "-autoclose=true", "-download=C:\\In\\stmt.sta"};

    {
        brannoc_test::TServerFixture servers({"pyftpd"});
        WriteFile(servers.Root("pyftpd") + "/cap/stmt", payload);
        std::vector<std::string> real = job;
        real.insert(real.end(), {"-ftpport=" + std::to_string(servers.Port("pyftpd")), "-ftpuser=test",
                                 "-ftppass=secret"});
        TOutcome o = f.Run(real);
        ASSERT_EQ(o.Stderr, "");
        EXPECT_EQ(o.Stdout, "");
        EXPECT_EQ(ReadFile(downloaded), payload);
    }  // the server is gone from here on

    // The capture: the log pane as text and a copy of the downloaded file; never the password.
    const std::string captured = ReadFile(demos + "DEMOBANK.dm3");
    EXPECT_NE(captured.find("*SCRIPT* GET {DOWNLOAD}, \"/cap/stmt\""), std::string::npos) << captured;
    EXPECT_EQ(captured.find("secret"), std::string::npos);
    EXPECT_EQ(ReadFile(demos + "DEMOBANK.rs3"), payload);
    const size_t lines = CountLines(captured);
    ASSERT_GT(lines, 10u);

    // The replay: the same script, no network; the captured file arrives at the download place.
    fs::remove(downloaded);
    job.push_back("-demo=true");
    auto start = std::chrono::steady_clock::now();
    TOutcome replay = f.Run(job, 120s);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(replay.ExitCode, 0);
    EXPECT_EQ(replay.Stderr, "");  // success
    EXPECT_EQ(replay.Stdout, "");
    EXPECT_EQ(ReadFile(downloaded), payload);
    // Groups of six lines 50 ms apart with 300 ms after each group, then a second before the end.
    EXPECT_GE(took, std::chrono::milliseconds((lines + 5) / 6 * 600 + 1000));
    // A demo run never captures, even with the marker present.
    EXPECT_EQ(ReadFile(demos + "DEMOBANK.dm3"), captured);
    const std::vector<std::string> log = f.DebugLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Demo mode: -1"), log.end());
    EXPECT_FALSE(fs::exists(f.DriveC() + "/qnFTPStatus.txt"));
}

TEST(BrannocDemo, WithoutTheMarkerARealRunCapturesNothing) {
    TEngineFolder f;
    f.UseOwnEngineCopy();
    f.WriteScript("PLAIN", {"STATUSMSG \"Nothing to fetch\"", "DONE"});
    fs::create_directories(f.DriveC() + "/In");
    WriteFile(f.DriveC() + "/In/x.sta", "x");
    TOutcome o = f.Run(
        {TEngineFolder::ConfigFileOption(), "-bankid=PLAIN", "-autoclose=true", "-download=C:\\In\\x.sta"});
    EXPECT_EQ(o.Stderr, "");
    EXPECT_FALSE(fs::exists(f.DriveC() + "/Quenlar/Config/demos/PLAIN.dm3"));
    EXPECT_FALSE(fs::exists(f.DriveC() + "/Quenlar/Config/demos/PLAIN.rs3"));
}
