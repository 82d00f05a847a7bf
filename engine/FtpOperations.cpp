// The FTP operation layer: every FTP operation of a script starts here, on the script thread, and
// is waited for here until a completion event of the component ends it.
#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include "engine/FtpOperations.h"
#include "engine/Listing.h"
#include "engine/ScriptRunContext.h"
#include "engine/ScriptText.h"
#include "platform/Paths.h"
#include "platform/StrConv.h"

namespace brannoc {
namespace {

constexpr double kSecondsPerDay = 86400.0;
// The day count of 1970-01-01 in a date-time that counts days from 1899-12-30.
constexpr double kUnixEpochDay = 25569.0;

const char* const kTimedOut = "Script Operation timed out - Script Terminated";
const char* const kCancelled = "Cancelled by user";
const char* const kLastCmdDump = "C:\\qnFTPLastCmd.txt";
const char* const kErrorDump = "C:\\qnFTPerror.txt";
const char* const kNoFilesPrefix = "FinishWithMessage=No Files Found.";

const char* CodeName(uint8_t code) {
    static const char* const names[] = {
        "fCONNECT",    "fDISCONNECT",  "fGET",     "fGETFILES",  "fPUT",    "fPUTFILES",      "fRAWSEND",
        "fDELETEFILE", "fDELETEFILES", "fLISTDIR", "fLISTNAMES", "fEDIGET", "fFILESAVAILABLE"};
    return code < sizeof(names) / sizeof(names[0]) ? names[code] : "f?";
}

}  // namespace

TFtpOperations::TFtpOperations(TFtpOperationHost& host, platform::TMessageQueue& queue)
    : host_(host), queue_(queue) {}

void TFtpOperations::Create(TComponentFactory factory, const TTransmitInfo& info) {
    CertObject = factory.Certificate ? factory.Certificate() : ftpxfer::CreateCertificate();
    FTP = std::make_unique<TFtpXferCom>(queue_, std::move(factory.Xfer));

    FTP->SetBlocking(true);
    FTP->SetCompression(0);
    FTP->SetEncryption(0);
    FTP->SetHostname("localhost");
    FTP->SetMaxTransferRate(0);
    FTP->SetPassive(true);
    FTP->SetPort(21);
    FTP->SetStrictHost(false);
    FTP->SetTransferMode(0);
    FTP->SetLocalPath("C:\\");
    FTP->SetRemotePath("");

    if (info.UseProxy) {
        FTP->SetProxyHostname(info.ProxyHost);
        FTP->SetProxyPort(platform::StrToIntDef(info.ProxyPort, 0));
        FTP->SetProxyLogin(info.RealmAuthUser);
        FTP->SetProxyPassword(info.RealmAuthPassword);
        FTP->SetProxyType(info.Socks4   ? ftpxfer::PROXY_SOCKS4
                          : info.Socks5 ? ftpxfer::PROXY_SOCKS5
                                        : ftpxfer::PROXY_HTTP);
    } else {
        FTP->SetProxyType(ftpxfer::PROXY_NONE);
    }

    FTP->SetLogin("");
    FTP->SetPassword("");
    FTP->SetProtocol(ftpxfer::PROTOCOL_FTP);

    ftpxfer::TFtpXferEvents& e = FTP->Events;
    e.OnDone = [this](int32_t c, const std::string& t) { FTPDone(c, t); };
    e.OnStateChange = [this](int32_t s) { FTPStateChange(s); };
    e.OnConnected = [this](int32_t c, const std::string& t) { FTPConnected(c, t); };
    e.OnDisconnected = [this] { FTPDisconnected(); };
    e.OnProgress = [this](int32_t p, int32_t t) { FTPProgress(p, t); };
    e.OnFTPReply = [this](const std::string& c, int16_t r, const std::string& t) { FTPReply(c, r, t); };
    e.OnPreTranslateCommand = [this](std::string& c) { FTPPreTranslateCommand(c); };
    e.OnLoopItem = [this](std::string& l, std::string& r, int32_t i, bool& s) { FTPLoopItem(l, r, i, s); };
    e.OnListItems = [this](const std::string& i) { FTPListItems(i); };
    e.OnLoopError = [this](const std::string& l, const std::string& r, int32_t i, int32_t& c,
                           const std::string& t) { FTPLoopError(l, r, i, c, t); };

    // Defaults a script normally replaces with SETURL, SETPORT, SETLOGIN and SETPASS.
    FTP->SetHostname("localhost");
    FTP->SetPort(10022);
    FTP->SetLogin("KWPD5T38");
    FTP->SetPassword("TQe4KWmR");
}

ftpxfer::ICertificate& TFtpOperations::AttachCertificate() {
    if (!FTP->Certificate()) {
        FTP->SetCertificate(CertObject);
    }
    return *CertObject;
}

void TFtpOperations::SetListingBounds(int64_t Entries, int64_t Bytes) {
    MaxListingEntries = Entries;
    MaxListingBytes = Bytes;
}

void TFtpOperations::ClearListings() {
    NameList.clear();
    FileList.clear();
}

TStringList TFtpOperations::TakeFileList() {
    TStringList files = std::move(FileList);
    FileList.clear();
    return files;
}

void TFtpOperations::Close() {
    if (FTP) {
        FTP->Close();
    }
}

double TFtpOperations::SystemNow() {
    using namespace std::chrono;
    const double ms =
        static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    return kUnixEpochDay + ms / (kSecondsPerDay * 1000.0);
}

double TFtpOperations::Now() const {
    return Clock ? Clock() : SystemNow();
}

void TFtpOperations::SetDeadline(int32_t Seconds) {
    Deadline = Now() + Seconds / kSecondsPerDay;
}

bool TFtpOperations::DeadlinePassed() const {
    return Now() > Deadline.load() + 1.0 / (kSecondsPerDay * 1000.0);
}

void TFtpOperations::CheckTimeout() {
    if (!(Waiting.load() || Settling.load()) || !DeadlinePassed()) {
        return;
    }
    // The result is in place before the abort, so the failure of the aborted call reports it.
    State().UpdateResults([](TTestResults& results) {
        // A cancelled run stays cancelled: its wait may be left with the operation still outstanding.
        if (results.ResultText != kCancelled) {
            results.ResultText = kTimedOut;
            results.ResultCode = -1;
        }
    });
    // The wrapper's Abort does nothing once the worker has released the component.
    FTP->Abort();
    // The worker may be asleep in its wait for events: it sees the time-out at once.
    queue_.Wake();
}

std::chrono::milliseconds TFtpOperations::EventWait() const {
    // Sleep until an event, the deadline or a second at most: the run flag has no wake-up of its
    // own, so a Cancel is seen within that second here (the component's call ends at once on it).
    const double left = (Deadline.load() - Now()) * kSecondsPerDay * 1000.0;
    return std::chrono::milliseconds(static_cast<int64_t>(std::clamp(left + 1.0, 1.0, 1000.0)));
}

void TFtpOperations::DumpWhileTracing(const std::string& FileName) {
    if (!FTP->DebugFile().empty()) {
        host_.DumpStatus(FileName);
    }
}

void TFtpOperations::StartFTPOperation(uint8_t Code, const std::string& A, const std::string& B,
                                       std::string& ErrorPrefix) {
    const std::string head = std::string("\r\nPerformFTPFunc(") + CodeName(Code);
    const std::string nameOnly = head + ")";
    const std::string withA = head + ", " + A + ")";
    const std::string withAB = head + ", " + A + ", " + B + ")";
    auto operationDeadline = [&] { SetDeadline(State().GetOpTimeout()); };

    switch (Code) {
        case fCONNECT: {
            LogStatus(nameOnly);
            const std::string host = FTP->Hostname();
            const int32_t port = FTP->Port();
            const int32_t protocol = FTP->Protocol();
            host_.DebugLog("Connecting to " + platform::IntToStr(protocol) + "@" + host + ":" +
                           platform::IntToStr(port));
            ErrorPrefix = "FTP Connect error - ";
            FTP->Connect(host, port, protocol);
            ExpectedVerb = "CONNECT";
            break;
        }
        case fDISCONNECT:
            LogStatus(nameOnly);
            ErrorPrefix = "FTP Disconnect error - ";
            Waiting = false;
            ExpectedVerb = "DISCONNECT";
            FTP->Disconnect();
            // The released session's events are handled now, as part of this operation, rather
            // than inside the wait of the next one.
            queue_.ProcessMessages();
            break;
        case fGET:
            LogStatus(withAB);
            operationDeadline();
            ErrorPrefix = "FTP Get file error (src = " + B + ", dest = " + A + ") - ";
            ExpectedVerb = "RETR";
            FTP->SetLocalPath(Trim(A));
            FTP->SetRemotePath(Trim(B));
            FTP->GetFile();
            if (Batch) {
                // The file has arrived; its OnDone comes when SettleDownloads puts it in place.
                Batched.push_back({A, ErrorPrefix});
                Waiting = false;
            }
            break;
        case fGETFILES:
            LogStatus(withAB);
            DumpWhileTracing(kLastCmdDump);
            operationDeadline();
            ErrorPrefix = "FTP Get files error - ";
            ExpectedVerb = "RETR";
            if (B.empty()) {
                FTP->GetFiles(A);
            } else {
                FTP->GetFiles(A, B, 1);
            }
            break;
        case fPUT: {
            LogStatus(withAB);
            host_.DebugLog("PUT  - " + A + ", " + B + ")");
            DumpWhileTracing(kLastCmdDump);
            operationDeadline();
            ErrorPrefix = "FTP Send file error - ";
            ExpectedVerb = "STOR";
            LastVerb = "STOR";
            std::string target;
            if (Trim(B).empty()) {
                target = Trim(FTP->RemotePath()) + "/" + platform::ExtractFileName(A);
            } else if (B.find_first_of("/\\") != std::string::npos) {
                target = B;
            } else {
                target = Trim(FTP->RemotePath()) + "/" + B;
            }
            FTP->PutFile(A, target);
            break;
        }
        case fPUTFILES:
            DumpWhileTracing(kLastCmdDump);
            LogStatus(withAB);
            operationDeadline();
            ErrorPrefix = "FTP Send files error - ";
            ExpectedVerb = "STOR";
            if (A.find('.') != std::string::npos) {
                if (B.empty()) {
                    FTP->PutFile(A);
                } else {
                    FTP->PutFile(A, B);
                }
            } else if (Trim(B).empty()) {
                FTP->PutFiles(A);
            } else {
                FTP->PutFiles(A, B);
            }
            break;
        case fRAWSEND:
            LogStatus(withAB);
            operationDeadline();
            ErrorPrefix = "FTP raw cmd (" + A + " " + B + ") error -";
            RawMode = true;
            LogStatus("[CMD " + A + " " + B + "]");
            FTP->SendCommand(A + " " + B + "\r\n");
            break;
        case fDELETEFILE: {
            LogStatus(withA);
            operationDeadline();
            ErrorPrefix = "FTP Delete file error - ";
            ExpectedVerb = "DELE";
            FTP->DeleteFile(A.empty() ? FTP->RemotePath() : A);
            break;
        }
        case fDELETEFILES:
            LogStatus(withAB);
            operationDeadline();
            ErrorPrefix = "FTP Delete files error - ";
            ExpectedVerb = "DELE";
            DeleteMask = B.empty() ? "*.*" : B;
            FTP->DeleteFiles(A.empty() ? FTP->RemotePath() : A, 1);
            break;
        case fLISTDIR:
        case fLISTNAMES:
        case fFILESAVAILABLE:
            LogStatus(Code == fFILESAVAILABLE ? withA : nameOnly);
            operationDeadline();
            ErrorPrefix = Code == fLISTDIR ? "FTP ListDIR error - " : kNoFilesPrefix;
            ExpectedVerb = "LIST";
            Listing = true;
            FileList.clear();
            if (Code == fFILESAVAILABLE) {
                NameList.clear();
            }
            FTP->SetListParams(Code == fLISTNAMES ? "-ai" : "");
            if (Code == fLISTDIR) {
                FTP->ListDir();
            } else {
                FTP->ListNames();
            }
            break;
        case fEDIGET:
            LogStatus(withAB);
            operationDeadline();
            ExpectedVerb = "RETR";
            FTP->GetFile(A, B);
            break;
        default:
            throw std::invalid_argument("unknown FTP operation code " + platform::IntToStr(Code));
    }
}

// Every dump failure on a failure path is traced rather than raised, so the run still reaches its
// hand-over.
void TFtpOperations::TryErrorDump() {
    try {
        DumpWhileTracing(kErrorDump);
    } catch (const std::exception& e) {
        host_.DebugLog(std::string("Error dump failed: ") + e.what());
    }
}

void TFtpOperations::CallFailed(const std::string& ErrorPrefix) {
    try {
        throw;
    } catch (const ftpxfer::EFtpXferError& e) {
        host_.DebugLog("OLEException: [" + platform::IntToStr(e.Code) + "]" + e.what());
        const std::string already = State().GetResultText();
        const std::string detail =
            already.empty() ? ErrorPrefix + "= " + FTP->ErrorMessage(e.Code) : ErrorPrefix + ": " + already;
        LogStatus("*ERROR* " + detail);
        TryErrorDump();
        State().SetResult(-1, detail);
    } catch (const std::exception& e) {
        host_.DebugLog(std::string("Generic Exception: ") + e.what());
        State().SetResult(-1, ErrorPrefix + "Unknown error.");
    }
}

bool TFtpOperations::BeginDownloads() {
    Batched.clear();
    try {
        Batch = FTP->BeginGetBatch();
    } catch (const ftpxfer::EFtpXferError& e) {
        host_.DebugLog(std::string("Downloads one by one: ") + e.what());
        Batch = false;
    }
    return Batch;
}

bool TFtpOperations::SettleDownloads(bool All, const std::function<void(const std::string&)>& Placed) {
    if (!Batch || Batched.empty()) {
        return true;
    }
    // Each file is judged as its own fGET was, starting from an empty result text.
    const std::string earlier = State().GetResultText();
    State().SetResultText("");
    // A disk that does not answer is timed out like the downloads' own operations (the window's
    // timer aborts the wait).
    SetDeadline(State().GetOpTimeout());
    Settling = true;
    bool settled = true;
    try {
        FTP->SettleGetBatch(All, [this, &Placed] {
            const std::string local = std::move(Batched.front().Local);
            Batched.pop_front();
            Placed(local);
        });
    } catch (const std::exception&) {
        Settling = false;
        const std::string prefix = Batched.empty() ? std::string() : Batched.front().ErrorPrefix;
        Batched.clear();
        CallFailed(prefix);
        settled = false;
    }
    Settling = false;
    // The files' OnDone may have set it: no operation is outstanding.
    Waiting = false;
    if (settled && !earlier.empty()) {
        State().SetResultText(earlier);
    }
    return settled;
}

void TFtpOperations::EndDownloads() {
    if (!Batch) {
        return;
    }
    Batch = false;
    Batched.clear();
    FTP->EndGetBatch();
}

bool TFtpOperations::PerformFTPFunc(uint8_t Code, const std::string& A, const std::string& B) {
    SetDeadline(300);
    State().SetResultText("");
    Waiting = true;
    OpCode = Code;
    FileCount = 0;
    RawMode = false;
    ListedEntries = 0;
    ListedBytes = 0;
    ListingStopped = false;
    ListingTooLarge = false;
    bool result = true;
    std::string ErrorPrefix;

    if (Code == fRAWSEND && FTP->Protocol() == ftpxfer::PROTOCOL_SFTP) {
        const std::string text = "RAW Commands not supported for SSH";
        LogStatus("*ERROR* " + text);
        TryErrorDump();
        State().SetResult(-1, text);
        Waiting = false;
        result = false;
    } else {
        try {
            StartFTPOperation(Code, A, B, ErrorPrefix);
        } catch (const std::exception&) {
            CallFailed(ErrorPrefix);
            result = false;
            Waiting = false;
            Listing = false;
        }
    }

    // Events arrive through the thread's queue; waiting on it keeps the thread idle between them.
    bool cancelled = false;
    while (Waiting.load()) {
        queue_.ProcessMessages(EventWait());
        CheckTimeout();
        if (host_.CheckRunState()) {
            cancelled = true;
            break;
        }
        // Here the component's call has already returned, so its abort brings no completion
        // event: once the events it queued are handled, the timed-out operation has failed.
        // Likewise for a listing refused as too large: it has failed, whatever else arrives.
        if (Waiting.load() && (DeadlinePassed() || ListingTooLarge)) {
            queue_.ProcessMessages();
            Waiting = false;
            Listing = false;
            result = false;
        }
    }

    LogStatus("PerformFTPFunc " + ExpectedVerb + " completed\r\n");

    // A listing over its bounds is a failure of its own, whatever the component made of the abort.
    if (ListingTooLarge) {
        result = false;
    }
    // A cancelled run keeps its cancel result: no handler would put it back after a no-files end.
    // Nor is a listing refused as too large an empty folder.
    const bool listingCode = Code == fGETFILES || Code == fLISTDIR || Code == fLISTNAMES;
    if (!cancelled && !ListingTooLarge &&
        ((listingCode && State().GetResultCode() == -1) || (Code == fGETFILES && FileCount == 0 && result))) {
        State().SetResult(0, "");
        host_.FinishWithMessage("No files found.");
        LogStatus("Exiting with No Files Found");
        result = false;
    }

    if (ExpectedVerb != "DISCONNECT") {
        FTP->SetRemotePath(State().GetRemoteDir());
    }
    RawMode = false;
    return result;
}

}  // namespace brannoc
