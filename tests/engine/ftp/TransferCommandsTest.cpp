#include <gtest/gtest.h>

#include <filesystem>

#include "tests/engine/ftp/FtpHarness.h"

namespace brannoc::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

TEST(TransferCommandsTest, GetDestinationNaming) {
    struct TCase {
        const char* Local;
        const char* Name;
        const char* DownloadPath;
        const char* DestType;
        const char* Expected;
    } cases[] = {
        {"C:\\in\\{file}_x", "a.b.csv", "", "", "C:\\in\\a_x.csv"},
        {"C:\\in\\{file}", "README", "", "", "C:\\in\\README.txt"},
        {"C:\\out\\file.dat", "r.csv", "", "", "C:\\out\\file.dat.csv"},
        {"C:\\in", "x.csv", "", "", "C:\\in\\x.csv"},
        {"c:\\IN", "x", "", "", "c:\\IN\\x.txt"},
        {"C:\\in\\{FILE}", "a.csv", "", "", "C:\\in\\{FILE}.csv"},
        {"C:\\in\\{file}-{file}", "a.csv", "", "", "C:\\in\\a-{file}.csv"},
        {"C:\\out\\fixed", "a.csv", "", "", "C:\\out\\fixed.csv"},
        {"", "x.csv", "C:\\in\\edi.dat", "", "C:\\in\\edi.dat"},
        {"", "x.csv", "C:\\in\\edi.dat", "dir", "C:\\in\\edi.dat\\x.csv"},
        {"", "README", "C:\\in", "", "C:\\in\\README.txt"},
        {"", "x.csv", "C:\\in\\{file}.dat", "", "C:\\in\\{file}.dat"},
        {"", "x.csv", "C:\\in", "dir", "C:\\in\\x.csv"},
    };
    TFtpHarness h;
    std::filesystem::create_directories(h.Folder + "/drive_c/in");
    for (const TCase& c : cases) {
        h.Settings.Info.DownloadPath = c.DownloadPath;
        h.Settings.Info.DestType = c.DestType;
        TFTPScriptThread& t = h.Make({});
        EXPECT_EQ(t.GetDestination(c.Local, c.Name), c.Expected)
            << c.Local << " | " << c.Name << " | " << c.DownloadPath << " | " << c.DestType;
    }
}

TEST(TransferCommandsTest, GetWithRemoteFileNamesTheLocalFileAfterIt) {
    TFtpHarness h;
    h.RawReply("257 \"/\"");
    h.Completes("GetFile", "RETR /out/a.b.csv");
    TTestResults r = h.Run({R"(GET "C:\in\{file}_x", /out/a.b.csv)"});
    EXPECT_EQ(r.ResultCode, 0);
    EXPECT_EQ(r.ResultText, "OK");
    EXPECT_THAT(h.Ops(), ElementsAre("SendCommand(PWD \r\n)", "GetFile()"));
    EXPECT_TRUE(h.Called("LocalPath=C:\\in\\a_x.csv"));
    EXPECT_TRUE(h.Called("RemotePath=/out/a.b.csv"));
    EXPECT_TRUE(h.Logged("\r\nPerformFTPFunc(fGET, C:\\in\\a_x.csv, /out/a.b.csv)"));
    EXPECT_TRUE(h.Logged("PerformFTPFunc RETR completed\r\n"));
}

TEST(TransferCommandsTest, GetWithoutRemoteFileTakesTheFirstListedFile) {
    TFtpHarness h;
    h.Settings.Info.DownloadPath = "C:\\in";
    std::filesystem::create_directories(h.Folder + "/drive_c/in");
    h.RawReply();  // PWD of SETREMOTEDIR
    h.RawReply();  // CWD of SETREMOTEDIR
    h.RawReply();  // PWD of GET
    h.FilesFolder({"z.txt", "a.txt"}, {"sub"});
    h.Completes("GetFile", "RETR /out/z.txt");
    TTestResults r = h.Run({"SETREMOTEDIR /out", "GET"});
    EXPECT_EQ(r.ResultText, "OK");
    EXPECT_TRUE(h.Called("RemotePath=/out/z.txt"));
    EXPECT_TRUE(h.Called("LocalPath=C:\\in\\z.txt"));
    EXPECT_THAT(h.Ops(), ElementsAre("SendCommand(PWD \r\n)", "SendCommand(CWD /out\r\n)",
                                     "SendCommand(PWD \r\n)", "ListNames()", "ListDir()", "GetFile()"));
}

