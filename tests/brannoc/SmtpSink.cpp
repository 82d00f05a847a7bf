/*
 * Runs a Python SMTP sink as a child process that stores each received message as a numbered file
 * pair in a temporary directory, then reads those files back. The constructor waits for the server
 * to print its port. Messages parses the .env and .eml pairs into TReceivedMail values, and
 * WaitForMessages polls it. Header and Body then pick apart each message's raw text.
 */
#include "tests/brannoc/SmtpSink.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace brannoc::testing {

std::string TReceivedMail::Header(const std::string& name) const {
    std::istringstream in(Data);
    std::string line, prefix = name + ":";
    // Matching is case-sensitive and ends at the first empty line, so only headers are searched;
    // only leading spaces are trimmed, so "Subject:  Hi" gives "Hi".
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break;
        if (line.compare(0, prefix.size(), prefix) == 0) {
            std::string value = line.substr(prefix.size());
            return value.substr(value.find_first_not_of(' ') == std::string::npos
                                    ? value.size()
                                    : value.find_first_not_of(' '));
        }
    }
    return "";
}

std::string TReceivedMail::Body() const {
    size_t p = Data.find("\r\n\r\n");
    // Without a CRLF blank line the body is empty, even if the data has text.
    return p == std::string::npos ? "" : Data.substr(p + 4);
}

TSmtpSink::TSmtpSink() {
    server_ = std::make_unique<TChildProcess>(std::vector<std::string>{
        "/usr/bin/python3", std::string(BRANNOC_SOURCE_DIR) + "/tests/fixtures/smtp_sink.py", dir_.Path()});
    // The first stdout line is the port; std::stoi stops at the newline.
    if (!server_->WaitForStdout("\n", std::chrono::seconds(20)))
        throw std::runtime_error("SMTP test server did not start: " + server_->Stderr());
    port_ = std::stoi(server_->Stdout());
}

std::vector<TReceivedMail> TSmtpSink::Messages() const {
    std::vector<TReceivedMail> mails;
    for (int n = 1;; ++n) {
        char base[16];
        // n = 1 gives "/001"; the scan stops at the first number with no .env file, so a gap hides
        // later messages.
        std::snprintf(base, sizeof base, "/%03d", n);
        std::string env = dir_.Path() + base + ".env";
        if (!std::filesystem::exists(env))
            break;
        TReceivedMail m;
        std::istringstream in(ReadFile(env));
        std::getline(in, m.MailFrom);
        // After the sender line, an "AUTH" line marks authentication and every other line is a
        // recipient.
        for (std::string line; std::getline(in, line);) {
            if (line == "AUTH")
                m.Authenticated = true;
            else
                m.Recipients.push_back(line);
        }
        m.Data = ReadFile(dir_.Path() + base + ".eml");
        mails.push_back(m);
    }
    return mails;
}

std::vector<TReceivedMail> TSmtpSink::WaitForMessages(size_t count, std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<TReceivedMail> mails = Messages();
    // On timeout it returns what has arrived, possibly fewer than count, so callers must check the
    // size.
    while (mails.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        mails = Messages();
    }
    return mails;
}

}  // namespace brannoc::testing
