// Script commands that open and close the connection and set the FTP component up.
#include <limits>
#include <string>

#include "engine/FtpSupport.h"
#include "engine/ScriptText.h"
#include "engine/ScriptThread.h"
#include "platform/Paths.h"
#include "platform/StrConv.h"

namespace brannoc {

bool TFTPScriptThread::DoConnect(const std::string&) {
    return PerformFTPFunc(TFtpOperations::fCONNECT, "", "");
}

bool TFTPScriptThread::DoDisconnect(const std::string&) {
    return PerformFTPFunc(TFtpOperations::fDISCONNECT, "", "");
}

bool TFTPScriptThread::DoFtpType(const std::string& Line) {
    Component().SetProtocol(StrToProtocol(GetArgValue(Line, 1)));
    return true;
}

bool TFTPScriptThread::DoSetUrl(const std::string& Line) {
    const std::string host = GetArgValue(Line, 1);
    DebugLog("Setting URL: " + Line);
    Component().SetHostname(host);
    SetLastUrl(host);
    return true;
}

bool TFTPScriptThread::DoSetPort(const std::string& Line) {
    Component().SetPort(platform::StrToIntDef(GetArgValue(Line, 1), 21));
    return true;
}

bool TFTPScriptThread::DoSetLogin(const std::string& Line) {
    Component().SetLogin(GetArgValue(Line, 1));
    return true;
}

bool TFTPScriptThread::DoSetPass(const std::string& Line) {
    Component().SetPassword(GetArgValue(Line, 1));
    return true;
}

bool TFTPScriptThread::DoSetAuthMode(const std::string& Line) {
    Component().SetAuthentication(StrToAuthentication(GetArgValue(Line, 1)));
    return true;
}

bool TFTPScriptThread::LoadSecurityFile(const std::string& Line, bool Certificate) {
    const std::string path = Settings.Info.SecurityDir + GetArgValue(Line, 1);
    auto fail = [this](const std::string& message) {
        LogStatus(message);
        SetResult(-1, message);
        return false;
    };
    if (!platform::FileExists(path, &localNames_)) {
        return fail(Certificate ? "*ERROR* Certificate file not found" : "*ERROR* Key file not found");
    }
    ftpxfer::ICertificate& certificate = ftp_.AttachCertificate();
    const std::string& passKey = Settings.Info.PassKey;
    try {
        if (!Certificate) {
            certificate.LoadPrivateKey(path, passKey);
        } else if (!passKey.empty()) {
            certificate.LoadPrivateKey(path, passKey);
            certificate.LoadCertificate(path, passKey);
        } else {
            certificate.LoadCertificate(path);
        }
    } catch (const std::exception&) {
        return fail(Certificate ? "*ERROR* Certificate Passkey not valid"
                                : "*ERROR* Key file Passkey not valid");
    }
    return true;
}

bool TFTPScriptThread::DoSetCert(const std::string& Line) {
    return LoadSecurityFile(Line, true);
}

bool TFTPScriptThread::DoSetPrivateKey(const std::string& Line) {
    return LoadSecurityFile(Line, false);
}

bool TFTPScriptThread::DoSetEncryption(const std::string& Line) {
    static const struct {
        const char* Word;
        int32_t Value;
    } kWords[] = {{"ANY", 0}, {"DES", 1},  {"3DES", 2}, {"AES", 3},  {"BLOWFISH", 4},
                  {"DH", 10}, {"ADH", 11}, {"RC2", 12}, {"RC4", 13}, {"IDEA", 14}};
    const std::string word = UpperCase(GetArgEval(Line, 1));
    for (const auto& w : kWords) {
        if (word == w.Word) {
            Component().SetEncryption(w.Value);
            break;
        }
    }
    return true;
}

bool TFTPScriptThread::DoSetCompression(const std::string& Line) {
    const std::string word = Trim(UpperCase(GetArgEval(Line, 1)));
    Component().SetCompression(word == "LOW" ? 3 : word == "MEDIUM" ? 6 : word == "HIGH" ? 9 : 0);
    return true;
}

bool TFTPScriptThread::DoSetAsciiMode(const std::string&) {
    Component().SetTransferMode(1);
    return true;
}

bool TFTPScriptThread::DoSetBinaryMode(const std::string&) {
    Component().SetTransferMode(0);
    return true;
}

bool TFTPScriptThread::DoSetActive(const std::string&) {
    Component().SetPassive(false);
    return true;
}

bool TFTPScriptThread::DoSetPassive(const std::string&) {
    Component().SetPassive(true);
    return true;
}

bool TFTPScriptThread::DoSetStrictHost(const std::string&) {
    Component().SetStrictHost(true);
    return true;
}

bool TFTPScriptThread::DoSetLocalDir(const std::string& Line) {
    Component().SetLocalPath(GetArgValue(Line, 1));
    return true;
}

bool TFTPScriptThread::DoSetRemoteDir(const std::string& Line) {
    const std::string dir = GetArgValue(Line, 1);
    if (!dir.empty() && dir[0] == '/') {
        Component().SetRemotePath(dir);
    } else {
        const std::string current = Component().RemotePath();
        if (current.empty()) {
            Component().SetRemotePath("/" + dir);
        } else if (current.back() == '/') {
            Component().SetRemotePath(current + dir);
        } else {
            Component().SetRemotePath(current + "/" + dir);
        }
    }
    SetRemoteDir(Component().RemotePath());
    if (Component().Protocol() != ftpxfer::PROTOCOL_SFTP) {
        PerformFTPFunc(TFtpOperations::fRAWSEND, "PWD", "");
        PerformFTPFunc(TFtpOperations::fRAWSEND, "CWD", GetRemoteDir());
    }
    return true;
}

bool TFTPScriptThread::DoTimeout(const std::string& Line) {
    int32_t seconds = platform::StrToIntDef(GetArgValue(Line, 1), 30);
    // The component counts its time-out in 16 bits: a longer one is held at the longest it takes.
    if (seconds > std::numeric_limits<int16_t>::max() || seconds < std::numeric_limits<int16_t>::min()) {
        const int32_t held =
            seconds > 0 ? std::numeric_limits<int16_t>::max() : std::numeric_limits<int16_t>::min();
        DebugLog("TIMEOUT " + platform::IntToStr(seconds) + " out of range, using " +
                 platform::IntToStr(held));
        seconds = held;
    }
    Component().SetTimeout(static_cast<int16_t>(seconds));
    SetOpTimeout(static_cast<int32_t>(Component().Timeout()) + 2);
    return true;
}

bool TFTPScriptThread::DoRetries(const std::string& Line) {
    SetRetryCount(platform::StrToIntDef(GetArgValue(Line, 1), 2));
    return true;
}

bool TFTPScriptThread::DoHostType(const std::string& Line) {
    GetArgValue(Line, 1);
    return true;
}

bool TFTPScriptThread::DoResetAll(const std::string&) {
    SetOpTimeout(90);
    SetResetFlag(false);
    return true;
}

bool TFTPScriptThread::DoDebug(const std::string& Line) {
    const std::string word = LowerCase(GetArgEval(Line, 1));
    Component().SetDebugFile(word.find('t') != std::string::npos ? "C:\\FTPDebug.txt" : "");
    return true;
}

}  // namespace brannoc
