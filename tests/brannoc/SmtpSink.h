// The test SMTP server (tests/fixtures/smtp_sink.py) on 127.0.0.1, and the messages it received.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/brannoc/ChildProcess.h"

namespace brannoc::testing {

struct TReceivedMail {
    std::string MailFrom;
    std::vector<std::string> Recipients;
    bool Authenticated = false;
    std::string Data;                                   // the message as received
    std::string Header(const std::string& name) const;  // first header of that name, unfolded
    std::string Body() const;                           // after the blank line
};

class TSmtpSink {
  public:
    TSmtpSink();
    int Port() const { return port_; }
    // The messages received so far, in order of arrival.
    std::vector<TReceivedMail> Messages() const;
    // Waits until `count` messages are in.
    std::vector<TReceivedMail> WaitForMessages(size_t count, std::chrono::milliseconds timeout) const;

  private:
    TTempDir dir_;
    std::unique_ptr<TChildProcess> server_;
    int port_ = 0;
};

}  // namespace brannoc::testing