TEST(TransferCommandsTest, GetWithoutRemoteFileRefusesANameThatLeavesTheFolder) {
    TFtpHarness h;
    h.Settings.Info.DownloadPath = "C:\\in";
    h.RawReply();
    h.Folder2({"../evil.txt", "a.txt"}, {"-rw-r--r-- 1 ftp ftp 1 Dec 12 13:00 ../evil.txt",
                                         "-rw-r--r-- 1 ftp ftp 1 Dec 12 13:00 a.txt"});
    TTestResults r = h.Run({"GET"});
    EXPECT_EQ(r.ResultCode, -1);
    EXPECT_EQ(r.ResultText, "Remote file name not usable as a local file name: ../evil.txt");
    EXPECT_THAT(h.Ops(), Not(Contains("GetFile()")));
}

TEST(TransferCommandsTest, SendCmdDropsAQuoteWordAndKeepsTheBlankAfterIt) {
    struct TCase {
        const char* Line;
        const char* Sent;
    } cases[] = {
        {"SENDCMD QUOTE SITE UMASK 022", "SendCommand( SITE UMASK 022 \r\n)"},
        {"SENDCMD quote SITE UMASK 022", "SendCommand( SITE UMASK 022 \r\n)"},
        {"SENDCMD QUOTEX", "SendCommand(X \r\n)"},
        {"SENDCMD NOOP", "SendCommand(NOOP \r\n)"},
        {"SENDCMD SITE CHMOD, 644 a.txt", "SendCommand(SITE CHMOD 644 a.txt\r\n)"},
        {"SENDCMD \"  QUOTE   PWD  \"", "SendCommand(   PWD \r\n)"},
    };
    for (const TCase& c : cases) {
        TFtpHarness h;
        h.RawReply();
        TTestResults r = h.Run({c.Line});
        EXPECT_EQ(r.ResultText, "OK") << c.Line;
        EXPECT_THAT(h.Ops(), ElementsAre(c.Sent)) << c.Line;
    }
}

TEST(TransferCommandsTest, RawCommandEndsWithTheFirstReplyAndLogsBothLines) {
    TFtpHarness h;
    h.Fake->AddReaction("SendCommand", On({Reply("", 150, "150 working"), Reply("", 200, "200 done")}));
    h.Run({"SENDCMD SITE, HELP"});
    EXPECT_TRUE(h.Logged("\r\nPerformFTPFunc(fRAWSEND, SITE, HELP)"));
    EXPECT_TRUE(h.Logged("[CMD SITE HELP]"));
    EXPECT_TRUE(h.Logged("  [REPLY 150 working]"));
    // The completed line names the verb of the operation before: none here.
    EXPECT_TRUE(h.Logged("PerformFTPFunc  completed\r\n"));
}

TEST(TransferCommandsTest, RawCommandsAreRefusedUnderSftp) {
    TFtpHarness h;
    TTestResults r = h.Run({"FTPTYPE SFTP", "SENDCMD NOOP"});
    EXPECT_EQ(r.ResultCode, -1);
    EXPECT_EQ(r.ResultText, "RAW Commands not supported for SSH");
    EXPECT_TRUE(h.Logged("*ERROR* RAW Commands not supported for SSH"));
    EXPECT_FALSE(h.Logged("\r\nPerformFTPFunc(fRAWSEND, NOOP, )"));
    EXPECT_TRUE(h.Ops().empty());
}

