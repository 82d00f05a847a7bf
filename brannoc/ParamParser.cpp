/*
 * Turns the parameter lines into the run's TTransmitInfo by means of a fixed table of option
 * entries. Each entry pairs an option name with a kind and a pointer to the TTransmitInfo member
 * it fills. ParseParamList tries the entries in table order against each normalized line and
 * stores the stripped value according to the entry's kind. Lines that no entry takes are kept in
 * CustomParams. The download option's {n} and {d} placeholders are resolved against the file
 * system and the clock, and the resolved line is written back into the list.
 */
#include "brannoc/ParamParser.h"

#include "brannoc/ParamLines.h"
#include "platform/Paths.h"

namespace brannoc {
namespace {

using K = TOptionKind;
using I = TTransmitInfo;

// Each helper sets only the member pointer its kind uses and leaves the others null, so the switch
// in ParseParamList reads the one pointer that is set for each kind.
TOptionEntry TextOpt(const char* o, std::string I::*f) {
    return {o, K::Text, f, nullptr, nullptr};
}
TOptionEntry BoolOpt(const char* o, bool I::*f) {
    return {o, K::Boolean, nullptr, f, nullptr};
}
TOptionEntry ListOpt(const char* o) {
    return {o, K::AddToList, nullptr, nullptr, &I::EmailTo};
}

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
    // The search resumes after the inserted text, so a replacement that contains `what` is not
    // replaced again; "{n}{n}" with "2" gives "22".
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + with.size()))
        text.replace(p, what.size(), with);
    return text;
}

std::string ReplaceFirst(std::string text, const std::string& what, const std::string& with) {
    size_t p = text.find(what);
    if (p != std::string::npos)
        text.replace(p, what.size(), with);
    return text;
}

// The list as comma text, with every secret's value masked.
std::string MaskedCommaText(const TStringList& list) {
    TStringList shown;
    for (const std::string& item : list)
        shown.push_back(MaskedParamLine(item));
    return CommaText(shown);
}

}  // namespace

const std::vector<TOptionEntry>& OptionTable() {
    // Built once on first call and then shared. The first entry whose option occurs anywhere in a
    // line takes that line, so the order decides between names that could both appear in one line.
    // Mixed-case names such as "-UseProxy=" still match because the search lowers the option and
    // normalization lowers the line's name part.
    static const std::vector<TOptionEntry> table = {
        TextOpt("-configfile=", &I::ConfigFile),
        TextOpt("-appname=", &I::AppName),
        BoolOpt("-demo=", &I::DemoMode),
        {"-download=", K::Download, &I::DownloadPath},
        TextOpt("-file=", &I::FileName),
        {"-desttype=", K::LowerText, &I::DestType},
        TextOpt("-bankid=", &I::BankID),
        TextOpt("-cert=", &I::CertFile),
        TextOpt("-passkey=", &I::PassKey),
        TextOpt("-d=", &I::DisplayMode),
        BoolOpt("-autoclose=", &I::AutoClose),
        BoolOpt("-UseProxy=", &I::UseProxy),
        BoolOpt("-HTTPAuth=", &I::HTTPAuth),
        TextOpt("-HTTPProxyServer=", &I::ProxyHost),
        TextOpt("-HTTPProxyPort=", &I::ProxyPort),
        TextOpt("-HTTPDontProxy=", &I::DontProxy),
        TextOpt("-HTTPAuthUser=", &I::ProxyUser),
        TextOpt("-HTTPAuthPass=", &I::ProxyPass),
        BoolOpt("-SocksAuth=", &I::Socks4),
        {"-Socksversion=", K::SocksVersion},
        TextOpt("-Sockshost=", &I::ProxyHost),
        TextOpt("-Socksport=", &I::ProxyPort),
        TextOpt("-SocksUser=", &I::ProxyUser),
        TextOpt("-SocksPass=", &I::ProxyPass),
        BoolOpt("-UseRealmAuthentication=", &I::UseRealmAuth),
        TextOpt("-RealmAuthName=", &I::RealmAuthName),
        TextOpt("-RealmAuthUser=", &I::RealmAuthUser),
        TextOpt("-RealmAuthPassword=", &I::RealmAuthPassword),
        TextOpt("-alert=", &I::Alert),
        TextOpt("-smtpserver=", &I::SMTPServer),
        BoolOpt("-smtpauth=", &I::SMTPAuth),
        TextOpt("-smtpuser=", &I::SMTPUser),
        TextOpt("-smtppass=", &I::SMTPPass),
        TextOpt("-emailfrom=", &I::EmailFrom),
        ListOpt("-emailto="),
        ListOpt("-emailgoodto="),
        ListOpt("-emailbadto="),
        TextOpt("-emailsubjectgood=", &I::SubjectGood),
        TextOpt("-emailsubjectbad=", &I::SubjectBad),
        TextOpt("-emailmessagegood=", &I::MessageGood),
        TextOpt("-emailmessagebad=", &I::MessageBad),
        BoolOpt("-overwrite=", &I::Overwrite),
        TextOpt("-AutoPassword=", &I::AutoPassword),
        {"-END-", K::Marker},
    };
    return table;
}

