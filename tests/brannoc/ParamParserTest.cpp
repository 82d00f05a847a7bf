/*
 * Tests ParseParamList, which fills a TTransmitInfo from a shared list of parameter lines and
 * reports its steps through a log callback. The Parse helper wraps the lines in a TStringList,
 * runs the parser and collects the log, so each test can check fields, the list after parsing and
 * the log text. The walk goes from the last line to the first. That order decides precedence
 * between options, the order of list fields, where a boolean error stops the parse, and how
 * -desttype= affects -download=. The cases also cover custom parameters, the end marker, password
 * masking in the log, and the placeholders of -download=, whose resolved path is written back into
 * the list.
 */
#include "brannoc/ParamParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>

#include "brannoc/ParamLines.h"
#include "tests/brannoc/ChildProcess.h"

using namespace brannoc;
using namespace brannoc::testing;
using ::testing::ElementsAre;

namespace {

// One parse's outcome: the filled record, the list it worked on (the parser may rewrite entries),
// and the log lines in the order they came.
struct Parsed {
    TTransmitInfo Info;
    TStringListRef Lines;
    std::vector<std::string> Log;
};

Parsed Parse(std::vector<std::string> lines) {
    Parsed p;
    p.Lines = std::make_shared<TStringList>(std::move(lines));
    // The callback appends each log text, so tests can compare the whole sequence.
    ParseParamList(p.Info, p.Lines, [&](const std::string& t) { p.Log.push_back(t); });
    return p;
}

}  // namespace

