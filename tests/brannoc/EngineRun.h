// Runs the Brannoc program the way its parent application does: a parameter block on standard input,
// then its standard error, standard output and exit code. Each run gets its own drive C: with the
// installation folders and a configuration folder "C:\Quenlar\Config\" for the scripts.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/brannoc/ChildProcess.h"

namespace brannoc::testing {

struct TOutcome {
    int ExitCode = -1;
    std::string Stdout, Stderr;
};

class TEngineFolder {
  public:
    TEngineFolder();
    std::string DriveC() const { return dir_.Path() + "/c"; }
    std::string Root() const { return dir_.Path(); }
    // The "-configfile=" value that puts the scripts into "C:\Quenlar\Config\".
    static std::string ConfigFileOption() { return "-configfile=C:\\Quenlar\\Config\\Modes.tcf"; }
    // Enciphers the plain lines into the bank's ".as3" script.
    void WriteScript(const std::string& bankId, const std::vector<std::string>& plainLines) const;
    // The window debug log's lines.
    std::vector<std::string> DebugLog() const;

    // Runs a copy of Brannoc (and its component library) from the folder "bin" of this folder, so
    // that files beside the executable ("democapture.ini") belong to this test alone. Returns the
    // copy's folder.
    std::string UseOwnEngineCopy();

    // Starts Brannoc without a display, in this folder; `env` adds to or overrides the environment.
    std::unique_ptr<TChildProcess> Start(const std::map<std::string, std::string>& env = {}) const;
    // Runs one job: writes the block (lines, each ended by CR), closes standard input, waits for the end.
    TOutcome Run(const std::vector<std::string>& lines,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

  private:
    TTempDir dir_;
    std::string program_;
};

// A block's text: every line ended by CR.
std::string ParamBlock(const std::vector<std::string>& lines);

std::string BrannocPath();

}  // namespace brannoc::testing
