// Brannoc end to end against real FTP servers on 127.0.0.1: transfers, a refused login, the
// no-files outcome and Cancel during a transfer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "tests/brannoc/EngineRun.h"
#include "tests/brannoc/SmtpSink.h"
#include "tests/fixtures/ServerFixture.h"

using namespace brannoc::testing;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

brannoc_test::TServerFixture& Servers() {
    static brannoc_test::TServerFixture servers({"pyftpd", "scripted"});
    return servers;
}

std::vector<std::string> Connect() {
    return {"SETURL 127.0.0.1", "SETPORT {FTPPORT}", "SETLOGIN {FTPUSER}", "SETPASS {FTPPASS}", "CONNECT"};
}

std::vector<std::string> Script(std::vector<std::string> head, const std::vector<std::string>& body) {
    head.insert(head.end(), body.begin(), body.end());
    head.push_back("DISCONNECT");
    head.push_back("DONE");
    return head;
}

std::vector<std::string> Job(const std::string& bank, const std::string& server, const std::string& password,
                             std::vector<std::string> more = {}) {
    std::vector<std::string> lines = {TEngineFolder::ConfigFileOption(),
                                      "-bankid=" + bank,
                                      "-d=status",
                                      "-autoclose=true",
                                      "-ftpport=" + std::to_string(Servers().Port(server)),
                                      "-ftpuser=test",
                                      "-ftppass=" + password};
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

}  // namespace

TEST(BrannocFtp, DownloadsByMaskAndUploads) {
    const std::string root = Servers().Root("pyftpd");
    WriteFile(root + "/dl/outbox/jan.sta", "statement one\r\n");
    WriteFile(root + "/dl/outbox/feb.sta", "statement two\r\n");
    WriteFile(root + "/dl/outbox/notes.txt", "not wanted");
    fs::create_directories(root + "/dl/inbox");
    TEngineFolder f;
    fs::create_directories(f.DriveC() + "/In");
    WriteFile(f.DriveC() + "/Out/pay.edi", "UNA:+.? 'UNB+payments'");
    f.WriteScript("DEMOBANK",
                  Script(Connect(), {"SETREMOTEDIR /dl/outbox", "DOWNLOADFILES {DOWNLOAD}, \"*.sta\"",
                                     "SETREMOTEDIR /dl/inbox", "PUT {FILE}, \"pay.edi\""}));
    TOutcome o = f.Run(Job("DEMOBANK", "pyftpd", "secret", {"-download=C:\\In", "-file=C:\\Out\\pay.edi"}));
    EXPECT_EQ(o.ExitCode, 0);
    EXPECT_EQ(o.Stderr, "");
    EXPECT_EQ(o.Stdout, "");
    EXPECT_EQ(ReadFile(f.DriveC() + "/In/jan.sta"), "statement one\r\n");
    EXPECT_EQ(ReadFile(f.DriveC() + "/In/feb.sta"), "statement two\r\n");
    EXPECT_FALSE(fs::exists(f.DriveC() + "/In/notes.txt"));
    EXPECT_EQ(ReadFile(root + "/dl/inbox/pay.edi"), "UNA:+.? 'UNB+payments'");
}

TEST(BrannocFtp, RefusedLoginIsTheFailureText) {
    TEngineFolder f;
    f.WriteScript("DEMOBANK", Script(Connect(), {"LISTDIR"}));
    TOutcome o = f.Run(Job("DEMOBANK", "pyftpd", "wrong"));
    EXPECT_EQ(o.ExitCode, 0);
    EXPECT_NE(o.Stderr, "");
    EXPECT_EQ(o.Stderr.find('\n'), std::string::npos) << o.Stderr;  // one text, no line end
    EXPECT_EQ(o.Stdout, "");

    // With a MESSAGE handler the failure's own text stays the result.
    f.WriteScript("DEMOBANK", Script({"ONERROR MESSAGE Login failed"}, Script(Connect(), {})));
    TOutcome handled = f.Run(Job("DEMOBANK", "pyftpd", "wrong"));
    EXPECT_EQ(handled.Stderr, o.Stderr);
}