std::string ResolveDownloadPlaceholders(const std::string& rawLine, const std::string& destType) {
    // For a "dir" destination, a backslash and {file} are put before the number or stamp in the
    // line, but not into the existence test below.
    const std::string prefix = destType == "dir" ? "\\{file}" : "";
    if (rawLine.find("{n}") != std::string::npos) {
        std::string value = StripOption(NormalizeParam(rawLine), "-download=");
        int n = 1;
        // Counts up from 1 until the stripped value, with every {n} replaced, names no existing
        // file: with out1.txt and out2.txt present, out{n}.txt resolves to 3.
        while (platform::FileExists(ReplaceAll(value, "{n}", std::to_string(n))))
            ++n;
        // Only the first {n} of the raw line is replaced, and a line that holds {n} never has its
        // {d} resolved.
        return ReplaceFirst(rawLine, "{n}", prefix + std::to_string(n));
    }
    if (rawLine.find("{d}") != std::string::npos)
        return ReplaceFirst(rawLine, "{d}", prefix + DownloadStamp(std::chrono::system_clock::now()));
    return rawLine;
}

TStringListRef ReadParamsFromStdIn(int fd, std::chrono::milliseconds wait, const TDebugLogFn& DebugLog) {
    DebugLog("Command line = " + platform::ExecutablePath());
    std::optional<std::string> block = ReadParamBlock(fd, wait);
    // When nothing was read the result is a null list, which ParseParamList logs as empty.
    if (!block)
        return nullptr;
    auto lines = std::make_shared<TStringList>();
    for (const std::string& line : SplitParamBlock(*block)) {
        lines->push_back(line);
        // Lines go to the debug log masked, while the list keeps them as read.
        DebugLog(MaskedParamLine(line));
    }
    return lines;
}

void ParseParamList(TTransmitInfo& Info, const TStringListRef& Lines, const TDebugLogFn& DebugLog) {
    // A null list leaves Info untouched.
    if (!Lines) {
        DebugLog("Param list is empty!");
        return;
    }
    DebugLog("Normalizing " + std::to_string(Lines->size()) + " params");
    // Because the walk runs backwards, a later line is handled first and an earlier one overwrites
    // it: with -bankid=A at index 0 and -bankid=B at index 3, BankID ends as A. For the same
    // reason, appended lists and CustomParams hold their lines in reverse order. The i-- > 0 form
    // also copes with an empty list.
    for (size_t i = Lines->size(); i-- > 0;) {
        const std::string index = std::to_string(i);
        std::string line = NormalizeParam((*Lines)[i]);
        // Secrecy is judged on the normalized line, and it only affects what is logged; the stored
        // value stays as given.
        const bool secret = IsSecretParam(line);
        auto logFound = [&](const TOptionEntry& e, const std::string& shown) {
            DebugLog("At index " + index + " found " + e.Option + ": " +
                     (secret ? MaskSecret(shown) : shown));
        };
        const TOptionEntry* taken = nullptr;
        for (const TOptionEntry& e : OptionTable()) {
            bool match = e.Kind == K::Marker ? IsParamMarker(line) : ParamHasOption(e.Option, line) != 0;
            if (match) {
                taken = &e;
                break;
            }
        }
        if (!taken) {
            // The custom list is created at the first unknown line, so it stays null when every
            // line is known; its entries are stored normalized.
            if (!Info.CustomParams)
                Info.CustomParams = std::make_shared<TStringList>();
            Info.CustomParams->push_back(line);
            DebugLog("At index " + index +
                     " unknown param, assuming custom: " + MaskedCommaText(*Info.CustomParams));
            continue;
        }
        const TOptionEntry& e = *taken;
        // The line is already normalized, so the lowered option that ParamHasOption found is the
        // one stripped here.
        std::string value = StripOption(line, e.Option);
        switch (e.Kind) {
            case K::Text:
                Info.*e.Text = value;
                logFound(e, value);
                break;
            case K::LowerText:
                Info.*e.Text = LowerCase(value);
                logFound(e, Info.*e.Text);
                break;
            case K::Boolean:
                // A value that is not a Boolean text raises EConvertError out of the loop. Info
                // keeps what the higher indices already set, and the lower lines are never
                // handled.
                Info.*e.Flag = StrToBool(value);
                logFound(e, value);
                break;
            case K::Download:
                (*Lines)[i] = ResolveDownloadPlaceholders((*Lines)[i], Info.DestType);
                Info.DownloadPath = StripOption(NormalizeParam((*Lines)[i]), e.Option);
                logFound(e, Info.DownloadPath);
                break;
            case K::AddToList:
                if (!(Info.*e.List))
                    Info.*e.List = std::make_shared<TStringList>();
                (Info.*e.List)->push_back(value);
                logFound(e, CommaText(*(Info.*e.List)));
                break;
            case K::SocksVersion:
                // Only the exact texts 5.0 and 4.0 count; any other value clears both flags.
                Info.Socks5 = value == "5.0";
                Info.Socks4 = value == "4.0";
                logFound(e, value);
                break;
            case K::Marker:
                // The marker only ends the block while it is being read; here it is logged and
                // passed over.
                DebugLog("At index " + index + " found " + e.Option + ", continuing");
                break;
        }
    }
}

}  // namespace brannoc
