// How the component names a server and a proxy to libcurl, for FTP/FTPS and for the SFTP proxy tunnel
// alike: IPv6 literals in brackets, one proxy scheme per proxy type, the proxy's log-in.
#pragma once

#include <cstdint>
#include <string>

#include <curl/curl.h>

namespace ftpxfer {

// A host as it stands in a URL: an IPv6 literal ("::1") in brackets, anything else unchanged.
std::string UrlHost(const std::string& host);

// "scheme://host:port" for the server; scheme "ftp", "ftps", "telnet" ...
std::string ServerUrl(const std::string& scheme, const std::string& host, int32_t port);

// True when the proxy type names a proxy and a proxy host is set.
bool UsesProxy(int32_t proxyType, const std::string& proxyHost);

// Sets the proxy options of `handle` (nothing when UsesProxy is false); returns the proxy URL, for
// messages ("" without a proxy).
std::string ApplyProxy(CURL* handle, int32_t proxyType, const std::string& proxyHost, int32_t proxyPort,
                       const std::string& proxyLogin, const std::string& proxyPassword);

// True when libcurl's outcome is the proxy's doing: unreachable, refused, or a refused proxy log-in
// (HTTP 407), which libcurl reports as a plain failed connect.
bool ProxyFailed(CURL* handle, CURLcode rc);

// Refuses text that would reach a server's control connection with a line end or NUL in it:
// EFtpXferError(`code`, what + " must not contain line ends or NUL characters"); nothing is sent.
void RefuseLineBreaks(const std::string& what, const std::string& text, int32_t code);

}  // namespace ftpxfer
