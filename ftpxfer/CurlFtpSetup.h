// Pieces of the FTP/FTPS session that do not depend on a running operation: the libcurl options of
// the session's settings, the error codes of libcurl's outcomes, URL paths and masked commands.
#pragma once

#include <cstdint>
#include <string>

#include <curl/curl.h>

#include "ftpxfer/CurlFtpSession.h"

namespace ftpxfer {

// Sets every option the settings ask for on a freshly reset handle (connection, time-outs, TLS,
// proxy, rate-limit buffers).
void ApplySessionOptions(CURL* handle, const TFtpXferSettings& s);
bool UsesTls(const TFtpXferSettings& s);
int ErrorCodeFor(CURL* handle, CURLcode rc);
// Percent-encodes a remote path for the URL; "/" stays a separator.
std::string EncodePath(const std::string& path);
std::string MaskCommand(const std::string& command);
// Active-mode FTPS is refused with a clear text (libcurl 7.88 hangs on it).
void RefuseActiveTls(const TFtpXferSettings& s);
// Verbs that open a data connection: sent as a raw line they would leave the session out of step.
bool OpensDataTransfer(const std::string& line);

}  // namespace ftpxfer
