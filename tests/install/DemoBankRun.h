// The sample bank script (examples/DEMOBANK.txt) run by any Brannoc program file, the way a new user
// runs it: enciphered by an as3tool, a parameter block on standard input, against the pyftpdlib test
// server on 127.0.0.1. Each run gets a fresh drive C: with the engine's folders and a payments file,
// and the server's /outbox holds two statements and one other file.
#pragma once

#include <string>
#include <vector>

#include "tests/fixtures/ServerFixture.h"

namespace brannoc::testing {

struct TDemoBankRun {
    std::string DriveC;  // the Linux folder of the run's drive C:
    int ExitCode = -1;
    std::string Stdout, Stderr;
    std::vector<std::string> DebugLog;    // the window debug log's lines
    std::vector<std::string> Downloaded;  // names in the download folder
    bool Uploaded = false;                // payments.edi arrived in the server's /inbox
};

// The pyftpd server of `servers` serves the runs; `work` is a private folder for the drives.
class TDemoBank {
  public:
    TDemoBank(const brannoc_test::TServerFixture& servers, std::string work);
    // Runs `brannoc` (a path) with the script enciphered by `as3tool` from `plainScript`, on a fresh
    // drive C: or on the folder `driveC` (an installation's), where the run's folders are added.
    TDemoBankRun Run(const std::string& brannoc, const std::string& as3tool, const std::string& plainScript,
                     const std::string& driveC = "");

  private:
    const brannoc_test::TServerFixture& servers_;
    std::string work_;
    int runs_ = 0;
};

// The line of the debug log that names the component library the run loaded, or "".
std::string ComponentLine(const TDemoBankRun& run);

}  // namespace brannoc::testing
