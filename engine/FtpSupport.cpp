#include "engine/FtpSupport.h"

#include "ftpxfer/FtpXfer.h"

namespace brannoc {
namespace {

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string TrimControls(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32)
        --last;
    return text.substr(first, last - first);
}

}  // namespace

int32_t StrToProtocol(const std::string& text) {
    std::string word = TrimControls(UpperAscii(text));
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
    std::string word = UpperAscii(text);
    if (word == "USEBOTH")
        return 0;
    if (word == "USECERT")
        return 2;
    return 1;
}

}  // namespace brannoc