TEST(TransferCommandsTest, DownloadFilesTakesTheMatchingPlainFilesInListingOrder) {
    TFtpHarness h;
    h.RawReply();  // PWD
    h.FilesFolder({"c.csv", "b.txt", "a.csv"}, {"old.csv"});
    h.Completes("GetFile", "RETR /c.csv");
    h.Completes("GetFile", "RETR /a.csv");
    TTestResults r = h.Run({"DOWNLOADFILES C:\\in, *.csv"});
    EXPECT_EQ(r.ResultText, "OK");
    EXPECT_TRUE(h.Called("LocalPath=C:\\in\\c.csv"));
    EXPECT_TRUE(h.Called("LocalPath=C:\\in\\a.csv"));
    EXPECT_FALSE(h.Called("LocalPath=C:\\in\\old.csv"));
    EXPECT_THAT(h.Fake->CallsStartingWith("GetFile"), ElementsAre("GetFile()", "GetFile()"));
    EXPECT_TRUE(h.Logged("File downloaded successfully to C:\\in\\c.csv"));
    EXPECT_TRUE(h.Logged("File downloaded successfully to C:\\in\\a.csv"));
}

TEST(TransferCommandsTest, DownloadFilesStopsAtTheFirstFailedDownload) {
    TFtpHarness h;
    for (int i = 0; i < 4; ++i)
        h.RawReply();  // PWD and CWD of SETREMOTEDIR and of DOWNLOADFILES
    h.FilesFolder({"a.csv", "b.csv", "c.csv"});
    h.Completes("GetFile", "RETR /out/a.csv");
    h.Fake->ErrorMessages[550] = "No such file";
    TFakeReaction fails;
    fails.ErrorCode = 550;
    h.Fake->AddReaction("GetFile", fails);
    TTestResults r = h.Run({"SETREMOTEDIR /out", "DOWNLOADFILES C:\\in\\, *.*"});
    EXPECT_EQ(r.ResultCode, -1);
    EXPECT_EQ(r.ResultText, "FTP Get file error (src = /out/b.csv, dest = C:\\in\\b.csv) - = No such file");
    EXPECT_THAT(h.Fake->CallsStartingWith("GetFile"), ElementsAre("GetFile()", "GetFile()"));
    EXPECT_TRUE(h.Logged("File downloaded successfully to C:\\in\\a.csv"));
    EXPECT_TRUE(
        h.Logged("*ERROR* FTP Get file error (src = /out/b.csv, dest = C:\\in\\b.csv) - = No such file"));
}

TEST(TransferCommandsTest, DownloadFilesFailsOnlyTheItemsWhoseNamesLeaveTheFolder) {
    TFtpHarness h;
    h.RawReply();
    h.Folder2({"a.csv", "..", "x\\..\\..\\b.csv", "c.csv"},
              {"-rw-r--r-- 1 ftp ftp 1 Dec 12 13:00 a.csv", "-rw-r--r-- 1 ftp ftp 1 Dec 12 13:00 ..",
               "-rw-r--r-- 1 ftp ftp 1 Dec 12 13:00 x\\..\\..\\b.csv",
               "-rw-r--r-- 1 ftp ftp 1 Dec 12 13:00 c.csv"});
    h.Completes("GetFile", "RETR a.csv");
    h.Completes("GetFile", "RETR c.csv");
    TTestResults r = h.Run({"DOWNLOADFILES C:\\in"});
    EXPECT_EQ(r.ResultCode, -1);
    EXPECT_EQ(r.ResultText, "Remote file name not usable as a local file name: ..");
    EXPECT_TRUE(h.Called("LocalPath=C:\\in\\a.csv"));
    EXPECT_TRUE(h.Called("LocalPath=C:\\in\\c.csv"));
    EXPECT_THAT(h.Fake->CallsStartingWith("GetFile"), ElementsAre("GetFile()", "GetFile()"));
    EXPECT_TRUE(h.Logged("*ERROR* Remote file name not usable as a local file name: x\\..\\..\\b.csv"));
}

struct TNoFilesCase {
    const char* What;
    TStringList Script;
    int32_t Code;
    const char* Text;
    size_t StdOutLines;
};

