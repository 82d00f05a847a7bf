#include "engine/RunRecords.h"

#include "engine/FtpXferCom.h"
#include "engine/Secrets.h"

namespace brannoc {

namespace {
const char* const kCrLf = "\r\n";

std::string Enumeration(int32_t v) {
    return std::to_string(static_cast<uint32_t>(v));
}
std::string Signed(int32_t v) {
    return std::to_string(v);
}
std::string Flag(const char* label, bool v) {
    return std::string(label) + (v ? " = TRUE" : " = FALSE");
}
}  // namespace

std::string FTPObjToStr(TFtpXferCom& FTP) {
    std::string s;
    auto line = [&s](const std::string& text) { s += text + kCrLf; };
    line("HostName = " + FTP.Hostname());
    line("Protocol = " + Enumeration(FTP.Protocol()));
    line("Login = " + FTP.Login());
    line("Password = " + MaskSecret(FTP.Password()));
    line("MyIP = " + FTP.MyIP());
    line("MyHostName = " + FTP.MyHostName());
    line(" ");
    line("Authentication = " + Enumeration(FTP.Authentication()));
    line(Flag("Blocking", FTP.Blocking()));
    line("Compression = " + Signed(FTP.Compression()));
    line("Encryption = " + Enumeration(FTP.Encryption()));
    line("LocalPath = " + FTP.LocalPath());
    line(Flag("Passive", FTP.Passive()));
    line("Port = " + Signed(FTP.Port()));
    line("ProxyHostName = " + FTP.ProxyHostname());
    line("ProxyLogin = " + FTP.ProxyLogin());
    line("ProxyPassword = " + MaskSecret(FTP.ProxyPassword()));
    line("ProxyPort = " + Signed(FTP.ProxyPort()));
    line("ProxyType = " + Enumeration(FTP.ProxyType()));
    line("RemotePath = " + FTP.RemotePath());
    line(Flag("StrictHost", FTP.StrictHost()));
    line("TransferMode = " + Enumeration(FTP.TransferMode()));
    line(" ");
    line("BufferSize = " + Signed(FTP.BufferSize()));
    line("MaxTransferRate = " + Signed(FTP.MaxTransferRate()));
    return s;
}

}  // namespace brannoc
