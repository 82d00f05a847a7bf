// Alert mail: one message over plain SMTP (port 25, no authentication, no encryption).
#pragma once

#include <string>
#include <vector>

namespace brannoc {

class TMailInfo {
  public:
    std::string SMTPHost;      // host name or address, optionally followed by ":" and a port
    std::string SMTPUser;      // handed to nobody: the client uses no authentication
    std::string SMTPPassword;  // likewise
    std::string FromAddress;
    std::string FromName;
    std::string Recipients;  // separated by "," or ";"
    std::string Subject;
    std::vector<std::string> Body;         // one entry per line; an entry may hold line breaks
    std::vector<std::string> Attachments;  // one path per file
};

// The SMTP port and connect time-out; tests reach a server of their own on another port.
struct TSmtpOptions {
    long Port = 25;
    long ConnectTimeoutMs = 30000;
    long ResponseTimeoutS = 60;  // each answer of the server after the connect
};

// Why the mail must not go out, or empty when it may: a CR, LF or NUL in the server name, an address
// or a header value (sender, display name, recipients, subject, attachment names) would end an SMTP
// command or a header line early and let the rest of the text add commands or headers of its own.
std::string MailRefusal(const TMailInfo& mail);

// The message text as handed to the server (headers, a blank line, the body; CR LF line ends).
// Raises when the mail is refused (MailRefusal) or an attachment cannot be read.
std::string BuildMailMessage(const TMailInfo& mail);

// The To addresses: "," and ";" separate, blanks around an address are dropped, empty entries name
// no one.
std::vector<std::string> SplitRecipients(const std::string& recipients);

// True when the server accepted the message; false for every failure. Never raises, shows nothing.
bool SendEMail(const TMailInfo& mail, const TSmtpOptions& options = {});

}  // namespace brannoc
