/*
 * Calls the FTP event handlers of TFtpOperations directly and runs the connection-setting commands
 * of the script thread against the harness's fake component. TEventsTest builds a thread from an
 * empty script, takes its operations object and wraps it in a probe that exposes internal state:
 * raw mode, last and expected verb, waiting flag, op code, file count, delete mask and name list.
 * Each test sets that state, calls one handler, and checks the rewritten arguments, the probe
 * state and the status lines. ConnectionCommandsTest runs short scripts and reads back the
 * property, command and certificate calls the fake recorded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/engine/ftp/FtpHarness.h"

namespace brannoc::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The handlers are called here the way the component calls them: on the thread that drives it.
struct TEventsTest : ::testing::Test {
    // Members are initialized in declaration order, and each one uses the one before it, so they
    // must stay in this order.
    TFtpHarness h;
    TFTPScriptThread& t = h.Make({});
    TFtpOperations& ops = t.Operations();
    TFtpOperationsProbe p{ops};
    std::vector<std::string> Lines() { return t.GetStatusList(); }
};

TEST_F(TEventsTest, OutgoingCommandsAreLoggedRewrittenAndTheirVerbKept) {
    // The cases encode these rules. MLSD is sent as a bare LIST. A password is logged as hidden.
    // With a remote folder set, CWD is sent with that folder while the log keeps the typed
    // argument. STOR and PORT also log a *SENDING* line. In raw mode a command passes through
    // unchanged, is not logged, and does not update the last verb.
    struct TCase {
        const char* RemoteDir;
        bool Raw;
        const char* Command;
        const char* Sent;
        std::vector<std::string> Log;
        const char* Verb;
    } cases[] = {
        {"", false, "MLSD /out\r\n", "LIST\r\n", {"[CMD LIST]"}, "LIST"},
        {"", false, "PASS s3cret\r\n", "PASS s3cret\r\n", {"[CMD PASS (hidden)]"}, "PASS"},
        {"/in", false, "CWD sub\r\n", "CWD /in\r\n", {"[CMD CWD sub]"}, "CWD"},
        {"", false, "CWD sub\r\n", "CWD sub\r\n", {"[CMD CWD sub]"}, "CWD"},
        {"",
         false,
         "STOR a.txt\r\n",
         "STOR a.txt\r\n",
         {"[CMD STOR a.txt]", "*SENDING* STOR a.txt\r\n"},
         "STOR"},
        {"",
         false,
         "PORT 127,0,0,1,4,1\r\n",
         "PORT 127,0,0,1,4,1\r\n",
         {"[CMD PORT 127,0,0,1,4,1]", "*SENDING* PORT 127,0,0,1,4,1\r\n"},
         "PORT"},
        {"/in",
         false,
         "STOR a.txt\r\n",
         "STOR a.txt\r\n",
         {"[CMD STOR a.txt]", "*SENDING* STOR a.txt\r\n"},
         "STOR"},
        {"", false, "NOOP\r\n", "NOOP\r\n", {"[CMD NOOP]"}, "NOOP"},
        {"", false, "TYPE I\r\n", "TYPE I\r\n", {"[CMD TYPE I]"}, "TYPE"},
        {"/in", true, "CWD x\r\n", "CWD x\r\n", {}, "before"},
    };
    for (const TCase& c : cases) {
        // State is reset for each case so that the rows stay independent of one another.
        t.ClearStatusList();
        t.SetRemoteDir(c.RemoteDir);
        p.RawMode() = c.Raw;
        p.LastVerb() = "before";
        std::string command = c.Command;
        ops.FTPPreTranslateCommand(command);
        EXPECT_EQ(command, c.Sent) << c.Command;
        EXPECT_EQ(Lines(), c.Log) << c.Command;
        EXPECT_EQ(p.LastVerb(), c.Verb) << c.Command;
    }
}

TEST_F(TEventsTest, DoneEndsTheWaitOnlyForTheExpectedVerb) {
    // Every FTPDone logs a sub-operation line, but only the expected verb clears Waiting and logs
    // the command-done line.
    p.ExpectedVerb() = "RETR";
    p.Waiting() = true;
    p.LastVerb() = "TYPE";
    ops.FTPDone(0, "");
    EXPECT_TRUE(p.Waiting().load());
    EXPECT_THAT(Lines(), ElementsAre("FTP sub-operation TYPE DONE\r\n"));
    p.LastVerb() = "RETR";
    ops.FTPDone(0, "");
    EXPECT_FALSE(p.Waiting().load());
    EXPECT_THAT(Lines(), ElementsAre("FTP sub-operation TYPE DONE\r\n", "FTP sub-operation RETR DONE\r\n",
                                     "FTP Command RETR DONE\r\n"));
}

TEST_F(TEventsTest, NameListingEndsAListingAndReportsResidualText) {
    p.ExpectedVerb() = "LIST";
    p.LastVerb() = "NLST";
    // The listing arrives before Waiting is set, as it would in mid-transfer. Complete lines
    // become names. The trailing "b.t" has no CR LF, so it is reported as residual data. NLST ends
    // the wait even though LIST was expected.
    ops.FTPListItems("a.txt\r\nb.t");
    p.Waiting() = true;
    ops.FTPDone(0, "");
    EXPECT_FALSE(p.Waiting().load());
    EXPECT_THAT(p.NameList(), ElementsAre("a.txt"));
    EXPECT_THAT(Lines(), ElementsAre("\r\n*DIRECTORY* Listing: ", "a.txt\r\nb.t*END DIRECTORY*\r\n",
                                     "LastCommand = NLST", "NLST => a.txt",
                                     "LIST Function residual data: b.t DONE\r\n",
                                     "FTP sub-operation NLST DONE\r\n", "FTP Command NLST DONE\r\n"));
}

TEST_F(TEventsTest, DoneKeepsTheFirstErrorTextOfAnOperation) {
    p.ExpectedVerb() = "DELE";
    p.LastVerb() = "DELE";
    // The first nonzero code sets the result to -1 and keeps its text; the 421 text does not
    // replace it.
    ops.FTPDone(550, "550 first");
    ops.FTPDone(421, "421 second");
    EXPECT_EQ(t.GetResultCode(), -1);
    EXPECT_EQ(t.GetResultText(), "550 first");
    // The connected event replaces it.
    ops.FTPConnected(10061, "refused");
    EXPECT_EQ(t.GetResultText(), "*Error* refused");
}

TEST_F(TEventsTest, LoopItemsOfMultiFileOperations) {
    struct TCase {
        uint8_t Op;
        int32_t Count;
        const char* Local;
        const char* Remote;
        int32_t Type;
        const char* LocalAfter;
        const char* RemoteAfter;
        bool Skip;
        std::vector<std::string> Log;
    } cases[] = {
        {TFtpOperations::fGETFILES,
         0,
         "C:\\in\\ACH0101",
         "/out/ACH0101",
         2,
         "C:\\in\\ACH0101.txt",
         "/out/ACH0101",
         false,
         {"*DOWNLOADING FILE /out/ACH0101 to C:\\in\\ACH0101.txt"}},
        {TFtpOperations::fGETFILES,
         3,
         "C:\\in.d\\x",
         "x",
         2,
         "C:\\in.d\\x.txt",
         "x",
         false,
         {"*DOWNLOADING FILE x to C:\\in.d\\x.txt"}},
        {TFtpOperations::fGETFILES,
         0,
         "C:\\in\\a.csv",
         "/out/a.csv",
         2,
         "C:\\in\\a.csv",
         "/out/a.csv",
         false,
         {"*DOWNLOADING FILE /out/a.csv to C:\\in\\a.csv"}},
        {TFtpOperations::fGETFILES, 0, "C:\\in\\sub", "/out/sub", 1, "C:\\in\\sub", "/out/sub", true, {}},
        {TFtpOperations::fPUTFILES,
         0,
         "C:\\o\\a.edi",
         "/in/a.edi",
         2,
         "C:\\o\\a.edi",
         "/in/a.edi",
         false,
         {"*UPLOADING FILE C:\\o\\a.edi to /in/a.edi"}},
        {TFtpOperations::fPUTFILES,
         1,
         "C:\\o\\b.edi",
         "/in/b.edi",
         2,
         "C:\\o\\b.edi",
         "b.edi",
         false,
         {"*UPLOADING FILE C:\\o\\b.edi to b.edi"}},
        {TFtpOperations::fDELETEFILES,
         0,
         "",
         "/out/a.tmp",
         2,
         "",
         "/out/a.tmp",
         false,
         {"*DELETING FILE /out/a.tmp"}},
        {TFtpOperations::fDELETEFILES, 2, "", "/out/b.TMP", 2, "", "b.TMP", false, {"*DELETING FILE b.TMP"}},
        {TFtpOperations::fDELETEFILES, 0, "", "/out/a.txt", 2, "", "/out/a.txt", true, {}},
        {TFtpOperations::fDELETEFILES, 0, "", "/out/d.tmp", 3, "", "/out/d.tmp", true, {}},
    };
    // The rows encode these rules. For GETFILES, a local name with no extension in its last part
    // gets ".txt": "C:\in.d\x" becomes "C:\in.d\x.txt", because the dot in the folder name does
    // not count. For PUTFILES and DELETEFILES, a nonzero count cuts the remote path to its name.
    // The delete mask matches "b.TMP" regardless of case. FileCount grows only for items that are
    // not skipped.
    for (const TCase& c : cases) {
        t.ClearStatusList();
        p.OpCode() = c.Op;
        p.FileCount() = c.Count;
        p.DeleteMask() = "*.tmp";
        std::string local = c.Local, remote = c.Remote;
        bool skip = false;
        ops.FTPLoopItem(local, remote, c.Type, skip);
        EXPECT_EQ(local, c.LocalAfter) << c.Remote;
        EXPECT_EQ(remote, c.RemoteAfter) << c.Remote;
        EXPECT_EQ(skip, c.Skip) << c.Remote;
        EXPECT_EQ(Lines(), c.Log) << c.Remote;
        EXPECT_EQ(p.FileCount(), c.Count + (c.Skip ? 0 : 1)) << c.Remote;
    }
}

TEST_F(TEventsTest, ItemErrorsAreLoggedAndCleared) {
    int32_t code = 550;
    // The code is passed by reference and set to 0, so one bad item does not fail the whole
    // multi-file operation.
    ops.FTPLoopError("C:\\in\\a", "/a", 2, code, "550 denied");
    EXPECT_EQ(code, 0);
    EXPECT_THAT(Lines(), ElementsAre("->>FILE ERROR: 550 denied"));
    EXPECT_EQ(t.GetResultCode(), 0);
}

TEST_F(TEventsTest, ProgressFeedsTheCountersAndStateAndRepliesAreLogged) {
    // BytesLeft is the total minus the bytes done: 1000 - 100 = 900.
    ops.FTPProgress(100, 1000);
    EXPECT_EQ(h.Host.BytesLeft.load(), 900);
    // INT32_MIN - 1 wraps in 32-bit arithmetic to INT32_MAX.
    ops.FTPProgress(1, INT32_MIN);  // the byte counts wrap at 32 bits
    EXPECT_EQ(h.Host.BytesLeft.load(), INT32_MAX);
    ops.FTPStateChange(3);
    p.RawMode() = false;
    p.Waiting() = true;
    // Outside raw mode a reply is only logged; the wait ends on FTPDone instead.
    ops.FTPReply("NOOP", 200, "200 ok");
    EXPECT_TRUE(p.Waiting().load());
    p.RawMode() = true;
    ops.FTPReply("NOOP", 200, "200 again");
    EXPECT_FALSE(p.Waiting().load());
    ops.FTPDisconnected();
    EXPECT_THAT(Lines(), ElementsAre("--> FTP STATUS: State 3", "  [REPLY 200 ok]", "  [REPLY 200 again]",
                                     "FTP Function DISCONNECT DONE\r\n", "*COMMENT* Disconnected"));
}

TEST(ConnectionCommandsTest, SettingCommandsSetTheComponent) {
    struct TCase {
        const char* Line;
        const char* Call;  // the property as the component last got it
    } cases[] = {
        {"FTPTYPE sftp", "Protocol=1"},
        {"FTPTYPE ftps implicit", "Protocol=4"},
        {"FTPTYPE SFTPS", "Protocol=1"},
        {"FTPTYPE FTPES", "Protocol=0"},
        {"SETPORT abc", "Port=21"},
        {"SETPORT 022", "Port=22"},
        {"SETPORT $16", "Port=22"},
        {"SETURL ftp.bank.example", "Hostname=ftp.bank.example"},
        {"SETLOGIN alice", "Login=alice"},
        {"SETPASS \"p,w=d\"", "Password=p,w=d"},
        {"SETAUTHMODE usecert", "Authentication=2"},
        {"SETAUTHMODE", "Authentication=1"},
        {"SETENCRYPTION 3des", "Encryption=2"},
        {"SETENCRYPTION idea", "Encryption=14"},
        {"SETCOMPRESSION medium", "Compression=6"},
        {"SETCOMPRESSION NONE", "Compression=0"},
        {"SETASCIIMODE", "TransferMode=1"},
        {"SETBINARYMODE", "TransferMode=0"},
        {"SETACTIVE", "Passive=false"},
        {"SETPASSIVE", "Passive=true"},
        {"SETSTRICTHOST", "StrictHost=true"},
        {"SETLOCALDIR C:\\in", "LocalPath=C:\\in"},
        {"DEBUG true", "DebugFile=C:\\FTPDebug.txt"},
        {"DEBUG start", "DebugFile=C:\\FTPDebug.txt"},
        {"DEBUG ON", "DebugFile="},
        {"DEBUG ON=t", "DebugFile="},
        {"TIMEOUT", "Timeout=30"},
        {"TIMEOUT 99999", "Timeout=32767"},
    };
    // Each line runs in a fresh harness, so only that command's effect is seen. For example,
    // "SETPORT abc" falls back to 21 and "TIMEOUT 99999" is capped at 32767. None of these
    // commands may send anything to the server.
    for (const TCase& c : cases) {
        TFtpHarness h;
        TTestResults r = h.Run({c.Line});
        EXPECT_EQ(r.ResultText, "OK") << c.Line;
        // Keeps the text up to and including "=", for example "Port=", so calls.back() is the last
        // value that property received.
        const std::string name = std::string(c.Call).substr(0, std::string(c.Call).find('=') + 1);
        const auto calls = h.Fake->CallsStartingWith(name);
        ASSERT_FALSE(calls.empty()) << c.Line;
        EXPECT_EQ(calls.back(), c.Call) << c.Line;
        EXPECT_TRUE(h.Ops().empty()) << c.Line;
    }
}

TEST(ConnectionCommandsTest, UnknownEncryptionWordKeepsTheOldValue) {
    TFtpHarness h;
    h.Run({"SETENCRYPTION AES", "SETENCRYPTION rot13"});
    EXPECT_THAT(h.Fake->CallsStartingWith("Encryption="), ElementsAre("Encryption=0", "Encryption=3"));
}

TEST(ConnectionCommandsTest, TimeoutSetsTheOperationTimeout) {
    struct TCase {
        const char* Line;
        int32_t OpTimeout;
    } cases[] = {{"TIMEOUT", 32},      {"TIMEOUT 0", 2},         {"TIMEOUT -5", -3},
                 {"TIMEOUT 120", 122}, {"TIMEOUT 99999", 32769}, {"TIMEOUT 50\nRESETALL", 90}};
    for (const TCase& c : cases) {
        TFtpHarness h;
        std::string text = c.Line;
        TStringList script;
        // Splits the text at each newline, so one row can hold a several-line script.
        for (size_t at; (at = text.find('\n')) != std::string::npos; text.erase(0, at + 1))
            script.push_back(text.substr(0, at));
        script.push_back(text);
        h.Run(script);
        EXPECT_EQ(h.Thread->GetOpTimeout(), c.OpTimeout) << c.Line;
    }
}

TEST(ConnectionCommandsTest, SetRemoteDirJoinsAndChangesFolderOnTheServer) {
    struct TCase {
        TStringList Script;
        const char* Path;
        std::vector<std::string> Sent;
    } cases[] = {
        {{"SETREMOTEDIR /data", "SETREMOTEDIR in"},
         "/data/in",
         {"SendCommand(PWD \r\n)", "SendCommand(CWD /data\r\n)", "SendCommand(PWD \r\n)",
          "SendCommand(CWD /data/in\r\n)"}},
        {{"SETREMOTEDIR /data/", "SETREMOTEDIR in"}, "/data/in", {}},
        {{"SETREMOTEDIR in"}, "/in", {"SendCommand(PWD \r\n)", "SendCommand(CWD /in\r\n)"}},
        {{"SETREMOTEDIR /data", "SETREMOTEDIR"}, "/data/", {}},
        {{"SETREMOTEDIR"}, "/", {}},
        {{"SETREMOTEDIR /a", "SETREMOTEDIR /x"}, "/x", {}},
        {{"FTPTYPE SFTP", "SETREMOTEDIR /data", "SETREMOTEDIR in"}, "/data/in", {}},
    };
    for (const TCase& c : cases) {
        TFtpHarness h;
        // Four replies cover the longest exchange in the table, which is two PWD/CWD pairs.
        for (int i = 0; i < 4; ++i)
            h.RawReply();
        TTestResults r = h.Run(c.Script);
        EXPECT_EQ(r.ResultText, "OK") << c.Path;
        EXPECT_EQ(h.Thread->GetRemoteDir(), c.Path) << c.Path;
        if (!c.Sent.empty()) {
            EXPECT_EQ(h.Ops(), c.Sent) << c.Path;
        }
        if (c.Script.front() == "FTPTYPE SFTP") {
            EXPECT_TRUE(h.Ops().empty());
        }
    }
}

TEST(ConnectionCommandsTest, CertificateAndKeyFilesFromTheSecurityFolder) {
    struct TCase {
        const char* Line;
        const char* PassKey;
        bool Fails;  // the certificate object refuses
        const char* Text;
        std::vector<std::string> CertCalls;
    } cases[] = {
        {"SETCERT client.pem", "", false, "OK", {"LoadCertificate(@client.pem)"}},
        {"SETCERT client.pem",
         "k1",
         false,
         "OK",
         {"LoadPrivateKey(@client.pem, k1)", "LoadCertificate(@client.pem, k1)"}},
        {"SETCERT client.pem", "k1", true, "*ERROR* Certificate Passkey not valid", {}},
        {"SETCERT missing.pem", "k1", false, "*ERROR* Certificate file not found", {}},
        {"SETPRIVATEKEY id_rsa", "", false, "OK", {"LoadPrivateKey(@id_rsa, )"}},
        {"SETPRIVATEKEY id_rsa", "k2", true, "*ERROR* Key file Passkey not valid", {}},
        {"SETPRIVATEKEY nokey", "", false, "*ERROR* Key file not found", {}},
    };
    for (const TCase& c : cases) {
        TFtpHarness h;
        const std::string security = h.Folder + "/Security/";
        std::filesystem::create_directories(security);
        // Both files exist in the security folder, so only missing.pem and nokey take the
        // not-found path.
        std::ofstream(security + "client.pem") << "x";
        std::ofstream(security + "id_rsa") << "x";
        h.Settings.Info.SecurityDir = security;
        h.Settings.Info.PassKey = c.PassKey;
        if (c.Fails)
            h.Fake->CertificateError = 77;
        TTestResults r = h.Run({c.Line});
        EXPECT_EQ(r.ResultText, c.Text) << c.Line;
        EXPECT_EQ(r.ResultCode, std::string(c.Text) == "OK" ? 0 : -1) << c.Line;
        std::vector<std::string> calls;
        for (std::string call : h.Fake->CertificateCalls) {
            const size_t at = call.find(security);
            // The harness folder differs from run to run, so the security-folder prefix is
            // replaced with "@" before comparing.
            if (at != std::string::npos)
                call.replace(at, security.size(), "@");
            calls.push_back(call);
        }
        // A refused load may or may not have recorded calls, so the calls are compared only when
        // the object accepts.
        if (!c.Fails) {
            EXPECT_EQ(calls, c.CertCalls) << c.Line;
        }
        if (std::string(c.Text) != "OK") {
            EXPECT_TRUE(h.Logged(c.Text)) << c.Line;
        }
    }
}

TEST(ConnectionCommandsTest, TracingWritesTheLastCommandAndErrorDumps) {
    TFtpHarness h;
    h.RawReply();
    // GETFILES completes with one item, so its PerformFTPFunc line is the last command written
    // before the failing delete.
    h.Completes("GetFiles", "RETR /a", {LoopItem("C:\\in\\a", "/a", 2)});
    TFakeReaction fails;
    fails.ErrorCode = 13;
    // Error 13 makes DELETEFILE fail, which must write the error dump and end the run with -1.
    h.Fake->AddReaction("DeleteFile", fails);
    TTestResults r = h.Run({"DEBUG true", "GETFILES C:\\in", "DELETEFILE /a"});
    EXPECT_EQ(r.ResultCode, -1);
    std::ifstream lastCmd(h.Folder + "/drive_c/qnFTPLastCmd.txt"),
        error(h.Folder + "/drive_c/qnFTPerror.txt");
    std::string lastText((std::istreambuf_iterator<char>(lastCmd)), {});
    std::string errorText((std::istreambuf_iterator<char>(error)), {});
    EXPECT_THAT(lastText, HasSubstr("PerformFTPFunc(fGETFILES, C:\\in, )"));
    EXPECT_THAT(errorText, HasSubstr("*ERROR* FTP Delete file error - = Error 13"));
}

}  // namespace
}  // namespace brannoc::test