// Every option of the table reaches its own field; option names in any case, values as written.
TEST(ParamParser, EachOptionFillsItsField) {
    struct Case {
        std::string line;
        // Each case parses its line alone and checks one field, so a value that lands in the wrong
        // field fails here.
        std::function<bool(const TTransmitInfo&)> check;
    } cases[] = {
        {"-configfile=C:\\Q\\Modes.tcf", [](auto& i) { return i.ConfigFile == "C:\\Q\\Modes.tcf"; }},
        {"-AppName=Payroll", [](auto& i) { return i.AppName == "Payroll"; }},
        {"-demo=TRUE", [](auto& i) { return i.DemoMode; }},
        {"-download=C:\\In\\x.dat", [](auto& i) { return i.DownloadPath == "C:\\In\\x.dat"; }},
        {"-FILE=C:\\Out\\Pay.edi", [](auto& i) { return i.FileName == "C:\\Out\\Pay.edi"; }},
        {"-desttype=DIR", [](auto& i) { return i.DestType == "dir"; }},
        {"-bankid=DemoBank", [](auto& i) { return i.BankID == "DemoBank"; }},
        {"-cert=client.pem", [](auto& i) { return i.CertFile == "client.pem"; }},
        {"-passkey=Key1", [](auto& i) { return i.PassKey == "Key1"; }},
        {"-D=Verbose", [](auto& i) { return i.DisplayMode == "Verbose"; }},
        {"-autoclose=1", [](auto& i) { return i.AutoClose; }},
        {"-useproxy=-1", [](auto& i) { return i.UseProxy; }},
        {"-HTTPAuth=true", [](auto& i) { return i.HTTPAuth; }},
        {"-HTTPProxyServer=proxy", [](auto& i) { return i.ProxyHost == "proxy"; }},
        {"-HTTPProxyPort=8080", [](auto& i) { return i.ProxyPort == "8080"; }},
        {"-HTTPDontProxy=local", [](auto& i) { return i.DontProxy == "local"; }},
        {"-HTTPAuthUser=pu", [](auto& i) { return i.ProxyUser == "pu"; }},
        {"-HTTPAuthPass=pp", [](auto& i) { return i.ProxyPass == "pp"; }},
        {"-SocksAuth=True", [](auto& i) { return i.Socks4 && !i.Socks5; }},
        {"-Socksversion=5.0", [](auto& i) { return i.Socks5 && !i.Socks4; }},
        {"-Socksversion=4.0", [](auto& i) { return i.Socks4 && !i.Socks5; }},
        {"-Socksversion=5", [](auto& i) { return !i.Socks4 && !i.Socks5; }},
        {"-Sockshost=socks", [](auto& i) { return i.ProxyHost == "socks"; }},
        {"-Socksport=1080", [](auto& i) { return i.ProxyPort == "1080"; }},
        {"-SocksUser=su", [](auto& i) { return i.ProxyUser == "su"; }},
        {"-SocksPass=sp", [](auto& i) { return i.ProxyPass == "sp"; }},
        {"-UseRealmAuthentication=1", [](auto& i) { return i.UseRealmAuth; }},
        {"-RealmAuthName=realm", [](auto& i) { return i.RealmAuthName == "realm"; }},
        {"-RealmAuthUser=ru", [](auto& i) { return i.RealmAuthUser == "ru"; }},
        {"-RealmAuthPassword=rp", [](auto& i) { return i.RealmAuthPassword == "rp"; }},
        {"-alert=all", [](auto& i) { return i.Alert == "all"; }},
        {"-smtpserver=mail.test", [](auto& i) { return i.SMTPServer == "mail.test"; }},
        {"-smtpauth=0", [](auto& i) { return !i.SMTPAuth; }},
        {"-smtpuser=mu", [](auto& i) { return i.SMTPUser == "mu"; }},
        {"-smtppass=mp", [](auto& i) { return i.SMTPPass == "mp"; }},
        {"-emailfrom=a@b", [](auto& i) { return i.EmailFrom == "a@b"; }},
        {"-emailto=t@x", [](auto& i) { return i.EmailTo && *i.EmailTo == TStringList{"t@x"}; }},
        {"-emailgoodto=g@x", [](auto& i) { return i.EmailTo && *i.EmailTo == TStringList{"g@x"}; }},
        {"-emailbadto=b@x", [](auto& i) { return i.EmailTo && *i.EmailTo == TStringList{"b@x"}; }},
        {"-emailsubjectgood=Good", [](auto& i) { return i.SubjectGood == "Good"; }},
        {"-emailsubjectbad=Bad", [](auto& i) { return i.SubjectBad == "Bad"; }},
        {"-emailmessagegood=All fine", [](auto& i) { return i.MessageGood == "All fine"; }},
        {"-emailmessagebad=Broken", [](auto& i) { return i.MessageBad == "Broken"; }},
        {"-overwrite=False", [](auto& i) { return !i.Overwrite; }},
        {"-AutoPassword=ap", [](auto& i) { return i.AutoPassword == "ap"; }},
        {"-bankid= Spaced ", [](auto& i) { return i.BankID == " Spaced "; }},
        {"\n-bankid=X", [](auto& i) { return i.BankID == "\nX"; }},
        // The value of a later option that holds an earlier option's text goes to the earlier one.
        {"-smtpserver=mail-d=x",
         [](auto& i) { return i.DisplayMode == "-smtpserver=mailx" && i.SMTPServer.empty(); }},
    };
    // Values keep blanks and a leading LF because only the option text is cut out of the line,
    // while -desttype='s value comes out lower-cased. -Socksversion= knows only the texts 5.0 and
    // 4.0. In the last case the parser finds "-d=" inside the -smtpserver= line and hands that
    // option the line with "-d=" cut out, so SMTPServer stays empty.
    for (const Case& c : cases) {
        Parsed p = Parse({c.line});
        EXPECT_TRUE(c.check(p.Info)) << "line: " << c.line;
        // No line of the table is taken as a custom parameter, so CustomParams stays unset.
        EXPECT_FALSE(p.Info.CustomParams) << "line: " << c.line;
    }
    // The option table has exactly 44 entries; several cases above are extra values for the same
    // option.
    EXPECT_EQ(OptionTable().size(), 44u);
}

