/*
 * Builds the URLs libcurl gets for a server and a proxy, sets a handle's proxy options, tells
 * whether a failure was the proxy's, and refuses control-connection text that holds line ends.
 */
#include "ftpxfer/Endpoint.h"

#include "ftpxfer/FtpXfer.h"

namespace ftpxfer {

std::string UrlHost(const std::string& host) {
    if (host.find(':') != std::string::npos && (host.empty() || host.front() != '['))
        return "[" + host + "]";
    return host;
}

std::string ServerUrl(const std::string& scheme, const std::string& host, int32_t port) {
    return scheme + "://" + UrlHost(host) + ":" + std::to_string(port);
}

bool UsesProxy(int32_t proxyType, const std::string& proxyHost) {
    return (proxyType == PROXY_SOCKS4 || proxyType == PROXY_SOCKS5 || proxyType == PROXY_HTTP) &&
           !proxyHost.empty();
}

std::string ApplyProxy(CURL* handle, int32_t proxyType, const std::string& proxyHost, int32_t proxyPort,
                       const std::string& proxyLogin, const std::string& proxyPassword) {
    if (!UsesProxy(proxyType, proxyHost))
        return "";
    const char* scheme = proxyType == PROXY_SOCKS4   ? "socks4"
                         : proxyType == PROXY_SOCKS5 ? "socks5h"
                                                     : "http";
    const std::string proxy = ServerUrl(scheme, proxyHost, proxyPort);
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
    if (proxyType == PROXY_HTTP)
        curl_easy_setopt(handle, CURLOPT_HTTPPROXYTUNNEL, 1L);
    if (!proxyLogin.empty()) {
        curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, proxyLogin.c_str());
        curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, proxyPassword.c_str());
    }
    return proxy;
}

bool ProxyFailed(CURL* handle, CURLcode rc) {
    if (rc == CURLE_COULDNT_RESOLVE_PROXY || rc == CURLE_PROXY)
        return true;
    long proxyCode = 0;
    // A failed connect whose proxy CONNECT answer was 300 or more, such as 407, counts as the
    // proxy's failure; a successful outcome never does.
    return rc != CURLE_OK && curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &proxyCode) == CURLE_OK &&
           proxyCode >= 300;
}

void RefuseLineBreaks(const std::string& what, const std::string& text, int32_t code) {
    // The length 3 keeps the NUL in the set; a plain literal would end at it and test only CR and
    // LF.
    if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        throw EFtpXferError(code, what + " must not contain line ends or NUL characters");
}

}  // namespace ftpxfer
