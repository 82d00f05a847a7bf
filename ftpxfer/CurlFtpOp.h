// The state of one running libcurl operation of the FTP/FTPS session, shared by the session's
// transfer loop (CurlFtpSession.cpp) and its commands and transfers (CurlFtpCommands.cpp).
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "ftpxfer/CurlFtpSession.h"
#include "ftpxfer/SafeFile.h"

namespace ftpxfer {

// State of one running operation.
struct TFtpSession::TOp {
    std::string what;  // for messages: "RETR /out/a.txt"
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURLcode rc = CURLE_OK;
    int forcedCode = 0;  // set when the loop ends the operation itself (abort, time-out, local file)
    std::string forcedText;
    FILE* file = nullptr;               // upload source
    std::unique_ptr<TSafeFile> target;  // download target
    std::function<void(const char*, size_t)> sink;
    int64_t bytes = 0;
    // Transfer-rate limit: the data callbacks pause the transfer while it is ahead of the limit
    // (a single libcurl call may otherwise move many megabytes at once).
    int64_t rate = 0;
    std::chrono::steady_clock::time_point start;
    bool paused = false;
    long WaitMs() const {
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double ahead = static_cast<double>(bytes) - static_cast<double>(rate) * secs;
        return ahead <= 0 ? 0 : static_cast<long>(std::ceil(ahead * 1000.0 / static_cast<double>(rate)));
    }
    bool MustPause() {
        if (rate > 0 && WaitMs() > 0)
            paused = true;
        return paused;
    }
    ~TOp() {
        if (file)
            std::fclose(file);
    }
};

}  // namespace ftpxfer
