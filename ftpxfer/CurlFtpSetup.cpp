/*
 * Builds the libcurl options that every operation of an FTP/FTPS session gets after its handle is
 * reset. It also turns libcurl result codes into this program's error codes and percent-encodes
 * paths for URLs. Password commands are masked before they reach the log, active-mode FTPS is
 * refused up front, and raw command lines are sorted by their verb. The functions share no state;
 * each reads only the settings or text it is given.
 */
#include "ftpxfer/CurlFtpSetup.h"

#include <algorithm>
#include <cctype>

#include "ftpxfer/Certificate.h"
#include "ftpxfer/Endpoint.h"
#include "ftpxfer/FtpXferErrors.h"

namespace ftpxfer {

// The check is true for explicit and implicit FTPS alike. CheckControlConnection relies on it to
// skip reading a peeked "421" under TLS, where the bytes on the socket are ciphertext.
bool UsesTls(const TFtpXferSettings& s) {
    return s.Protocol == PROTOCOL_FTPS || s.Protocol == PROTOCOL_FTPS_IMPLICIT;
}

namespace {

void ApplyTlsOptions(CURL* h, const TFtpXferSettings& s) {
    // Implicit FTPS already starts in TLS through the "ftps" scheme that Url picks. Explicit FTPS
    // needs CURLUSESSL_ALL, so that the operation fails rather than falling back to plain text on
    // the control or data connection.
    if (s.Protocol != PROTOCOL_FTPS_IMPLICIT)
        curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    // TLS 1.2 at most: under TLS 1.3 the data connections of this libcurl do not reliably
    // resume the control connection's session, and servers that require that (vsftpd's
    // require_ssl_reuse, proftpd's default) refuse some uploads with 522.
    curl_easy_setopt(
        h, CURLOPT_SSLVERSION,
        static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
    // With StrictHost off, neither the certificate chain nor the host name is checked. Setting 2
    // for the host check requires the name to match the certificate.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, s.StrictHost ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, s.StrictHost ? 2L : 0L);
    // Old cipher families (DES, 3DES, Blowfish, RC2, RC4, IDEA) are not offered by current TLS
    // libraries; those codes and 0 take the library's default choice.
    if (s.Encryption == 3) {
        // Code 3 limits both the TLS 1.2 and the TLS 1.3 suites to AES. Codes 10 and 11 keep only
        // ephemeral (EC)DH key exchange.
        curl_easy_setopt(h, CURLOPT_SSL_CIPHER_LIST, "AES:!aNULL:!eNULL");
        curl_easy_setopt(h, CURLOPT_TLS13_CIPHERS, "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256");
    } else if (s.Encryption == 10 || s.Encryption == 11) {
        curl_easy_setopt(h, CURLOPT_SSL_CIPHER_LIST, "kEECDH:kEDH:!aNULL:!eNULL");
    }
    // A missing certificate, one of another type, or one with no certificate file leaves the
    // connection without a client certificate.
    auto cert = std::dynamic_pointer_cast<TCertificate>(s.Certificate);
    if (!cert)
        return;
    const TCertificate::TFiles files = cert->Files();  // libcurl copies the texts it is given
    if (files.CertFile.empty())
        return;
    curl_easy_setopt(h, CURLOPT_SSLCERT, files.CertFile.c_str());
    curl_easy_setopt(h, CURLOPT_SSLCERTTYPE, files.CertType.c_str());
    // A separate key file is used only with PEM. Any other type must carry its key, so the
    // certificate's own password unlocks it.
    const bool separateKey = files.CertType == "PEM" && !files.KeyFile.empty();
    if (separateKey) {
        curl_easy_setopt(h, CURLOPT_SSLKEY, files.KeyFile.c_str());
        curl_easy_setopt(h, CURLOPT_SSLKEYTYPE, "PEM");
    }
    const std::string& pass = separateKey ? files.KeyPass : files.CertPass;
    if (!pass.empty())
        curl_easy_setopt(h, CURLOPT_KEYPASSWD, pass.c_str());
}

}  // namespace

void ApplySessionOptions(CURL* h, const TFtpXferSettings& s) {
    // One time-out drives the connect, reply and accept waits, where the accept wait is in ms (30
    // s gives 30000). It also drives the stall rule: under 1 byte/s for that many seconds ends the
    // transfer.
    const long timeout = s.TimeoutSeconds();
    const long buffer = TFtpSession::kBufferSize;
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERNAME, s.Login.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, s.Password.c_str());
    // With NOCWD, libcurl sends no CWD and names each file by the whole path from the URL.
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, timeout * 1000);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeout);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, buffer);
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, buffer);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    if (!s.Passive)
        curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
    if (s.MaxTransferRate > 0) {
        // The limit is kept by the wait loop (libcurl's own limiter had no effect on FTP
        // downloads driven this way); smaller reads keep the bursts between its checks short.
        const long small = static_cast<long>(std::clamp<int64_t>(s.MaxTransferRate / 10, 16 * 1024, buffer));
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, small);
        curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, small);
    }
    if (UsesTls(s))
        ApplyTlsOptions(h, s);
    ApplyProxy(h, s.ProxyType, s.ProxyHostname, s.ProxyPort, s.ProxyLogin, s.ProxyPassword);
}

