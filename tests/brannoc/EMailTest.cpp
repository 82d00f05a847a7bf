/*
 * Sends mails with SendEMail to a local SMTP sink and checks what arrives there: envelope sender
 * and recipients, headers, body and attachments. Each test starts from AlertMail, changes one
 * field and sends with the sink's port as the first setting. It then reads the sink with
 * WaitForMessages. A refused or undeliverable mail shows only as a false return, and MailRefusal
 * names the field whose text would break a command or header line.
 */
#include "brannoc/EMailSupport.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include "tests/brannoc/SmtpSink.h"

using namespace brannoc;
using namespace brannoc::testing;
using namespace std::chrono_literals;

namespace {

// Recipients mixes ';' and ',' and ends in a separator, so each send also tests splitting and that
// no empty address is sent; the body holds CR LF pairs that must reach the server as text.
TMailInfo AlertMail() {
    TMailInfo m;
    m.SMTPHost = "127.0.0.1";
    m.SMTPUser = "someone";
    m.SMTPPassword = "secret";
    m.FromAddress = "engine@bank.test";
    m.FromName = "Payroll Suite";
    m.Recipients = "ops@bank.test;audit@bank.test,";
    m.Subject = "Transfer failed";
    m.Body = {"Upload did not finish\r\n\r\nError result = Login incorrect."};
    return m;
}

}  // namespace

TEST(EMail, DeliversSenderRecipientsSubjectAndLines) {
    TSmtpSink sink;
    // User and password are set here, yet the sink must report no login for this mail.
    ASSERT_TRUE(SendEMail(AlertMail(), {sink.Port(), 30000, 60}));
    auto mails = sink.WaitForMessages(1, 10s);
    ASSERT_EQ(mails.size(), 1u);
    const TReceivedMail& m = mails[0];
    EXPECT_EQ(m.MailFrom, "engine@bank.test");
    EXPECT_EQ(m.Recipients, (std::vector<std::string>{"ops@bank.test", "audit@bank.test"}));
    EXPECT_FALSE(m.Authenticated);
    // The sender name is quoted and followed by the address in angle brackets; To joins the split
    // recipients with a comma and a blank.
    EXPECT_EQ(m.Header("From"), "\"Payroll Suite\" <engine@bank.test>");
    EXPECT_EQ(m.Header("To"), "ops@bank.test, audit@bank.test");
    EXPECT_EQ(m.Header("Subject"), "Transfer failed");
    // The body's own CR LF pairs pass unchanged, and one more CR LF ends its last line.
    EXPECT_EQ(m.Body(), "Upload did not finish\r\n\r\nError result = Login incorrect.\r\n");
}

TEST(EMail, AttachesFiles) {
    TSmtpSink sink;
    TTempDir dir;
    // A three-byte file keeps its base64 form short enough to search for verbatim in the raw DATA
    // text.
    WriteFile(dir.Path() + "/report.txt", "abc");
    TMailInfo mail = AlertMail();
    mail.Attachments = {dir.Path() + "/report.txt"};
    ASSERT_TRUE(SendEMail(mail, {sink.Port(), 30000, 60}));
    auto mails = sink.WaitForMessages(1, 10s);
    ASSERT_EQ(mails.size(), 1u);
    // An attachment makes the mail multipart, and the body text must still travel beside the file
    // part.
    EXPECT_NE(mails[0].Header("Content-Type").find("multipart/mixed"), std::string::npos);
    EXPECT_NE(mails[0].Data.find("filename=\"report.txt\""), std::string::npos);
    EXPECT_NE(mails[0].Data.find("YWJj"), std::string::npos);  // "abc" in base64
    EXPECT_NE(mails[0].Data.find("Error result = Login incorrect."), std::string::npos);

    // A missing attachment makes SendEMail return false, although the same sink has just accepted
    // the mail with the file present.
    mail.Attachments = {dir.Path() + "/missing.txt"};
    EXPECT_FALSE(SendEMail(mail, {sink.Port(), 30000, 60}));
}

TEST(EMail, FailuresAreSilentFalse) {
    // A port where nothing listens: refused at once.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    // Binding to port 0 lets the system choose a free loopback port; once the socket is closed
    // nothing listens there, so a connect is refused at once instead of running into a timeout.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), len), 0);
    // getsockname reads back the port the system chose.
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    close(s);
    EXPECT_FALSE(SendEMail(AlertMail(), {port, 30000, 60}));

    // These two mails go to the same dead port, so they check only the false return, for
    // recipients made of blanks and separators and for an empty host.
    TMailInfo nobody = AlertMail();
    nobody.Recipients = " , ;";
    EXPECT_FALSE(SendEMail(nobody, {port, 30000, 60}));
    TMailInfo noHost = AlertMail();
    noHost.SMTPHost = "";
    EXPECT_FALSE(SendEMail(noHost, {port, 30000, 60}));
}

TEST(EMail, RecipientSeparators) {
    // Both separators count, blanks beside an address are dropped, and a trailing separator yields
    // no empty entry.
    EXPECT_EQ(SplitRecipients("a@x;b@y, c@z,"), (std::vector<std::string>{"a@x", "b@y", "c@z"}));
    EXPECT_TRUE(SplitRecipients(",;").empty());
}

// A line break in an address or header value would add SMTP commands or header lines of its own
// ("-emailfrom=a@x" + LF + "RCPT TO:<someone@else>"): such a mail is not sent at all.
TEST(EMail, LineBreaksInAddressesAndHeadersAreRefused) {
    // One sink serves every case, so its single message at the end shows that none of the spoilt
    // mails reached it.
    TSmtpSink sink;
    struct Case {
        std::function<void(TMailInfo&)> spoil;
        std::string why;
    } cases[] = {
        {[](TMailInfo& m) { m.FromAddress += "\nRCPT TO:<thief@evil.test>"; }, "the sender address"},
        {[](TMailInfo& m) { m.FromAddress = "engine@bank.test\r"; }, "the sender address"},
        {[](TMailInfo& m) { m.FromName += "\r\nBcc: thief@evil.test"; }, "the sender name"},
        {[](TMailInfo& m) { m.Recipients = "ops@bank.test\r\nDATA"; }, "the recipients"},
        {[](TMailInfo& m) { m.Subject += "\nBcc: thief@evil.test"; }, "the subject"},
        {[](TMailInfo& m) { m.Subject += std::string(1, '\0') + "x"; }, "the subject"},
        {[](TMailInfo& m) { m.SMTPHost += "\n"; }, "the SMTP server"},
        {[](TMailInfo& m) { m.Attachments = {"/tmp/a\nContent-Type: text/html"}; }, "an attachment name"},
    };
    for (const Case& c : cases) {
        TMailInfo mail = AlertMail();
        c.spoil(mail);
        // The reason names the field, and a NUL in the subject is refused like CR or LF.
        EXPECT_EQ(MailRefusal(mail), "a line break or NUL in " + c.why);
        EXPECT_FALSE(SendEMail(mail, {sink.Port(), 30000, 60})) << c.why;
    }
    // The body may hold line breaks: it is text, not a header.
    EXPECT_EQ(MailRefusal(AlertMail()), "");
    ASSERT_TRUE(SendEMail(AlertMail(), {sink.Port(), 30000, 60}));
    auto mails = sink.WaitForMessages(1, 10s);
    ASSERT_EQ(mails.size(), 1u);  // only the clean mail reached the server
    EXPECT_EQ(mails[0].Header("Subject"), "Transfer failed");
    EXPECT_EQ(mails[0].Recipients, (std::vector<std::string>{"ops@bank.test", "audit@bank.test"}));
}
