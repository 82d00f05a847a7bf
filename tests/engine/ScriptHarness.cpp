/*
 * Test helpers that give each test a throwaway drive C, build script settings, and run a script to
 * its end on a worker thread while the test's thread pumps the main queue. RunScriptLines makes
 * the thread, lets Prepare adjust it and starts it. It then pumps until the host sees Finished or
 * 60 seconds pass, joins the thread, and gathers the host's records plus the thread log beside the
 * debug log. SplitCrLf and ContainsRun turn that log into lines and search it.
 */
#include "tests/engine/ScriptHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/MessageQueue.h"
#include "platform/Paths.h"

namespace brannoc::test {

TTempDriveC::TTempDriveC() {
    // Make sure the main queue belongs to this (the test's main) thread.
    platform::MainQueue();
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable buffer; root_
    // receives the created directory.
    std::string pattern = (std::filesystem::temp_directory_path() / "brannoc-engine-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    // The previous value is kept so the destructor can restore it, and an earlier setting does not
    // stay replaced after this test.
    if (const char* old = std::getenv("BRANNOC_DRIVE_C")) {
        hadPrevious_ = true;
        previous_ = old;
    }
    setenv("BRANNOC_DRIVE_C", root_.c_str(), 1);
    // Made only after the variable points at root_; this folder holds TRunOptions' default
    // DebugLogPath.
    platform::ForceDirectories("C:\\ProgramData\\Quenlar\\WebEngine");
}

TTempDriveC::~TTempDriveC() {
    if (hadPrevious_) {
        setenv("BRANNOC_DRIVE_C", previous_.c_str(), 1);
    } else {
        unsetenv("BRANNOC_DRIVE_C");
    }
    // Errors go into ec, so removing the directory can never throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::string TTempDriveC::Read(const std::string& path) const {
    // A file that cannot be opened leaves nothing to extract, so the result is an empty string.
    std::ifstream in(platform::NativePath(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool TTempDriveC::Exists(const std::string& path) const {
    return platform::FileExists(path);
}

std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    // "a\r\nb" gives {"a", "b"}; "a\r\n" gives only {"a"}, since the loop stops once from reaches
    // the end; "" gives no lines.
    while (from < text.size()) {
        const size_t end = text.find("\r\n", from);
        if (end == std::string::npos) {
            lines.push_back(text.substr(from));
            break;
        }
        lines.push_back(text.substr(from, end - from));
        from = end + 2;
    }
    return lines;
}

TTestSettings MakeSettings(const std::vector<std::string>& lines, const TRunOptions& options) {
    TTestSettings settings;
    settings.DebugLogPath = options.DebugLogPath;
    settings.ScriptLines = std::make_shared<TStringList>(lines);
    // With no parameters, ParamList stays unset rather than holding an empty list.
    if (!options.Params.empty()) {
        settings.ParamList = std::make_shared<TStringList>(options.Params);
    }
    settings.Info.DownloadPath = options.DownloadPath;
    settings.Quiet = options.Quiet;
    return settings;
}

TRunOutcome RunScriptLines(const std::vector<std::string>& lines, TRunOptions options, TTestHost* host) {
    TTestHost own;
    // A caller's host lets a test set cancel triggers beforehand; otherwise a local host serves.
    TTestHost& w = host != nullptr ? *host : own;
    if (!options.Fake) {
        options.Fake = std::make_shared<TFakeFtpState>();
    }
    TRunOutcome outcome;
    {
        TFTPScriptThread thread(MakeSettings(lines, options), &w, FakeComponents(options.Fake));
        if (options.Prepare) {
            options.Prepare(thread);
        }
        thread.Resume();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Pumping the main queue is what delivers the worker's hand-over calls to the host, so
        // Finished can only become true here; the deadline stops a hung run from blocking the test
        // for ever.
        while (!w.Finished && std::chrono::steady_clock::now() < deadline) {
            platform::MainQueue().ProcessMessages(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(w.Finished) << "the run never reached its end";
        // Called even after a missed deadline, so the thread is always joined before its scope
        // ends.
        thread.WaitFor();
        outcome.Vars = thread.VarTable();
    }
    outcome.Results = w.Results;
    outcome.Calls = w.Calls;
    outcome.Pane = w.LogPane;
    outcome.StdOut = w.StdOut;
    outcome.OffMainThread = w.OffMainThread;
    for (const std::string& c : w.Calls) {
        // Info hand-over calls carry the box text after the five-character "Info:" prefix, which
        // is cut off.
        if (c.rfind("Info:", 0) == 0) {
            outcome.Infos.push_back(c.substr(5));
        }
    }
    // The thread log sits in DebugLogPath's folder; when it is absent, ThreadLog comes out empty.
    std::ifstream in(
        platform::NativePath(platform::ExtractFilePath(options.DebugLogPath) + "brannoc.thread.log"),
        std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    outcome.ThreadLog = SplitCrLf(s.str());
    return outcome;
}

bool ContainsRun(const std::vector<std::string>& haystack, const std::vector<std::string>& needle) {
    // An empty needle matches at the start, so it counts as contained.
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

}  // namespace brannoc::test
