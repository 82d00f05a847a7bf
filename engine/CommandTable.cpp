// The dispatcher of the script language: every line that is not a control word runs the handler of
// its command word.
#include <array>
#include <utility>

#include "engine/ScriptText.h"
#include "engine/ScriptThread.h"
#include "engine/Secrets.h"

namespace brannoc {

namespace {

using THandler = bool (TFTPScriptThread::*)(const std::string&);

constexpr size_t kShownWordLength = 40;

// Compared in this order, for exact equality.
const std::array<std::pair<const char*, THandler>, 49> kCommands = {{
    {"CONNECT", &TFTPScriptThread::DoConnect},
    {"DISCONNECT", &TFTPScriptThread::DoDisconnect},
    {"SENDCMD", &TFTPScriptThread::DoSendCmd},
    {"FTPTYPE", &TFTPScriptThread::DoFtpType},
    {"SETURL", &TFTPScriptThread::DoSetUrl},
    {"SETPORT", &TFTPScriptThread::DoSetPort},
    {"GET", &TFTPScriptThread::DoGet},
    {"GETEDI", &TFTPScriptThread::DoGetEdi},
    {"PUT", &TFTPScriptThread::DoPut},
    {"PUTFILES", &TFTPScriptThread::DoPutFiles},
    {"GETFILES", &TFTPScriptThread::DoGetFiles},
    {"DOWNLOADFILES", &TFTPScriptThread::DoDownloadFiles},
    {"SELECTANDDOWNLOAD", &TFTPScriptThread::DoSelectAndDownload},
    {"DELETEFILE", &TFTPScriptThread::DoDeleteFile},
    {"DELETEFILES", &TFTPScriptThread::DoDeleteFiles},
    {"TIMEOUT", &TFTPScriptThread::DoTimeout},
    {"RETRIES", &TFTPScriptThread::DoRetries},
    {"HOSTTYPE", &TFTPScriptThread::DoHostType},
    {"RESETALL", &TFTPScriptThread::DoResetAll},
    {"DEBUG", &TFTPScriptThread::DoDebug},
    {"LISTDIR", &TFTPScriptThread::DoListDir},
    {"LISTNAMES", &TFTPScriptThread::DoListNames},
    {"SETLOGIN", &TFTPScriptThread::DoSetLogin},
    {"SETAUTHMODE", &TFTPScriptThread::DoSetAuthMode},
    {"SETPASS", &TFTPScriptThread::DoSetPass},
    {"SETCERT", &TFTPScriptThread::DoSetCert},
    {"SETPRIVATEKEY", &TFTPScriptThread::DoSetPrivateKey},
    {"SETENCRYPTION", &TFTPScriptThread::DoSetEncryption},
    {"SETCOMPRESSION", &TFTPScriptThread::DoSetCompression},
    {"SETASCIIMODE", &TFTPScriptThread::DoSetAsciiMode},
    {"SETBINARYMODE", &TFTPScriptThread::DoSetBinaryMode},
    {"SETACTIVE", &TFTPScriptThread::DoSetActive},
    {"SETPASSIVE", &TFTPScriptThread::DoSetPassive},
    {"SETSTRICTHOST", &TFTPScriptThread::DoSetStrictHost},
    {"SETLOCALDIR", &TFTPScriptThread::DoSetLocalDir},
    {"SETREMOTEDIR", &TFTPScriptThread::DoSetRemoteDir},
    {"STATUSMSG", &TFTPScriptThread::DoStatusMsg},
    {"SHOWSTATUS", &TFTPScriptThread::DoShowStatus},
    {"DUMPSTATUS", &TFTPScriptThread::DoDumpStatus},
    {"STATUSPERCENT", &TFTPScriptThread::DoStatusPercent},
    {"SHOWFILE", &TFTPScriptThread::DoShowFile},
    {"TRIM", &TFTPScriptThread::DoTrim},
    {"COPY", &TFTPScriptThread::DoCopy},
    {"SETVAR", &TFTPScriptThread::DoSetVar},
    {"MATHADD", &TFTPScriptThread::DoMathAdd},
    {"MATHSUB", &TFTPScriptThread::DoMathSub},
    {"POS", &TFTPScriptThread::DoPos},
    {"LENGTH", &TFTPScriptThread::DoLength},
    {"MESSAGE", &TFTPScriptThread::DoMessage},
}};

}  // namespace

bool TFTPScriptThread::ExecuteScriptCommand(const std::string& Line) {
    const std::string word = GetCommandWord(Line);
    // The line as written: values of variables and parameters never appear in the log, nor does a
    // password written into the line.
    LogStatus("\r\n*SCRIPT* " + MaskedScriptLine(Line));
    for (const auto& [name, handler] : kCommands) {
        if (word == name) {
            return (this->*handler)(Line);
        }
    }
    // A word that is no command fails the line like any failing command, so a damaged script never
    // ends as success. The word may be junk: it is shown escaped and cut.
    const std::string text = "Unknown Script Function. - " + EscapedText(word, kShownWordLength);
    ShowMessageBox(text);
    SetResult(-1, text);
    return false;
}

bool TFTPScriptThread::DoMessage(const std::string& Line) {
    ShowMessageBox(GetArgValue(Line, 1));
    return true;
}

}  // namespace brannoc