int ErrorCodeFor(CURL* handle, CURLcode rc) {
    // The proxy check comes first, so a connect failure caused by the proxy reports ERR_PROXY
    // rather than ERR_CONNECT.
    if (ProxyFailed(handle, rc))
        return ERR_PROXY;
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_FTP_WEIRD_SERVER_REPLY:
        case CURLE_URL_MALFORMAT:
            return ERR_CONNECT;
        case CURLE_LOGIN_DENIED:
            return ERR_LOGIN;
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_FTP_COULDNT_RETR_FILE:
            return ERR_NO_SUCH_FILE;
        case CURLE_UPLOAD_FAILED:
        case CURLE_QUOTE_ERROR:
        case CURLE_REMOTE_ACCESS_DENIED:
        case CURLE_FTP_COULDNT_SET_TYPE:
        case CURLE_FTP_PORT_FAILED:
        case CURLE_FTP_ACCEPT_FAILED:
            return ERR_REMOTE;
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_FTP_ACCEPT_TIMEOUT:
            return ERR_TIMEOUT;
        case CURLE_ABORTED_BY_CALLBACK:
            return ERR_ABORTED;
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
            return ERR_CERTIFICATE;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_USE_SSL_FAILED:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CACERT_BADFILE:
            return ERR_TLS;
        case CURLE_READ_ERROR:
        case CURLE_WRITE_ERROR:
            return ERR_LOCAL_FILE;
        default:
            return ERR_TRANSFER;
    }
}

std::string EncodePath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        // Unreserved characters and '/' stay as they are, so path segments stay apart. Every other
        // byte becomes %XX in upper case, so "a b.txt" becomes "a%20b.txt".
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string MaskCommand(const std::string& command) {
    // Only the exact prefixes "PASS " and "pass " are masked. All other lines are returned
    // unchanged.
    if (command.size() >= 5 && (command.compare(0, 5, "PASS ") == 0 || command.compare(0, 5, "pass ") == 0))
        return "PASS ****";
    return command;
}

void RefuseActiveTls(const TFtpXferSettings& s) {
    // libcurl 7.88 (Debian 12) hangs or fails active-mode FTPS data connections, a fault fixed in
    // libcurl 8: refuse it with a clear text rather than hang.
    if (UsesTls(s) && !s.Passive) {
        throw EFtpXferError(
            ERR_NOT_SUPPORTED,
            "Active mode is not available for FTPS with this libcurl version; use passive mode");
    }
}

bool OpensDataTransfer(const std::string& line) {
    // Besides the verbs that open a data connection, the list holds verbs that change the
    // connection's state (REST, ABOR, QUIT, AUTH, PROT and others). A true result covers those
    // too.
    static const char* verbs[] = {"LIST", "NLST", "MLSD", "RETR", "STOR", "STOU", "APPE",
                                  "PASV", "EPSV", "PORT", "EPRT", "LPSV", "LPRT", "SPSV",
                                  "REST", "ABOR", "REIN", "QUIT", "AUTH", "PROT", "CCC"};
    // A line that is empty or holds only blanks has no verb and gives false.
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos)
        return false;
    // The verb ends at the first space or tab, or at the end of the line. So " retr a.txt" yields
    // "RETR" and returns true.
    std::string verb = line.substr(start, line.find_first_of(" \t", start) - start);
    for (char& c : verb)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return std::any_of(std::begin(verbs), std::end(verbs), [&](const char* v) { return verb == v; });
}

}  // namespace ftpxfer