TEST(TransferCommandsTest, NoMatchingFileIsItsOwnOutcome) {
    const TNoFilesCase cases[] = {
        {"no handler: the run ends as a success",
         {"DOWNLOADFILES C:\\in, *.zip", "PUT C:\\a.txt"},
         0,
         "OK",
         1},
        {"a message handler turns it into a failure with its text",
         {"ONERROR MESSAGE Nothing to fetch", "DOWNLOADFILES C:\\in, *.zip"},
         -1,
         "Nothing to fetch",
         1},
        {"a section handler runs and the script goes on",
         {"ONERROR GOTO EMPTY", "DELETEFILES x, *.zip", "DONE", "[EMPTY]", "STATUSMSG none", "[/EMPTY]"},
         0,
         "OK",
         1},
    };
    for (const TNoFilesCase& c : cases) {
        TFtpHarness h;
        h.RawReply();
        h.FilesFolder({"a.csv", "b.txt"});
        TTestResults r = h.Run(c.Script);
        EXPECT_EQ(r.ResultCode, c.Code) << c.What;
        EXPECT_EQ(r.ResultText, c.Text) << c.What;
        EXPECT_EQ(h.Host.StdOut, TStringList(c.StdOutLines, "FinishWithMessage=No files found.\r")) << c.What;
        EXPECT_TRUE(h.Logged("Exiting with No Files Found")) << c.What;
        EXPECT_THAT(h.Ops(), Not(Contains("GetFile()"))) << c.What;
        EXPECT_THAT(h.Ops(), Not(Contains("DeleteFile(/a.csv)"))) << c.What;
        EXPECT_THAT(h.Ops(), Not(Contains("PutFile(C:\\a.txt, /a.txt)"))) << c.What;
    }
}

TEST(TransferCommandsTest, DeleteFilesIgnoresItsFirstArgumentAndDeletesTheMatchingFiles) {
    TFtpHarness h;
    for (int i = 0; i < 4; ++i)
        h.RawReply();
    h.FilesFolder({"a.tmp", "keep.txt", "b.TMP"}, {"dir.tmp"});
    h.Completes("DeleteFile", "DELE /out/a.tmp");
    h.Completes("DeleteFile", "DELE /out/b.TMP");
    TTestResults r = h.Run({"SETREMOTEDIR /out", "DELETEFILES anything, *.tmp"});
    EXPECT_EQ(r.ResultText, "OK");
    EXPECT_THAT(h.Fake->CallsStartingWith("DeleteFile"),
                ElementsAre("DeleteFile(/out/a.tmp)", "DeleteFile(/out/b.TMP)"));
    EXPECT_TRUE(h.Logged("File deleted successfully: /out/b.TMP"));
}

// The names the user chooses in the selection, and how it ends. `Answers` false stands for no
// display, where nobody can answer it.
TEST(TransferCommandsTest, SelectAndDownloadTakesTheChosenNames) {
    struct TCase {
        const char* What;
        bool Answers;
        std::vector<std::string> Chosen;
        bool CancelRun;  // Cancel in the main window while the selection is open
        const char* Folder;
        int32_t Code;
        const char* Text;
        std::vector<std::string> Remote;
    } cases[] = {
        {"every name chosen",
         true,
         {"a.csv", "b.txt"},
         false,
         "C:\\in",
         0,
         "OK",
         {"RemotePath=a.csv", "RemotePath=b.txt"}},
        {"one name chosen", true, {"b.txt"}, false, "C:\\in", 0, "OK", {"RemotePath=b.txt"}},
        {"nothing chosen: no files", true, {}, false, "C:\\in", 0, "OK", {}},
        {"nobody can answer: no files", false, {}, false, "C:\\in", 0, "OK", {}},
        {"no destination folder", true, {"a.csv"}, false, "", -1, "No destination path identified", {}},
        {"the run cancelled while the selection is open",
         true,
         {},
         true,
         "C:\\in",
         -1,
         "Cancelled by user",
         {}},
    };
    for (const TCase& c : cases) {
        TFtpHarness h;
        std::vector<std::string> offered;
        if (c.Answers) {
            h.Host.OnSelectFiles = [&](const std::vector<std::string>& names) {
                offered = names;
                if (c.CancelRun) {
                    h.Host.Cancel();
                }
                return c.Chosen;
            };
        }
        h.RawReply();  // PWD of SETREMOTEDIR
        h.RawReply();  // CWD of SETREMOTEDIR
        h.RawReply();  // PWD
        h.RawReply();  // CWD
        h.FilesFolder({"a.csv", "b.txt"}, {"sub"});
        for (size_t i = 0; i < c.Remote.size(); ++i)
            h.Completes("GetFile", "RETR x");
        TTestResults r = h.Run({"SETREMOTEDIR /", std::string("SELECTANDDOWNLOAD ") + c.Folder});
        EXPECT_EQ(r.ResultCode, c.Code) << c.What;
        EXPECT_EQ(r.ResultText, c.Text) << c.What;
        if (c.Answers) {
            EXPECT_THAT(offered, ElementsAre("a.csv", "b.txt")) << c.What;
        }
        EXPECT_EQ(h.Fake->CallsStartingWith("RemotePath=b.txt").size() +
                      h.Fake->CallsStartingWith("RemotePath=a.csv").size(),
                  c.Remote.size())
            << c.What;
        for (const auto& call : c.Remote)
            EXPECT_TRUE(h.Called(call)) << c.What << " " << call;
        const bool noFiles = c.Remote.empty() && c.Code == 0;
        EXPECT_EQ(h.Host.StdOut, noFiles ? std::vector<std::string>{"FinishWithMessage=No files found.\r"}
                                         : std::vector<std::string>{})
            << c.What;
    }
}

