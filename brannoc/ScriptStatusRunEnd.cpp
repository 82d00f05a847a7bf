// The end of a run: the outcome on standard error, the alert mail and the automatic close.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "brannoc/ScriptStatus.h"

#include "platform/Paths.h"

namespace brannoc {

std::string FormatElapsed(int64_t ms) {
    int64_t s = ms / 1000;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
    return buf;
}

std::string TScriptStatus::GetElapsedText() const {
    auto span = std::chrono::system_clock::now() - StartTime;
    int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
    return FormatElapsed(ms < 0 ? -ms : ms);
}

void TScriptStatus::ScriptFinished() {
    Results.ElapsedText = GetElapsedText();
    Running = false;
    if (Results.ResultText == "Cancelled by user") {
        WriteStdErr("Cancelled by user");
    } else if (Results.ResultCode == -1) {
        WriteStdErr(Results.ResultText);
        SendNotification(Info, true);
    } else {
        SendNotification(Info, false);
    }
    if (CaptureMode)
        SaveDemoCapture();
    if (OnScriptFinished)
        OnScriptFinished();
    RunOver = true;
    if (Info.AutoClose || Unattended)
        Close();
}

void TScriptStatus::SendNotification(TTransmitInfo info, bool failed) {
    const std::string& a = info.Alert;
    bool wanted = failed ? (a == "bad" || a == "all") : (a == "good" || a == "all");
    if (!wanted || !info.EmailTo || info.EmailTo->empty() || info.SMTPServer.empty())
        return;

    TMailInfo mail;
    mail.SMTPHost = info.SMTPServer;
    mail.SMTPUser = info.SMTPUser;
    mail.SMTPPassword = info.SMTPPass;
    mail.FromAddress = info.EmailFrom;
    mail.FromName = info.AppName.empty() ? "Carrovantis" : info.AppName;
    if (failed) {
        mail.Subject = info.SubjectBad;
        mail.Body.push_back(info.MessageBad + "\r\n\r\nError result = " + Results.ResultText);
    } else {
        mail.Subject = info.SubjectGood;
        mail.Body.push_back(info.MessageGood);
    }
    for (const std::string& to : *info.EmailTo)
        mail.Recipients += to + ",";
    Msg = "Sending Email Notification...";
    // Values from the parameter block become SMTP commands and header lines: a line break in one of
    // them would let it add its own. Such a mail is not sent; the run's outcome stays as it is.
    if (std::string why = MailRefusal(mail); !why.empty()) {
        DebugLog("Alert mail not sent: " + why);
        return;
    }
    SendEMail(mail, SmtpOptions);
}

void TScriptStatus::SaveDemoCapture() {
    // A failed copy or save loses the capture, never the run's outcome or the automatic close.
    if (platform::FileExists(Info.DownloadPath)) {
        std::error_code ec;
        std::filesystem::copy_file(platform::NativePath(Info.DownloadPath),
                                   platform::NativePath(GetDemoResultFileName(Info)),
                                   std::filesystem::copy_options::overwrite_existing, ec);
    }
    // The pane's lines as plain text, CR LF between lines; a line break inside an entry (CR LF, CR or
    // LF) starts a new line, as the pane shows it.
    std::string text;
    for (size_t i = 0; i < LogPane.size(); ++i) {
        if (i)
            text += "\r\n";
        const std::string& entry = LogPane[i];
        for (size_t k = 0; k < entry.size(); ++k) {
            if (entry[k] == '\r' || entry[k] == '\n') {
                text += "\r\n";
                if (entry[k] == '\r' && k + 1 < entry.size() && entry[k + 1] == '\n')
                    ++k;
            } else {
                text += entry[k];
            }
        }
    }
    std::ofstream out(platform::NativePath(GetDemoLogFileName(Info)), std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        DebugLog("Demo capture could not be saved");
}

}  // namespace brannoc
