// Whole bank scripts on a real script thread with the real FTP component, against test servers on
// 127.0.0.1: plain FTP (pyftpdlib and vsftpd), explicit and implicit FTPS (vsftpd) and SFTP (OpenSSH).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "tests/engine/ftp/FtpHarness.h"
#include "tests/fixtures/ServerFixture.h"
#include "tests/fixtures/sshd_fixture.h"

namespace brannoc::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The fixtures shared by every test in this file. ServersEnv::SetUp creates them before the first
// test and TearDown deletes them after the last, in reverse order. PlaceOf dereferences both, so
// no test may run outside that environment.
brannoc_test::TServerFixture* servers = nullptr;
testfx::TSshdServer* sshd = nullptr;

class ServersEnv : public ::testing::Environment {
  public:
    void SetUp() override {
        // These names are the keys that TTarget::Server and PlaceOf look up, so a target's Server
        // must be one of them or "sshd".
        servers = new brannoc_test::TServerFixture({"pyftpd", "vsftpd", "vsftpd_tls", "vsftpd_implicit"});
        sshd = new testfx::TSshdServer;
    }
    void TearDown() override {
        delete sshd;
        delete servers;
    }
};
// Registering the environment at namespace scope hands it to gtest before main runs, and gtest
// then owns and deletes it. The pointer is kept only so that the call happens during static
// initialization.
const auto* env = ::testing::AddGlobalTestEnvironment(new ServersEnv);

// Makes deterministic pseudo-random content: the same size and seed always give the same bytes, so
// a test can rebuild the expected data. The result ends with CR LF, so a transfer that rewrote
// line endings would change the bytes and fail the byte-for-byte comparisons.
std::string Bytes(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(gen() & 0xff);
    return out + "\r\n\0\r";
}

// A folder the servers' own users may change (the test writes as root).
void OpenFolder(const std::string& path) {
    fs::create_directories(path);
    // Permissions are reset even when the folder already exists, so folders left behind by an
    // earlier run are opened again.
    fs::permissions(path, fs::perms::all);
}