TEST(BrannocFtp, NoFilesIsALineOnStandardOutput) {
    fs::create_directories(Servers().Root("pyftpd") + "/empty");
    TEngineFolder f;
    fs::create_directories(f.DriveC() + "/In");
    f.WriteScript("DEMOBANK",
                  Script(Connect(), {"SETREMOTEDIR /empty", "DOWNLOADFILES {DOWNLOAD}, \"*.sta\""}));
    TOutcome o = f.Run(Job("DEMOBANK", "pyftpd", "secret", {"-download=C:\\In"}));
    EXPECT_EQ(o.ExitCode, 0);
    EXPECT_EQ(o.Stdout, "FinishWithMessage=No files found.\r");
    EXPECT_EQ(o.Stderr, "");
}

// Names a local file cannot have (a tab, other control characters, more than 255 bytes) are left out
// with a line in the status log, like every other unsafe name; the files around them all arrive.
TEST(BrannocFtp, OddRemoteNamesAreLeftOutAndTheOtherFilesArrive) {
    const std::string pyftpd = Servers().Root("pyftpd") + "/odd";
    fs::create_directories(pyftpd);
    const std::string longest = std::string(251, 'l') + ".sta";  // the longest name a local file may have
    for (const std::string& name :
         {std::string("a.sta"), std::string("tab\tb.sta"), std::string("bell\a") + "c.sta",
          std::string("esc\x1b[2Jd.sta"), std::string("z.sta"), longest})
        WriteFile(pyftpd + "/" + name, name.substr(0, 1) + " statement");
    struct Case {
        const char* server;
        std::vector<std::string> arrive, refused;
    };
    const Case cases[] = {
        {"pyftpd", {"a.sta", longest, "z.sta"}, {"tab\\tb.sta", "bell\\x07c.sta", "esc\\x1B[2Jd.sta"}},
        {"scripted",
         {"ok.txt", "second.txt"},
         {"tab\\tname.txt", "bell\\x07.txt", "esc\\x1B[2J.txt", std::string(300, 'L') + ".txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        TEngineFolder f;
        fs::create_directories(f.DriveC() + "/In");
        f.WriteScript("DEMOBANK", Script(Connect(), {"SETREMOTEDIR /odd", "DOWNLOADFILES {DOWNLOAD}, \"*.*\"",
                                                     "DUMPSTATUS"}));
        TOutcome o = f.Run(Job("DEMOBANK", c.server, "secret", {"-download=C:\\In"}));
        EXPECT_EQ(o.ExitCode, 0);
        EXPECT_EQ(o.Stderr, "");
        std::vector<std::string> arrived;
        for (const auto& e : fs::directory_iterator(f.DriveC() + "/In"))
            arrived.push_back(e.path().filename());
        std::sort(arrived.begin(), arrived.end());
        EXPECT_EQ(arrived, c.arrive);
        const std::string log = ReadFile(f.DriveC() + "/qnFTPStatus.txt");
        for (const std::string& name : c.refused)
            EXPECT_THAT(log, HasSubstr("->>FILE ERROR: Unsafe file name refused: " + name + "\r\n"));
    }
}

// A failure text that quotes a server's name or reply reaches standard error as one line, its control
// characters escaped. (A line feed cannot be given this way: it ends a parameter line.)
TEST(BrannocFtp, FailureTextWithControlCharactersIsOneEscapedLine) {
    TEngineFolder f;
    fs::create_directories(f.DriveC() + "/In");
    f.WriteScript("DEMOBANK", Script(Connect(), {"GET C:\\In\\x.txt, {REMOTE}"}));
    TOutcome o = f.Run(Job("DEMOBANK", "scripted", "any", {"-remote=/no\tsuch\x1b.txt"}));
    EXPECT_EQ(o.ExitCode, 0);
    EXPECT_THAT(o.Stderr, HasSubstr("no\\tsuch\\x1B.txt")) << o.Stderr;
    for (const char c : o.Stderr)
        EXPECT_GE(static_cast<unsigned char>(c), 0x20) << o.Stderr;
}

TEST(BrannocFtp, SigtermCancelsATransfer) {
    TEngineFolder f;
    fs::create_directories(f.DriveC() + "/In");
    f.WriteScript("DEMOBANK", Script(Connect(), {"GET C:\\In, \"/stall.bin\""}));
    TSmtpSink sink;  // a cancelled run sends no alert, even with "-alert=all"
    auto p = f.Start();
    p->WriteStdin(ParamBlock(Job(
        "DEMOBANK", "scripted", "any",
        {"-alert=all", "-emailto=ops@bank.test", "-smtpserver=127.0.0.1:" + std::to_string(sink.Port())})));
    p->CloseStdin();
    // The server sends 64 KiB of stall.bin and then stops: the download hangs until cancelled.
    std::string partial = f.DriveC() + "/In/stall.bin";
    for (int i = 0; i < 200 && !(fs::exists(partial) && fs::file_size(partial) > 0); ++i)
        std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(p->Running()) << "ended with " << p->Wait(1s) << ": " << p->Stderr() << p->Stdout();
    p->Signal(SIGTERM);
    EXPECT_EQ(p->Wait(30s), 0);  // "-autoclose=true": the window closes after the cancelled run
    EXPECT_EQ(p->Stderr(), "Cancelled by user");
    EXPECT_EQ(p->Stdout(), "");
    EXPECT_TRUE(sink.Messages().empty());
}

// No file a run writes holds a password, in any display mode: the trace on, two dumps, a failing
// download with its handler's dump, the server's password in a custom parameter the script names
// ("SETPASS {BANKPASS}") and the password options of the block. Logs and dumps are the owner's only.
TEST(BrannocFtp, NoFileHoldsAPassword) {
    const std::vector<std::string> secrets = {"secret", "Smtp-Hush-41", "Key-Hush-42", "Realm-Hush-43",
                                              "Http-Hush-44"};
    for (const char* mode : {"verbose", "status", "hidden"}) {
        SCOPED_TRACE(mode);
        TEngineFolder f;
        f.WriteScript("DEMOBANK",
                      {"DEBUG TRUE", "SETURL 127.0.0.1", "SETPORT {FTPPORT}", "SETLOGIN {FTPUSER}",
                       "SETPASS {BANKPASS}", "CONNECT", "DUMPSTATUS", "DUMPSTATUS \"C:\\second.txt\"",
                       "ONERROR GOTO FIX", "GET C:\\x.txt, no-such-file.txt", "DISCONNECT", "DONE", "[FIX]",
                       "STATUSMSG recovering", "[/FIX]"});
        TOutcome o =
            f.Run({TEngineFolder::ConfigFileOption(), "-bankid=DEMOBANK", std::string("-d=") + mode,
                   "-autoclose=true", "-ftpport=" + std::to_string(Servers().Port("pyftpd")), "-ftpuser=test",
                   "-bankpass=secret", "-smtppass=Smtp-Hush-41", "-passkey=Key-Hush-42",
                   "-RealmAuthPassword=Realm-Hush-43", "-UseProxy=false", "-HTTPAuthPass=Http-Hush-44"});
        EXPECT_EQ(o.ExitCode, 0);
        const std::string dump = ReadFile(f.DriveC() + "/qnFTPStatus.txt");
        EXPECT_THAT(dump, ::testing::HasSubstr("\r\nLogin = test\r\nPassword = ********\r\n"));
        EXPECT_THAT(dump, ::testing::HasSubstr("[REPLY 230 Login successful.]"));
        EXPECT_THAT(dump, ::testing::HasSubstr("*ERROR* FTP Get file error"));
        EXPECT_THAT(f.DebugLog(), ::testing::Contains("-bankpass=********"));

        size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(f.Root())) {
            if (!entry.is_regular_file())
                continue;
            ++files;
            const std::string text = ReadFile(entry.path().string());
            for (const std::string& secret : secrets)
                EXPECT_EQ(text.find(secret), std::string::npos) << entry.path() << " holds " << secret;
        }
        EXPECT_GE(files, 7u);
        for (const char* written : {"ProgramData/Quenlar/WebEngine/ftpdebug.txt",
                                    "ProgramData/Quenlar/WebEngine/brannoc.thread.log", "FTPDebug.txt",
                                    "qnFTPStatus.txt", "qnFTPerror.txt", "second.txt"}) {
            const fs::path path = f.DriveC() + "/" + written;
            ASSERT_TRUE(fs::exists(path)) << written;
            EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write)
                << written;
        }
    }
}