TEST(ParamParser, NearestToTheStartWinsAndListsCollectInReverse) {
    // Walking backward, each option overwrites its field, so the line nearest the start wins.
    // BankID ends as FIRST, and -HTTPProxyServer= at index 2 beats -Sockshost= at index 5 for
    // ProxyHost. The three e-mail options append to one list in walk order.
    Parsed p =
        Parse({"-bankid=FIRST", "-emailto=a@x", "-HTTPProxyServer=http", "-bankid=SECOND", "-emailbadto=b@x",
               "-Sockshost=socks", "-emailgoodto=c@x", "-SocksAuth=1", "-Socksversion=5.0"});
    EXPECT_EQ(p.Info.BankID, "FIRST");
    EXPECT_EQ(p.Info.ProxyHost, "http");
    EXPECT_THAT(*p.Info.EmailTo, ElementsAre("c@x", "b@x", "a@x"));
    EXPECT_TRUE(p.Info.Socks4);  // "-SocksAuth=" stands nearer the start than "-Socksversion="
    EXPECT_TRUE(p.Info.Socks5);
}

TEST(ParamParser, CustomParamsAndMarker) {
    // The walk goes backward: it takes -bankid= at index 4, logs the marker at index 3 and carries
    // on past it, and collects the other lines as customs. Each custom line logs the growing comma
    // text, which is why the empty line first shows as a quoted pair and then as a bare entry.
    Parsed p = Parse({"-ftphost=127.0.0.1", "plain words", "", "-End-", "-bankid=B"});
    EXPECT_EQ(p.Info.BankID, "B");
    EXPECT_THAT(*p.Info.CustomParams, ElementsAre("", "plain words", "-ftphost=127.0.0.1"));
    EXPECT_THAT(
        p.Log,
        ElementsAre("Normalizing 5 params", "At index 4 found -bankid=: B",
                    "At index 3 found -END-, continuing", "At index 2 unknown param, assuming custom: \"\"",
                    "At index 1 unknown param, assuming custom: ,\"plain words\"",
                    "At index 0 unknown param, assuming custom: ,\"plain words\",-ftphost=127.0.0.1"));
}

TEST(ParamParser, EndInsideAValueIsNoMarker) {
    // -END- inside a value leaves that line a custom, while " -end- " with blanks around it is a
    // marker line.
    Parsed p = Parse({"-reference=batch-END-of-day", " -end- ", "-bankid=B"});
    EXPECT_THAT(*p.Info.CustomParams, ElementsAre("-reference=batch-END-of-day"));
    EXPECT_THAT(p.Log, ::testing::Contains("At index 1 found -END-, continuing"));
}

TEST(ParamParser, NonBooleanStopsTheWalkAtItsLine) {
    // Walking backward, -d= at index 2 is handled first and -autoclose=yes then throws, so
    // -bankid= at index 0 is never reached and the record is left partly filled.
    auto lines = std::make_shared<TStringList>(TStringList{"-bankid=EARLY", "-autoclose=yes", "-d=status"});
    TTransmitInfo info;
    std::vector<std::string> log;
    try {
        ParseParamList(info, lines, [&](const std::string& t) { log.push_back(t); });
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'yes' is not a valid boolean value");
    }
    EXPECT_EQ(info.DisplayMode, "status");  // after it in the block: handled before
    EXPECT_EQ(info.BankID, "");             // before it: never reached
    EXPECT_THAT(log, ElementsAre("Normalizing 3 params", "At index 2 found -d=: status"));

    // An empty value is no boolean either and throws the same way.
    for (const char* bad : {"-overwrite=", "-demo=maybe", "-UseRealmAuthentication=on"})
        EXPECT_THROW(Parse({bad}), EConvertError) << bad;
}

TEST(ParamParser, NoListLeavesTheRecord) {
    TTransmitInfo info;
    info.BankID = "kept";
    std::vector<std::string> log;
    // A null list leaves the record untouched and logs a single line.
    ParseParamList(info, nullptr, [&](const std::string& t) { log.push_back(t); });
    EXPECT_EQ(info.BankID, "kept");
    EXPECT_THAT(log, ElementsAre("Param list is empty!"));
}

