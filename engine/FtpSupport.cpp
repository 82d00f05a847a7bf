#include "engine/FtpSupport.h"

#include "engine/ScriptText.h"
#include "ftpxfer/FtpXfer.h"

namespace brannoc {

int32_t StrToProtocol(const std::string& text) {
    std::string word = Trim(UpperCase(text));
    if (word == "FTP")
        return ftpxfer::PROTOCOL_FTP;
    // SFTP is tested before FTPS, so "SFTPS" still means SSH.
    if (word.find("SFTP") != std::string::npos)
        return ftpxfer::PROTOCOL_SFTP;
    if (word.find("FTPS IMPLICIT") != std::string::npos)
        return ftpxfer::PROTOCOL_FTPS_IMPLICIT;
    if (word.find("FTPS") != std::string::npos)
        return ftpxfer::PROTOCOL_FTPS;
    return ftpxfer::PROTOCOL_FTP;
}

int32_t StrToAuthentication(const std::string& text) {
    std::string word = UpperCase(text);
    if (word == "USEBOTH")
        return 0;
    if (word == "USECERT")
        return 2;
    return 1;
}

}  // namespace brannoc