void Write(const std::string& path, const std::string& data) {
    // The parent folder is created and opened first, so a server user can later replace or delete
    // the file. The temporary stream is flushed and closed at the end of the statement, before the
    // script runs.
    OpenFolder(fs::path(path).parent_path().string());
    std::ofstream(path, std::ios::binary) << data;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file gives an empty string, so an absent download fails the content check instead
    // of throwing.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Name is the test-name suffix and part of the folder name. Protocol goes to the -proto parameter
// and the FTPTYPE line.
struct TTarget {
    const char* Name;
    const char* Server;  // "sshd" for SFTP
    const char* Protocol;
};

// Where a target keeps its files: the remote path of its base folder and the same folder here.
struct TPlace {
    std::string Port, User, Password, RemoteBase, LocalBase;
};

// Example: target pyftpd with folder "bank-pyftpdlib" gives remote "/bank-pyftpdlib" and local
// root + "/bank-pyftpdlib", because pyftpdlib's user is rooted at the server root. The vsftpd
// servers and sshd get the same absolute path on both sides, taken from the fixture's root or
// remote directory. Only pyftpd uses the fixed "test"/"secret" login.
TPlace PlaceOf(const TTarget& t, const std::string& folder) {
    const std::string server = t.Server;
    if (server == "sshd") {
        return {std::to_string(sshd->Port()), sshd->User(), sshd->Password(),
                sshd->RemoteDir() + "/" + folder, sshd->RemoteDir() + "/" + folder};
    }
    const std::string root = servers->Root(server);
    if (server == "pyftpd") {
        return {std::to_string(servers->Port(server)), "test", "secret", "/" + folder, root + "/" + folder};
    }
    return {std::to_string(servers->Port(server)), servers->Value("vsftpd_user"),
            servers->Value("vsftpd_password"), root + "/" + folder, root + "/" + folder};
}

// The parameter block and the connection lines every script starts with.
void Prepare(TFtpHarness& h, const TTarget& t, const TPlace& p) {
    h.RealComponent = true;
    *h.Settings.ParamList = {"-bankid=TESTBANK",
                             "-download=C:\\in",
                             "-proto=" + std::string(t.Protocol),
                             "-port=" + p.Port,
                             "-user=" + p.User,
                             "-pass=" + p.Password,
                             "-outbox=" + p.RemoteBase + "/outbox",
                             "-inbox=" + p.RemoteBase + "/inbox",
                             "-notes=" + p.RemoteBase + "/outbox/notes.txt"};
    // The script's C:\in maps to drive_c/in under the harness folder, where the checks read the
    // downloads back. The order of the parameter list matters: entry 5 is the -pass= line, which
    // RefusedLogin replaces.
    h.Settings.Info.DownloadPath = "C:\\in";
    fs::create_directories(h.Folder + "/drive_c/in");
}

// The braced words refer to entries of Prepare's parameter block. All connection settings come
// before CONNECT.
const TStringList kConnect = {"FTPTYPE {PROTO}", "SETURL 127.0.0.1", "SETPORT {PORT}", "SETLOGIN {USER}",
                              "SETPASS {PASS}",  "SETBINARYMODE",    "TIMEOUT 20",     "CONNECT"};

class BankScript : public ::testing::TestWithParam<TTarget> {};

TEST_P(BankScript, ConnectListDownloadUploadDeleteAndRawCommands) {
    const TTarget t = GetParam();
    const bool sftp = std::string(t.Server) == "sshd";
    // A separate folder per target keeps parameterized runs from seeing each other's files.
    const TPlace p = PlaceOf(t, std::string("bank-") + t.Name);
    const std::string jan = Bytes(300 * 1024, 1), feb = Bytes(7000, 2), notes = Bytes(100, 3),
                      pay = Bytes(65537, 4);
    Write(p.LocalBase + "/outbox/jan.sta", jan);
    Write(p.LocalBase + "/outbox/feb.sta", feb);
    Write(p.LocalBase + "/outbox/notes.txt", notes);
    // A folder whose name matches *.sta. DOWNLOADFILES must not fetch it, the listing must show it
    // only as an NLST name, and DELETEFILES must leave it in place.
    OpenFolder(p.LocalBase + "/outbox/old.sta");  // a folder that matches the mask
    OpenFolder(p.LocalBase + "/inbox");
    TFtpHarness h;
    Prepare(h, t, p);
    // Written after Prepare because it lives under the harness folder. The script reads it as
    // C:\out\pay.edi.
    Write(h.Folder + "/drive_c/out/pay.edi", pay);

    // Any failure ends the run with this message, which the ASSERT on "OK" then catches.
    TStringList script = {"ONERROR MESSAGE Transfer failed"};
    script.insert(script.end(), kConnect.begin(), kConnect.end());
    // GET writes notes.txt as notes_copy.txt, with {file} taking the remote base name. DELETEFILES
    // then removes the downloaded .sta files but leaves notes.txt. The second PUT is deleted
    // again, so only pay.edi remains in the inbox.
    TStringList body = {
        "SETREMOTEDIR {OUTBOX}",
        "LISTDIR",
        "DOWNLOADFILES {DOWNLOAD}, *.sta",
        // (A line that ends with a quote after a quoted first argument has no second argument.)
        "GET \"C:\\in\\{file}_copy\", {NOTES}",
        "DELETEFILES x, *.sta",
        "SETREMOTEDIR {INBOX}",
        "PUT C:\\out\\pay.edi, pay.edi",
        "PUT C:\\out\\pay.edi, copy.edi",
        "DELETEFILE {INBOX}+\"/copy.edi\"",
    };
    script.insert(script.end(), body.begin(), body.end());
    // Raw server commands are sent only over FTP and FTPS; the SFTP run leaves them out, and so do
    // its log checks.
    if (!sftp) {
        script.push_back("SENDCMD NOOP");
        script.push_back("SENDCMD QUOTE SITE HELP");
    }
    script.push_back("DISCONNECT");
    script.push_back("DONE");

    TTestResults r = h.Run(script);
    // ASSERT stops here, so the file checks never run on a failed script and bury its message.
    ASSERT_EQ(r.ResultText, "OK");
    EXPECT_EQ(r.ResultCode, 0);

    // Files, byte for byte, where the script put them; nothing else.
    EXPECT_EQ(Read(h.Folder + "/drive_c/in/jan.sta"), jan);
    EXPECT_EQ(Read(h.Folder + "/drive_c/in/feb.sta"), feb);
    EXPECT_EQ(Read(h.Folder + "/drive_c/in/notes_copy.txt"), notes);
    EXPECT_FALSE(fs::exists(h.Folder + "/drive_c/in/notes.txt"));
    EXPECT_FALSE(fs::exists(h.Folder + "/drive_c/in/old.sta"));
    EXPECT_EQ(Read(p.LocalBase + "/inbox/pay.edi"), pay);
    EXPECT_FALSE(fs::exists(p.LocalBase + "/inbox/copy.edi"));
    EXPECT_FALSE(fs::exists(p.LocalBase + "/outbox/jan.sta"));
    EXPECT_FALSE(fs::exists(p.LocalBase + "/outbox/feb.sta"));
    EXPECT_TRUE(fs::exists(p.LocalBase + "/outbox/notes.txt"));
    EXPECT_TRUE(fs::is_directory(p.LocalBase + "/outbox/old.sta"));
    // A successful run writes nothing to standard output. BankErrors shows the FinishWithMessage
    // lines that a failing run produces.
    EXPECT_TRUE(h.Host.StdOut.empty());

    // The status log's tagged lines.
    const std::string outbox = p.RemoteBase + "/outbox";
    // Each entry must appear somewhere in the status log. Note that old.sta appears only as an
    // NLST name, never as a File List entry.
    const TStringList expected = {"\r\n*SCRIPT* DOWNLOADFILES {DOWNLOAD}, *.sta",
                                  "*COMMENT* Connected",
                                  "\r\n*DIRECTORY* Listing: ",
                                  "File List=> jan.sta",
                                  "File List=> notes.txt",
                                  "NLST => old.sta",
                                  "File downloaded successfully to C:\\in\\jan.sta",
                                  "File downloaded successfully to C:\\in\\feb.sta",
                                  "File deleted successfully: " + outbox + "/jan.sta",
                                  "PerformFTPFunc STOR completed\r\n",
                                  "PerformFTPFunc RETR completed\r\n"};
    for (const std::string& line : expected) {
        EXPECT_TRUE(h.Logged(line)) << line;
    }
    EXPECT_FALSE(h.Logged("File List=> old.sta"));
    bool listed = false, command = false, reply = false, endDirectory = false;
    for (const std::string& line : h.Log()) {
        // Every status line is checked, so a login echoed anywhere, even outside a [CMD PASS]
        // line, fails the test.
        EXPECT_EQ(line.find(p.Password), std::string::npos) << "password in the status log: " << line;
        // Requires a listing line that holds both the jan.sta entry and the closing marker.
        // endDirectory separately requires some line to end with the 17-character "*END
        // DIRECTORY*\r\n" (15 characters plus CR LF).
        listed |= line.find(" jan.sta\r\n") != std::string::npos &&
                  line.find("*END DIRECTORY*") != std::string::npos;
        // rfind(x, 0) == 0 is a starts-with test: the command and reply lines must begin with
        // their tag.
        command |= line.rfind("[CMD RETR ", 0) == 0;
        reply |= line.rfind("  [REPLY ", 0) == 0;
        endDirectory |= line.size() > 17 && line.compare(line.size() - 17, 17, "*END DIRECTORY*\r\n") == 0;
    }
    EXPECT_TRUE(listed);
    EXPECT_TRUE(command);
    EXPECT_TRUE(reply);
    EXPECT_TRUE(endDirectory);
    if (!sftp) {
        EXPECT_TRUE(h.Logged("[CMD NOOP ]"));
        // The QUOTE word is dropped from the logged command, which leaves the double space before
        // SITE.
        EXPECT_TRUE(h.Logged("[CMD  SITE HELP ]"));
    }
}

// The lambda turns each target's Name into the test-name suffix, for example
// Servers/BankScript.ConnectListDownloadUploadDeleteAndRawCommands/sftp.
INSTANTIATE_TEST_SUITE_P(Servers, BankScript,
                         ::testing::Values(TTarget{"pyftpdlib", "pyftpd", "FTP"},
                                           TTarget{"vsftpd", "vsftpd", "FTP"},
                                           TTarget{"ftps_explicit", "vsftpd_tls", "FTPS"},
                                           TTarget{"ftps_implicit", "vsftpd_implicit", "FTPS IMPLICIT"},
                                           TTarget{"sftp", "sshd", "SFTP"}),
                         [](const auto& info) { return std::string(info.param.Name); });

class BankErrors : public ::testing::TestWithParam<TTarget> {};

TEST_P(BankErrors, ErrorHandlersRecoverOrEndTheRunWithTheirMessage) {
    const TTarget t = GetParam();
    const TPlace p = PlaceOf(t, std::string("errors-") + t.Name);
    Write(p.LocalBase + "/outbox/a.csv", "a");
    TFtpHarness h;
    Prepare(h, t, p);
    // The GOTO handler catches the failed GET. The [RECOVER] section sets $1, and the script then
    // continues with the STATUSMSG after the GET. The second ONERROR replaces the handler, so the
    // empty *.zip download ends the run with "Nothing to collect", and the later STATUSMSG never
    // replaces the host message.
    TStringList script = {"ONERROR GOTO RECOVER"};
    script.insert(script.end(), kConnect.begin(), kConnect.end());
    TStringList body = {"SETREMOTEDIR {OUTBOX}",
                        "GET C:\\in, {OUTBOX}+\"/missing.csv\"",
                        "STATUSMSG after the failed download",
                        "ONERROR MESSAGE Nothing to collect",
                        "DOWNLOADFILES C:\\in, *.zip",
                        "STATUSMSG not reached",
                        "DONE",
                        "[RECOVER]",
                        "SETVAR $1=recovered",
                        "[/RECOVER]"};
    script.insert(script.end(), body.begin(), body.end());
    TTestResults r = h.Run(script);
    EXPECT_EQ(r.ResultCode, -1);
    EXPECT_EQ(r.ResultText, "Nothing to collect");
    EXPECT_EQ(h.Thread->Var(1), "recovered");
    EXPECT_EQ(h.Host.Msg, "after the failed download");
    // The failure before the handler section left result code -1, so the directory listing of the
    // file check takes the no-files outcome too: the line comes twice.
    EXPECT_EQ(h.Host.StdOut, TStringList(2, "FinishWithMessage=No files found.\r"));
    EXPECT_TRUE(h.Logged("Exiting with No Files Found"));
    bool getError = false;
    for (const std::string& line : h.Log())
        getError |= line.rfind("*ERROR* FTP Get file error (src = ", 0) == 0;
    EXPECT_TRUE(getError);
    // A failed GET leaves no partial file in the download folder.
    EXPECT_FALSE(fs::exists(h.Folder + "/drive_c/in/missing.csv"));
}

TEST_P(BankErrors, RefusedLoginEndsTheRunWithTheMessageAndTheConnectError) {
    const TTarget t = GetParam();
    const TPlace p = PlaceOf(t, std::string("login-") + t.Name);
    TFtpHarness h;
    Prepare(h, t, p);
    (*h.Settings.ParamList)[5] = "-pass=wrong-password";
    TStringList script = {"ONERROR MESSAGE Bank refused the login"};
    script.insert(script.end(), kConnect.begin(), kConnect.end());
    script.push_back("LISTDIR");
    script.push_back("DONE");
    TTestResults r = h.Run(script);
    EXPECT_EQ(r.ResultCode, -1);
    // The result text carries the component's connect error, checked only as a substring because
    // the servers word their refusals differently.
    EXPECT_THAT(r.ResultText, HasSubstr("FTP Connect error - "));
    // LISTDIR after the failed CONNECT must never reach the component.
    EXPECT_FALSE(h.Logged("\r\nPerformFTPFunc(fLISTDIR)"));
}

INSTANTIATE_TEST_SUITE_P(Servers, BankErrors,
                         ::testing::Values(TTarget{"ftp", "pyftpd", "FTP"},
                                           TTarget{"ftps", "vsftpd_tls", "FTPS"},
                                           TTarget{"sftp", "sshd", "SFTP"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Many files by DOWNLOADFILES and SELECTANDDOWNLOAD, whose syncs run behind the next transfers: the
// outcome is that of one download after the other. `Prefix` names the files; the folder holds
// `Count` of them ("<Prefix><i>.sta") and a file the mask leaves out.
class BankManyFiles : public ::testing::TestWithParam<TTarget> {
  protected:
    // Enough files that downloads overlap with their syncs. Each file has its own size, from 1000
    // bytes for s0 to 29913 bytes (plus CR LF) for s29.
    static constexpr int Count = 30;

    void SetUp() override {
        t_ = GetParam();
        // The test name is part of the folder, so each test in this suite works on its own copy of
        // the files on each target.
        p_ = PlaceOf(t_, std::string("many-") + t_.Name + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        for (int i = 0; i < Count; ++i) {
            // Distinct seeds and sizes make every file unique, so FilesIn's content comparison
            // catches a file saved under another file's name.
            Write(p_.LocalBase + "/outbox/" + Name(i), Bytes(1000 + 997 * i, 50 + i));
        }
        Write(p_.LocalBase + "/outbox/left.txt", "not a statement");
        Prepare(h_, t_, p_);
    }

    static std::string Name(int i) { return "s" + std::to_string(i) + ".sta"; }
    std::string In() const { return h_.Folder + "/drive_c/in"; }
    // No ONERROR line is added, so a failure ends the run with the component's own error text, as
    // TheFirstFailedFileEndsTheCommandWithItsOwnError checks.
    TTestResults Run(const TStringList& body) {
        TStringList script = kConnect;
        script.insert(script.end(), body.begin(), body.end());
        script.push_back("DISCONNECT");
        script.push_back("DONE");
        return h_.Run(script);
    }
    // The names in the log lines that begin with `head` (up to a closing "]" when there is one), in
    // order, each cut after its last "\" or "/".
    std::vector<std::string> NamesLogged(const std::string& head) const { return NamesLogged(h_, head); }
    // Example: "[CMD RETR /x/outbox/s3.sta]" is cut at "]" and then after the last "/", giving
    // "s3.sta". A line with no "]" is kept whole before the cut, and a line with no separator
    // gives the whole line, because npos + 1 wraps to 0.
    static std::vector<std::string> NamesLogged(const TFtpHarness& h, const std::string& head) {
        std::vector<std::string> names;
        for (std::string line : h.Log()) {
            if (line.rfind(head, 0) != 0) {
                continue;
            }
            line = line.substr(0, line.find(']'));
            names.push_back(line.substr(line.find_last_of("\\/") + 1));
        }
        return names;
    }
    // The files in `folder`: every one whole, no temporary file left.
    std::vector<std::string> FilesIn(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            // Folders are also checked for a ".part" name. Only regular files are compared and
            // returned, each against the outbox file of the same name, so this fits only the
            // download folders.
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
            if (e.is_regular_file()) {
                EXPECT_TRUE(Read(e.path().string()) == Read(p_.LocalBase + "/outbox/" + name)) << name;
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<std::string> Sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    // h_ is built with the fixture, before SetUp; t_ and p_ are filled in SetUp, which then
    // prepares h_.
    TTarget t_{};
    TPlace p_;
    TFtpHarness h_;
};

TEST_P(BankManyFiles, EveryFileArrivesAndItsLineFollowsTheFetchOrder) {
    fs::create_directories(h_.Folder + "/drive_c/picked");
    // The chooser ignores what it is offered and picks s7, s3 and s21 in that order, so the check
    // can see that the selection order is kept.
    h_.Host.OnSelectFiles = [](const std::vector<std::string>&) {
        return std::vector<std::string>{Name(7), Name(3), Name(21)};
    };
    TTestResults r =
        Run({"SETREMOTEDIR {OUTBOX}", "DOWNLOADFILES {DOWNLOAD}, *.sta", "SELECTANDDOWNLOAD C:\\picked"});
    ASSERT_EQ(r.ResultText, "OK");
    // 30 RETR lines from DOWNLOADFILES and then 3 from SELECTANDDOWNLOAD, 33 in all. The first 30
    // give the order in which each success line must appear.
    const std::vector<std::string> fetched = NamesLogged("[CMD RETR ");
    ASSERT_EQ(fetched.size(), size_t{Count + 3});
    EXPECT_EQ(NamesLogged("File downloaded successfully to C:\\in\\"),
              std::vector<std::string>(fetched.begin(), fetched.begin() + Count));
    EXPECT_EQ(NamesLogged("File downloaded successfully to C:\\picked\\"),
              (std::vector<std::string>{Name(7), Name(3), Name(21)}));
    EXPECT_EQ(FilesIn(In()), Sorted(std::vector<std::string>(fetched.begin(), fetched.begin() + Count)));
    EXPECT_EQ(FilesIn(h_.Folder + "/drive_c/picked"), Sorted({Name(7), Name(3), Name(21)}));
}

// The fifth file fails: its target is a folder that holds a folder of the file's name (the download
// goes into the first and cannot be renamed onto the second), or the server refuses to send it.
TEST_P(BankManyFiles, TheFirstFailedFileEndsTheCommandWithItsOwnError) {
    struct TCase {
        const char* Name;
        bool Taken;  // else unreadable on the server
        const char* Text;
    };
    for (const TCase& c :
         {TCase{"target taken", true, ") - : Cannot replace "}, TCase{"refused", false, ") - "}}) {
        SCOPED_TRACE(c.Name);
        // Each case uses a fresh harness but the fixture's remote folder, so the source
        // permissions must be restored before the next case.
        TFtpHarness h;
        Prepare(h, t_, p_);
        const std::string in = h.Folder + "/drive_c/in";
        const std::string source = p_.LocalBase + "/outbox/" + Name(4);
        if (c.Taken) {
            // Makes C:\in\s4.sta a folder that holds a folder also named s4.sta.
            fs::create_directories(in + "/" + Name(4) + "/" + Name(4));
        } else {
            fs::permissions(source, fs::perms::none);
        }
        TStringList script = kConnect;
        script.insert(script.end(), {"SETREMOTEDIR {OUTBOX}", "DOWNLOADFILES {DOWNLOAD}, *.sta",
                                     "STATUSMSG not reached", "DISCONNECT", "DONE"});
        TTestResults r = h.Run(script);
        // Restored right after the run, before any check, so a failing EXPECT cannot leave s4.sta
        // unreadable for the next case.
        fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read);
        EXPECT_EQ(r.ResultCode, -1);
        EXPECT_THAT(r.ResultText, HasSubstr("FTP Get file error (src = " + p_.RemoteBase + "/outbox/" +
                                            Name(4) + ", dest = C:\\in\\" + Name(4) + c.Text));
        EXPECT_NE(h.Host.Msg, "not reached");
        // Exactly the files fetched before the failed one are in place, each with its line.
        const std::vector<std::string> fetched = NamesLogged(h, "[CMD RETR ");
        const std::vector<std::string> logged = NamesLogged(h, "File downloaded successfully to ");
        // The failed file must have been requested; everything fetched before it counts as done.
        const auto failed = std::find(fetched.begin(), fetched.end(), Name(4));
        ASSERT_NE(failed, fetched.end());
        const std::vector<std::string> before(fetched.begin(), failed);
        EXPECT_EQ(logged, before);
        // In the taken case the s4.sta folder is not a regular file, so FilesIn skips it here.
        EXPECT_EQ(FilesIn(in), Sorted(before));
        if (c.Taken) {
            // The nested folder must stay empty: nothing was written under its name.
            EXPECT_TRUE(FilesIn(in + "/" + Name(4)).empty());
        }
    }
}

TEST_P(BankManyFiles, ACancelLeavesOnlyFilesInPlaceThatHaveTheirLine) {
    // The cancel comes when the line of the tenth transfer reaches the window.
    int fetched = 0;
    // Counts RETR lines as they reach the host and cancels on the tenth. The counter is captured
    // by reference and lives for the whole test.
    h_.Host.OnLogLine = [&](const std::string& line) {
        if (line.rfind("[CMD RETR ", 0) == 0 && ++fetched == 10) {
            h_.Host.Cancel();
        }
    };
    TTestResults r = Run({"SETREMOTEDIR {OUTBOX}", "DOWNLOADFILES {DOWNLOAD}, *.sta"});
    EXPECT_EQ(r.ResultCode, -1);
    EXPECT_EQ(r.ResultText, "Cancelled by user");
    // However far the downloads got before the cancel was seen, a file is in place exactly when its
    // line was written.
    EXPECT_EQ(FilesIn(In()), Sorted(NamesLogged("File downloaded successfully to ")));
}

INSTANTIATE_TEST_SUITE_P(Servers, BankManyFiles,
                         ::testing::Values(TTarget{"ftp", "vsftpd", "FTP"},
                                           TTarget{"ftps", "vsftpd_tls", "FTPS"},
                                           TTarget{"sftp", "sshd", "SFTP"}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace brannoc::test
