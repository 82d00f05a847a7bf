/*
 * Builds an alert mail as one MIME text and sends it with libcurl's SMTP client. SendEMail splits
 * the recipients and asks BuildMailMessage for the text. BuildMailMessage first has MailRefusal
 * reject header-breaking fields, then joins the headers, the CR LF body and any base64
 * attachments. curl then pulls the text through ReadMessage, which moves a cursor in an
 * UploadState. Every failure inside SendEMail, thrown or returned, ends as false.
 */
#include "brannoc/EMailSupport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <utility>

#include "platform/Paths.h"
#include "platform/StrConv.h"

namespace brannoc {
namespace {

// Each 3 bytes give 4 characters, and a tail of 1 or 2 bytes is padded with "==" or "=". Example:
// "Ma" gives v = 0x4D6100, whose 6-bit groups 19, 22 and 4 give "TWE", and then one "=".
std::string Base64(const std::string& data) {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // The test i + 2 < size limits the loop to whole triples: a size of 5 runs once and leaves i =
    // 3 for the padded tail.
    for (; i + 2 < data.size(); i += 3) {
        uint32_t v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += kAlphabet[(v >> s) & 63];
    }
    if (i < data.size()) {
        uint32_t v = uint8_t(data[i]) << 16;
        if (i + 1 < data.size())
            v |= uint8_t(data[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        // Only a two-byte tail has enough bits for a third character; a one-byte tail gets "="
        // here as well.
        out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Base64 in lines of 76 characters, each ended by CR LF.
std::string Base64Lines(const std::string& data) {
    // An encoding of 200 characters gives lines of 76, 76 and 48 characters; empty data gives an
    // empty result with no line end.
    std::string encoded = Base64(data), out;
    for (size_t i = 0; i < encoded.size(); i += 76)
        out += encoded.substr(i, 76) + "\r\n";
    return out;
}

// Tab is the only control character let through, and any byte of 0x80 or above makes the text
// non-ASCII.
bool IsPlainAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80 || (c < 0x20 && c != '\t'))
            return false;
    return true;
}

// A header word: as it is when plain ASCII, else an encoded word in the system code page.
std::string HeaderText(const std::string& text) {
    if (IsPlainAscii(text))
        return text;
    // The whole text becomes one encoded word, however long it is.
    return "=?windows-1252?B?" + Base64(text) + "?=";
}

// Every CR LF, lone CR or lone LF becomes CR LF.
std::string CrLfLines(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // Skipping the LF after a CR keeps "a\r\nb" at one line break instead of two.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string DateHeader() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[64];
    // %z writes the numeric UTC offset of local time, e.g. +0100.
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S %z", &tm);
    return buf;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(platform::NativePath(path), std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot open attachment " + path);
    // The whole attachment is held in memory before it is encoded.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A read cursor into the message; the string it points to must live until curl_easy_perform
// returns.
struct UploadState {
    const std::string* text;
    size_t pos = 0;
};

size_t ReadMessage(char* buffer, size_t size, size_t count, void* userdata) {
    auto* state = static_cast<UploadState*>(userdata);
    // Hands curl at most size*count bytes; once pos reaches the end it returns 0, which curl takes
    // as the end of the upload.
    size_t n = std::min(size * count, state->text->size() - state->pos);
    std::copy_n(state->text->data() + state->pos, n, buffer);
    state->pos += n;
    return n;
}

// The server's output is accepted and dropped, so curl's default writer never prints it to stdout.
size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

}  // namespace

std::vector<std::string> SplitRecipients(const std::string& recipients) {
    std::vector<std::string> out;
    std::string cur;
    // Trims blanks and tabs; an entry of blanks only adds nothing. Example: " a@x ;; b@y" gives
    // {"a@x", "b@y"}.
    auto flush = [&] {
        size_t b = cur.find_first_not_of(" \t"), e = cur.find_last_not_of(" \t");
        if (b != std::string::npos)
            out.push_back(cur.substr(b, e - b + 1));
        cur.clear();
    };
    for (char c : recipients) {
        if (c == ',' || c == ';')
            flush();
        else
            cur += c;
    }
    flush();
    return out;
}

std::string MailRefusal(const TMailInfo& mail) {
    auto breaks = [](const std::string& text) {
        // The explicit length 3 puts the NUL into the set; the literal alone would end at the NUL.
        return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
    };
    const std::pair<const std::string*, const char*> fields[] = {
        {&mail.SMTPHost, "the SMTP server"}, {&mail.FromAddress, "the sender address"},
        {&mail.FromName, "the sender name"}, {&mail.Recipients, "the recipients"},
        {&mail.Subject, "the subject"},
    };
    for (const auto& [text, what] : fields)
        if (breaks(*text))
            return std::string("a line break or NUL in ") + what;
    for (const std::string& path : mail.Attachments)
        if (breaks(path))
            return "a line break or NUL in an attachment name";
    return "";
}

std::string BuildMailMessage(const TMailInfo& mail) {
    if (std::string why = MailRefusal(mail); !why.empty())
        throw std::invalid_argument(why);
    std::string to;
    for (const std::string& r : SplitRecipients(mail.Recipients))
        to += (to.empty() ? "" : ", ") + r;
    std::string text;
    for (const std::string& line : mail.Body)
        text += CrLfLines(line) + "\r\n";

    std::string m;
    m += "Date: " + DateHeader() + "\r\n";
    m += "From: \"" + HeaderText(mail.FromName) + "\" <" + mail.FromAddress + ">\r\n";
    m += "To: " + to + "\r\n";
    m += "Subject: " + HeaderText(mail.Subject) + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    const std::string textHeaders =
        "Content-Type: text/plain; charset=windows-1252\r\n"
        "Content-Transfer-Encoding: 8bit\r\n";
    if (mail.Attachments.empty())
        return m + textHeaders + "\r\n" + text;

    // The boundary comes from two random 32-bit numbers; it is not checked against the content.
    std::mt19937 rng(std::random_device{}());
    std::string boundary = "=_brannoc_" + std::to_string(rng()) + "_" + std::to_string(rng());
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    m += "--" + boundary + "\r\n" + textHeaders + "\r\n" + text;
    for (const std::string& path : mail.Attachments) {
        std::string name = platform::ExtractFileName(path);
        m += "--" + boundary + "\r\n";
        m += "Content-Type: application/octet-stream; name=\"" + name + "\"\r\n";
        m += "Content-Transfer-Encoding: base64\r\n";
        m += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
        // A missing attachment throws out of here, after all earlier parts have been built.
        m += Base64Lines(ReadWholeFile(path));
    }
    m += "--" + boundary + "--\r\n";
    return m;
}

bool SendEMail(const TMailInfo& mail, const TSmtpOptions& options) {
    try {
        std::vector<std::string> recipients = SplitRecipients(mail.Recipients);
        // Without a host or any recipient, nothing is built and no connection is tried.
        if (mail.SMTPHost.empty() || recipients.empty())
            return false;
        std::string message = BuildMailMessage(mail);

        // Initialised once per process; a failed init is cached, so every later call returns
        // false.
        static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (!initialised)
            return false;
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
        if (!curl)
            return false;
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcpt(nullptr, curl_slist_free_all);
        for (const std::string& r : recipients) {
            curl_slist* next = curl_slist_append(rcpt.get(), ("<" + r + ">").c_str());
            if (!next)
                return false;
            // curl_slist_append returns the head of the grown list; release then reset moves
            // ownership to it without freeing. On a failed append the old list stays in rcpt and
            // is freed.
            rcpt.release();
            rcpt.reset(next);
        }
        UploadState upload{&message};
        // "host:port" names another port than the standard one.
        std::string host = mail.SMTPHost;
        long port = options.Port;
        size_t colon = host.find(':');
        // Only a single colon counts as host:port, so a name with several colons, such as an IPv6
        // address, stays whole. Example: "mail:2525" gives host "mail" and port 2525, and a port
        // that is not a number falls back to options.Port.
        if (colon != std::string::npos && host.find(':', colon + 1) == std::string::npos) {
            port = platform::StrToIntDef(host.substr(colon + 1), static_cast<int32_t>(options.Port));
            host.erase(colon);
        }
        std::string url = "smtp://" + host + ":" + std::to_string(port);
        std::string from = "<" + mail.FromAddress + ">";
        CURL* c = curl.get();
        // Plain SMTP: no user name or password is given to the client, so no AUTH step can happen.
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
        curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.ConnectTimeoutMs);
        // A server that stops answering after the connect would otherwise hold up the end of the run
        // for good.
        curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, options.ResponseTimeoutS);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadMessage);
        curl_easy_setopt(c, CURLOPT_READDATA, &upload);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
        // Keeps libcurl from using signals for its time-outs.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        // Limits the transfer to SMTP, whatever the URL might otherwise allow.
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
        return curl_easy_perform(c) == CURLE_OK;
    } catch (...) {
        return false;
    }
}

}  // namespace brannoc