TEST(ParamParser, PasswordsAreMaskedInTheLog) {
    // Custom parameters named like passwords are masked too, also in the comma text of later customs.
    Parsed p = Parse({"-smtppass=TopSecret", "-SocksPass=s2", "-ftppass=custom-one",
                      "-BankPassword=custom-two", "-reference=after", "-smtpuser="});
    EXPECT_EQ(p.Info.SMTPPass, "TopSecret");
    for (const std::string& line : p.Log) {
        for (const char* secret : {"TopSecret", "s2", "custom-one", "custom-two"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    EXPECT_THAT(p.Log, ::testing::Contains("At index 0 found -smtppass=: ********"));
    EXPECT_THAT(p.Log, ::testing::Contains("At index 2 unknown param, assuming custom: "
                                           "-reference=after,-bankpassword=********,-ftppass=********"));
}

TEST(ParamParser, MaskedParamLines) {
    const std::pair<const char*, const char*> cases[] = {
        {"-SMTPPASS=abc", "-SMTPPASS=********"},
        {"-bankpass=abc", "-bankpass=********"},
        {"-BankPassWord=a=b", "-BankPassWord=********"},  // "=" inside the value
        {"-note=x-smtppass=abc", "-note=********"},       // an option inside another line's value
        {"-smtppass=", "-smtppass="},                     // nothing set: nothing to hide
        {"-bankid=abc", "-bankid=abc"},
        {"-reference=batch-end-of-day", "-reference=batch-end-of-day"},
        {"-note=password", "-note=password"},  // a value that holds the word, not a name
        {"passphrase without equals", "passphrase without equals"},
    };
    // As these cases show, a line is masked when a name containing "pass" in any case stands
    // before an '=' with a value after it; everything after the line's first '=' then becomes
    // eight stars, but the word in a value or in a line without '=' is left alone.
    for (const auto& [line, shown] : cases)
        EXPECT_EQ(MaskedParamLine(line), shown) << line;
}

// Placeholders of "-download=", worked on the raw line; the list entry is rewritten too.
TEST(ParamParser, DownloadPlaceholders) {
    // in1.dat and in2.dat exist and in3.dat is a folder, so {n} becomes 3, the first number
    // without a regular file. Only the first {n} is replaced, and {d} stays when {n} is present. A
    // -desttype=dir placed after -download= is handled earlier by the backward walk and puts
    // \{file} before the number; placed before it, it has no effect yet.
    TTempDir dir;
    const std::string d = dir.Path();
    WriteFile(d + "/in1.dat", "");
    WriteFile(d + "/in2.dat", "");
    std::filesystem::create_directories(d + "/in3.dat");  // a folder does not count
    struct Case {
        std::vector<std::string> lines;
        std::string expected;  // DownloadPath
    } cases[] = {
        {{"-Download=" + d + "/in{n}.dat"}, d + "/in3.dat"},
        {{"-download=" + d + "/in{n}.dat", "-desttype=Dir"}, d + "/in\\{file}3.dat"},
        {{"-desttype=dir", "-download=" + d + "/in{n}.dat"}, d + "/in3.dat"},
        {{"-download=" + d + "/in{n}-{n}.dat"}, d + "/in1-{n}.dat"},  // in1-1.dat does not exist
        {{"-download=" + d + "/x{n}{d}.dat"}, d + "/x1{d}.dat"},
        {{"-download=" + d + "/plain.dat"}, d + "/plain.dat"},
    };
    for (const Case& c : cases) {
        Parsed p = Parse(c.lines);
        EXPECT_EQ(p.Info.DownloadPath, c.expected) << c.lines[0];
        // The -download= line is entry 1 when -desttype= comes first, and that entry must hold the
        // same resolved path after normalising and stripping.
        size_t at = c.lines[0].rfind("-desttype", 0) == 0 ? 1 : 0;
        EXPECT_EQ(StripOption(NormalizeParam((*p.Lines)[at]), "-download="), c.expected);
    }
    Parsed stamp = Parse({"-download=C:\\In\\{d}.dat", "-desttype=dir"});
    EXPECT_TRUE(
        std::regex_match(stamp.Info.DownloadPath, std::regex(R"(C:\\In\\\\\{file\}\d{8}_\d{4}_\d{3}\.dat)")))
        << stamp.Info.DownloadPath;
    // The log shows the resolved path, not the placeholder text.
    EXPECT_THAT(stamp.Log, ::testing::Contains("At index 0 found -download=: " + stamp.Info.DownloadPath));
}
