// Handlers of the FTP component's events. They run on the script thread while it is inside a
// component call or waits for an operation to complete.
#include <cstdint>
#include <string>

#include "engine/FtpOperations.h"
#include "engine/Listing.h"
#include "engine/ScriptRunContext.h"
#include "engine/ScriptText.h"

namespace brannoc {
namespace {

bool Holds(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The text without its line end (the last two characters).
std::string WithoutLineEnd(const std::string& command) {
    return command.substr(0, command.size() < 2 ? 0 : command.size() - 2);
}

// The part of a local path after its last folder separator or drive colon.
std::string LocalFileNamePart(const std::string& path) {
    const size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

void TFtpOperations::FTPDone(int32_t ErrorCode, const std::string& ErrorText) {
    if (ErrorCode != 0) {
        // The first text of an operation (or the time-out's) is the one reported.
        State().FailKeepingFirstText(ErrorText);
    }
    bool done = LastVerb == ExpectedVerb;
    if (!done && ExpectedVerb == "LIST" && LastVerb == "NLST") {
        done = true;
        if (!ListRemainder.empty()) {
            LogStatus("LIST Function residual data: " + ListRemainder + " DONE\r\n");
        }
    }
    LogStatus("FTP sub-operation " + LastVerb + " DONE\r\n");
    if (done) {
        LogStatus("FTP Command " + LastVerb + " DONE\r\n");
    }
    Waiting = !done;
}

void TFtpOperations::FTPProgress(int32_t Position, int32_t Total) {
    // Byte counts wrap like the component's own 32-bit arithmetic.
    const auto left = static_cast<int32_t>(static_cast<uint32_t>(Total) - static_cast<uint32_t>(Position));
    host_.SetTransferStats(FTP->TransferRate(), left);
    // Progress comes often: the flag is read without a hand-over until it is found cleared.
    if (host_.RunCancelled() && host_.CheckRunState()) {
        const std::string text = "*COMMENT* Canceled by user action";
        LogStatus(text);
        State().SetResult(-1, text);
        Waiting = false;
        FTP->Abort();
    }
}

void TFtpOperations::FTPReply(const std::string&, int16_t, const std::string& ReplyText) {
    LogStatus("  [REPLY " + ReplyText + "]");
    if (RawMode) {
        Waiting = false;
    }
}

void TFtpOperations::FTPConnected(int32_t ErrorCode, const std::string& ErrorText) {
    Waiting = false;
    if (ErrorCode != 0) {
        const std::string text = "*Error* " + ErrorText;
        LogStatus(text);
        State().SetResult(-1, text);
    } else {
        LogStatus("FTP Function CONNECT DONE\r\n");
        LogStatus("*COMMENT* Connected");
    }
}

void TFtpOperations::FTPDisconnected() {
    Waiting = false;
    LogStatus("FTP Function DISCONNECT DONE\r\n");
    LogStatus("*COMMENT* Disconnected");
}

void TFtpOperations::FTPStateChange(int32_t OldState) {
    LogFTPState(OldState);
}

void TFtpOperations::LogFTPState(int32_t State) {
    LogStatus("--> FTP STATUS: " + FTP->StateText(State));
}

void TFtpOperations::FTPPreTranslateCommand(std::string& Command) {
    // A raw command goes out exactly as the script wrote it.
    if (RawMode) {
        return;
    }
    if (Holds(Command, "MLSD")) {
        Command = "LIST\r\n";
        LogStatus("[CMD " + WithoutLineEnd(Command) + "]");
    } else if (Holds(Command, "PASS ")) {
        LogStatus("[CMD PASS (hidden)]");
    } else {
        LogStatus("[CMD " + WithoutLineEnd(Command) + "]");
    }
    // Every change of folder goes to the folder the script settled on.
    if (const std::string& dir = State().GetRemoteDir(); !dir.empty() && Holds(Command, "CWD")) {
        Command = "CWD " + dir + "\r\n";
    } else if (Holds(Command, "STOR") || Holds(Command, "PORT")) {
        LogStatus("*SENDING* " + Command);
    }
    const size_t blank = Command.find(' ');
    LastVerb = Trim(blank == std::string::npos ? Command : Command.substr(0, blank));
}

void TFtpOperations::FTPListItems(const std::string& FileInfo) {
    Listing = false;
    // A listing stopped by a cancel, its deadline or its bounds takes no more text.
    if (ListingStopped) {
        return;
    }
    ListedBytes += static_cast<int64_t>(FileInfo.size());
    if (ListedBytes > MaxListingBytes) {
        RefuseListing("Listing too large - more than " + std::to_string(MaxListingBytes) + " bytes");
        return;
    }
    // Also between lines: a piece may complete none.
    if (!ListingGoesOn(false)) {
        return;
    }
    LogStatus("\r\n*DIRECTORY* Listing: ");
    LogStatus(FileInfo + "*END DIRECTORY*\r\n");
    ParseListing(FileInfo);
}

void TFtpOperations::FTPLoopItem(std::string& LocalFile, std::string& RemoteFile, int32_t ItemType,
                                 bool& Skip) {
    Skip = ItemType != ftpxfer::ITEM_FILE;
    if (Skip) {
        return;
    }
    CurrentFile = RemoteFile;
    if (OpCode == fGETFILES) {
        // Files without an extension arrive as text files.
        if (LocalFileNamePart(LocalFile).find('.') == std::string::npos) {
            LocalFile += ".txt";
        }
        LogStatus("*DOWNLOADING FILE " + RemoteFile + " to " + LocalFile);
        ++FileCount;
    } else if (OpCode == fPUTFILES) {
        if (FileCount > 0) {
            RemoteFile = RemoteFileName(RemoteFile);
        }
        LogStatus("*UPLOADING FILE " + LocalFile + " to " + RemoteFile);
        ++FileCount;
    } else if (MatchesMask(DeleteMask, RemoteFile)) {
        if (FileCount > 0) {
            RemoteFile = RemoteFileName(RemoteFile);
        }
        LogStatus("*DELETING FILE " + RemoteFile);
        ++FileCount;
    } else {
        Skip = true;
    }
}

void TFtpOperations::FTPLoopError(const std::string&, const std::string&, int32_t, int32_t& ErrorCode,
                                  const std::string& ErrorText) {
    LogStatus("->>FILE ERROR: " + ErrorText);
    // One failing item does not stop the others.
    ErrorCode = 0;
}

}  // namespace brannoc