TEST(TransferCommandsTest, PutSendsToTheRemoteFolderUnlessTheTargetHasAPath) {
    struct TCase {
        const char* Line;
        const char* Call;
    } cases[] = {
        {"PUT C:\\data\\a.edi, out.txt", "PutFile(C:\\data\\a.edi, /in/out.txt)"},
        {"PUT C:\\data\\a.edi, /x/out.txt", "PutFile(C:\\data\\a.edi, /x/out.txt)"},
        {"PUT C:\\data\\a.edi", "PutFile(C:\\data\\a.edi, /in/a.edi)"},
        {"PUT C:\\data\\a.edi, sub\\b.txt", "PutFile(C:\\data\\a.edi, sub\\b.txt)"},
    };
    for (const TCase& c : cases) {
        TFtpHarness h;
        h.RawReply();
        h.RawReply();
        h.Completes("PutFile", "STOR x");
        TTestResults r = h.Run({"SETREMOTEDIR /in", c.Line});
        EXPECT_EQ(r.ResultText, "OK") << c.Line;
        EXPECT_TRUE(h.Called(c.Call)) << c.Line;
    }
}

TEST(TransferCommandsTest, MultiFileOperationsPassTheirArguments) {
    struct TCase {
        const char* Line;
        const char* Operation;
        const char* Command;
        const char* Call;
    } cases[] = {
        {"PUTFILES C:\\out\\*.edi", "PutFile", "STOR a.edi", "PutFile(C:\\out\\*.edi)"},
        {"PUTFILES C:\\out\\a.edi, /in/a.edi", "PutFile", "STOR /in/a.edi",
         "PutFile(C:\\out\\a.edi, /in/a.edi)"},
        {"PUTFILES C:\\out", "PutFiles", "STOR a", "PutFiles(C:\\out)"},
        {"PUTFILES C:\\out, /in", "PutFiles", "STOR /in/a", "PutFiles(C:\\out, /in)"},
        {"GETEDI C:\\in\\edi", "GetFile", "RETR edi", "GetFile(C:\\in\\edi, *,byparm)"},
        {"DELETEFILE /out/a.txt", "DeleteFile", "DELE /out/a.txt", "DeleteFile(/out/a.txt)"},
    };
    for (const TCase& c : cases) {
        TFtpHarness h;
        h.Completes(c.Operation, c.Command);
        TTestResults r = h.Run({c.Line});
        EXPECT_EQ(r.ResultText, "OK") << c.Line;
        EXPECT_THAT(h.Ops(), ElementsAre(c.Call)) << c.Line;
    }
}

}  // namespace
}  // namespace brannoc::test
