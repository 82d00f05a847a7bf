/*
 * Sets up a demo bank on the test FTP server's "pyftpd" root, then runs the program against it.
 * The constructor puts two statement files and one other file in outbox and makes an empty inbox.
 * Each Run prepares a drive C folder, enciphers the plain script into it with as3tool and starts
 * the program with a parameter block on standard input. It then collects the exit code, output,
 * debug log lines, downloaded names and whether the upload reached the inbox.
 */
#include "tests/install/DemoBankRun.h"

#include <algorithm>
#include <filesystem>

#include "tests/brannoc/ChildProcess.h"
#include "tests/brannoc/EngineRun.h"

namespace fs = std::filesystem;

namespace brannoc::testing {

TDemoBank::TDemoBank(const brannoc_test::TServerFixture& servers, std::string work)
    : servers_(servers), work_(std::move(work)) {
    const std::string root = servers_.Root("pyftpd");
    WriteFile(root + "/outbox/2026-01.sta", "STATEMENT 2026-01\r\n");
    WriteFile(root + "/outbox/2026-02.sta", "STATEMENT 2026-02\r\n");
    WriteFile(root + "/outbox/readme.txt", "not a statement\r\n");
    fs::create_directories(root + "/inbox");
}

TDemoBankRun TDemoBank::Run(const std::string& brannoc, const std::string& as3tool,
                            const std::string& plainScript, const std::string& givenDriveC) {
    // With no drive C given, runs_ is raised first, so the first call uses work_/run1/c and later
    // calls get fresh folders.
    const std::string driveC =
        givenDriveC.empty() ? work_ + "/run" + std::to_string(++runs_) + "/c" : givenDriveC;
    fs::create_directories(driveC + "/ProgramData/Quenlar/WebEngine");
    fs::create_directories(driveC + "/Quenlar/Config");
    fs::create_directories(driveC + "/EDI/In");
    WriteFile(driveC + "/EDI/Out/payments.edi", "UNA:+.? 'UNB+UNOC:3+PAYROLL+DEMOBANK'\r\n");
    const std::string inbox = servers_.Root("pyftpd") + "/inbox/payments.edi";
    // Removing the last upload first makes Uploaded show only what this run sent.
    fs::remove(inbox);

    TDemoBankRun run;
    run.DriveC = driveC;
    TChildProcess encipher({as3tool, "encrypt", plainScript, driveC + "/Quenlar/Config/DEMOBANK.as3"});
    // If enciphering does not give 0 within 30 seconds, only DriveC and Stderr are set and
    // ExitCode keeps its default.
    if (encipher.Wait(std::chrono::seconds(30)) != 0) {
        run.Stderr = "as3tool failed: " + encipher.Stderr();
        return run;
    }

    auto p = std::make_unique<TChildProcess>(
        std::vector<std::string>{brannoc},
        std::map<std::string, std::string>{{"BRANNOC_DRIVE_C", driveC}, {"DISPLAY", ""}}, work_);
    p->WriteStdin(
        ParamBlock({"-configfile=C:\\Quenlar\\Config\\Modes.tcf", "-bankid=DEMOBANK", "-download=C:\\EDI\\In",
                    "-file=C:\\EDI\\Out\\payments.edi", "-d=status", "-autoclose=true", "-ftphost=127.0.0.1",
                    "-ftpport=" + std::to_string(servers_.Port("pyftpd")), "-ftpuser=test", "-ftppass=secret",
                    "-END-"}));
    p->CloseStdin();
    run.ExitCode = p->Wait(std::chrono::seconds(60));
    run.Stdout = p->Stdout();
    run.Stderr = p->Stderr();

    const std::string log = ReadFile(driveC + "/ProgramData/Quenlar/WebEngine/ftpdebug.txt");
    // The log is cut at CRLF: "a\r\n" gives just "a", because pos then reaches the size; a last
    // line without CRLF is still kept.
    for (size_t pos = 0; pos < log.size();) {
        size_t end = log.find("\r\n", pos);
        if (end == std::string::npos)
            end = log.size();
        run.DebugLog.push_back(log.substr(pos, end - pos));
        pos = end + 2;
    }
    for (const auto& entry : fs::directory_iterator(driveC + "/EDI/In"))
        run.Downloaded.push_back(entry.path().filename().string());
    // Sorting makes the names independent of directory_iterator's unspecified order.
    std::sort(run.Downloaded.begin(), run.Downloaded.end());
    run.Uploaded = fs::exists(inbox);
    return run;
}

std::string ComponentLine(const TDemoBankRun& run) {
    // rfind at position 0 tests for the prefix; the first match wins, and with none the result is
    // empty.
    for (const std::string& line : run.DebugLog)
        if (line.rfind("FTP component: ", 0) == 0)
            return line;
    return "";
}

}  // namespace brannoc::testing
