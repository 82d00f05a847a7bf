// The records that carry one run between the engine window and its worker thread, and the dump of
// the FTP component's settings.
//
// The records are plain values: copying one copies every text and number, while the string-list
// fields are shared references, so both copies see the same list.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brannoc {

class TFtpXferCom;

// An ordered list of 8-bit strings shared between record copies; null stands for an absent list.
using TStringList = std::vector<std::string>;
using TStringListRef = std::shared_ptr<TStringList>;

// The parsed parameter block of one run.
struct TTransmitInfo {
    std::string ConfigFile;
    std::string DownloadPath;
    std::string FileName;
    std::string DestType;
    std::string BankID;
    std::string CertFile;
    std::string SecurityDir;
    std::string PassKey;
    std::string DisplayMode;
    bool AutoClose = false;
    std::string AppName;
    bool UseProxy = false;
    bool HTTPAuth = false;
    bool Socks4 = false;
    bool Socks5 = false;
    std::string ProxyHost;
    std::string ProxyPort;
    std::string ProxyUser;
    std::string ProxyPass;
    std::string DontProxy;
    bool UseRealmAuth = false;
    std::string RealmAuthName;
    std::string RealmAuthUser;
    std::string RealmAuthPassword;
    std::string Alert;
    std::string SMTPServer;
    bool SMTPAuth = false;
    std::string SMTPUser;
    std::string SMTPPass;
    std::string EmailFrom;
    std::string SubjectGood;
    std::string SubjectBad;
    std::string MessageGood;
    std::string MessageBad;
    TStringListRef EmailTo;
    bool Overwrite = false;
    TStringListRef CustomParams;
    std::string AutoPassword;
    bool DemoMode = false;

    bool operator==(const TTransmitInfo&) const = default;
};

// What the window hands to a worker thread.
struct TTestSettings {
    std::string DebugLogPath;
    TTransmitInfo Info;
    TStringListRef ScriptLines;
    TStringListRef ParamList;
    bool Quiet = false;

    bool operator==(const TTestSettings&) const = default;
};

// Carried with every results record; nothing fills these.
struct TBrowserStruct {
    int32_t Value1 = 0;
    std::string Text1;
    int32_t Value2 = 0;
    std::string Text2;
    std::string Text3;
    std::string Text4;

    bool operator==(const TBrowserStruct&) const = default;
};

struct TSubmitStruct {
    std::string Text1, Text2, Text3, Text4, Text5;
    int32_t Value1 = 0, Value2 = 0;
    std::string Text6, Text7, Text8, Text9, Text10, Text11, Text12;
    int32_t Value3 = 0;
    std::string Text13, Text14, Text15;
    int32_t Value4 = 0;

    bool operator==(const TSubmitStruct&) const = default;
};

struct TSubmitList {
    std::array<TSubmitStruct, 100> Items;
    std::array<uint8_t, 16> Extra{};

    bool operator==(const TSubmitList&) const = default;
};

// What a worker thread hands back.
struct TTestResults {
    int32_t ResultCode = 0;   // 0 success, -1 failure or cancel
    std::string ResultMsg;    // emptied by the script thread at the start of each run
    std::string ResultExtra;  // carried, never set
    std::string ElapsedText;  // written by the window into its own copy
    std::string ResultText;   // "OK", "Cancelled by user" or the failure's text
    int32_t ResultValue = 0;  // carried, never set
    std::string ResultNote;   // carried, never set
    TBrowserStruct Browser;
    TSubmitList SubmitList;

    bool operator==(const TTestResults&) const = default;
};

// The error handler set by ONERROR.
struct TOnError {
    std::string Action;    // upper-case action word, "MESSAGE" or "GOTO"
    std::string Argument;  // message text or section label

    bool operator==(const TOnError&) const = default;
};

// The component's settings as 25 lines of label, " = " and value, each ended by CR LF. The two
// passwords show as a mask when they are set: the text goes into dump files and the settings window.
std::string FTPObjToStr(TFtpXferCom& FTP);

}  // namespace brannoc
