// The run records and the settings text.
#include <gtest/gtest.h>

#include "engine/FtpXferCom.h"
#include "engine/RunRecords.h"
#include "tests/engine/FakeFtpXfer.h"
#include "tests/engine/ScriptHarness.h"

namespace brannoc::test {
namespace {

// Copying TTestSettings copies the plain strings but shares the TStringList pointers. The copy's
// new DebugLogPath and BankID leave the original alone, while its pushes through ScriptLines and
// EmailTo show in the original, giving sizes 2 and 1.
TEST(RecordsTest, CopiesOwnTheirTextsAndShareTheirLists) {
    TTestSettings original;
    original.DebugLogPath = "a";
    original.Info.BankID = "B1";
    original.ScriptLines = std::make_shared<TStringList>(TStringList{"DONE"});
    original.Info.EmailTo = std::make_shared<TStringList>();
    TTestSettings copy = original;
    copy.DebugLogPath = "b";
    copy.Info.BankID = "B2";
    copy.ScriptLines->push_back("MESSAGE x");
    copy.Info.EmailTo->push_back("x@example.com");
    EXPECT_EQ(original.DebugLogPath, "a");
    EXPECT_EQ(original.Info.BankID, "B1");
    EXPECT_EQ(original.ScriptLines->size(), 2u);
    EXPECT_EQ(original.Info.EmailTo->size(), 1u);
}

// FTPObjToStr writes one "Name = value" line per setting with CR LF endings, in a fixed order, and
// puts a " " line between the groups.
TEST(SettingsTextTest, TwentyFiveLinesInOrder) {
    TTempDriveC drive;
    platform::TMessageQueue queue;
    auto fake = std::make_shared<TFakeFtpState>();
    TFtpXferCom com(queue, FakeXferFactory(fake));
    com.SetHostname("");
    // Protocol prints unsigned: -1 as a 32-bit value reads 4294967295, while Compression -3 and
    // Port -5 below print signed.
    com.SetProtocol(-1);
    com.SetCompression(-3);
    com.SetPort(-5);
    com.SetPassive(true);
    com.SetPassword("clear");  // a password that is set shows as a mask, an empty one stays empty
    // Passive and Blocking print as TRUE or FALSE; the empty hostname set above prints as nothing
    // after "= ".
    const std::string text = FTPObjToStr(com);
    EXPECT_EQ(text,
              "HostName = \r\n"
              "Protocol = 4294967295\r\n"
              "Login = \r\n"
              "Password = ********\r\n"
              "MyIP = 127.0.0.1\r\n"
              "MyHostName = fakehost\r\n"
              " \r\n"
              "Authentication = 0\r\n"
              "Blocking = TRUE\r\n"
              "Compression = -3\r\n"
              "Encryption = 0\r\n"
              "LocalPath = \r\n"
              "Passive = TRUE\r\n"
              "Port = -5\r\n"
              "ProxyHostName = \r\n"
              "ProxyLogin = \r\n"
              "ProxyPassword = \r\n"
              "ProxyPort = 0\r\n"
              "ProxyType = 6\r\n"
              "RemotePath = \r\n"
              "StrictHost = FALSE\r\n"
              "TransferMode = 0\r\n"
              " \r\n"
              "BufferSize = 8192\r\n"
              "MaxTransferRate = 0\r\n");
    // The proxy password printed empty above; once set, it is masked the same way as Password.
    com.SetProxyPassword("proxy-clear");
    EXPECT_NE(FTPObjToStr(com).find("\r\nProxyPassword = ********\r\n"), std::string::npos);
}

}  // namespace
}  // namespace brannoc::test
