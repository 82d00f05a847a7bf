// Script commands that move data: raw commands, downloads and uploads of one file or many,
// deletes and listings, and the check that the current remote folder has files at all.
#include <string>
#include <utility>

#include "engine/Listing.h"
#include "engine/ScriptText.h"
#include "engine/ScriptThread.h"
#include "platform/MessageQueue.h"
#include "platform/Paths.h"

namespace brannoc {
namespace {

// `text` with its first "{file}" (exact case) replaced by `name`.
std::string ReplaceFilePlaceholder(std::string text, const std::string& name) {
    const size_t at = text.find("{file}");
    if (at != std::string::npos) {
        text.replace(at, 6, name);
    }
    return text;
}

// The remote folder as a prefix for plain names: "/" appended unless empty or already there.
std::string RemotePrefix(const std::string& remotePath) {
    if (remotePath.empty() || remotePath.back() == '/') {
        return remotePath;
    }
    return remotePath + "/";
}

std::string WithBackslash(const std::string& folder) {
    return folder.empty() || folder.back() == '\\' ? folder : folder + "\\";
}

}  // namespace

std::string TFTPScriptThread::GetDestination(const std::string& Local, const std::string& Name) const {
    const TTransmitInfo& info = Settings.Info;
    std::string dest;
    if (Local.empty()) {
        const bool isFile = info.DownloadPath.find('.') != std::string::npos && info.DestType != "dir";
        dest = isFile ? info.DownloadPath : info.DownloadPath + "\\" + Name;
    } else if (platform::DirectoryExists(Local, &localNames_)) {
        dest = Local + "\\" + Name;
    } else if (const size_t firstDot = Name.find('.'); firstDot != std::string::npos) {
        dest = ReplaceFilePlaceholder(Local, Name.substr(0, firstDot)) + Name.substr(Name.rfind('.'));
    } else {
        dest = ReplaceFilePlaceholder(Local, Name);
    }
    if (dest.find('.') == std::string::npos) {
        dest += ".txt";
    }
    return dest;
}

bool TFTPScriptThread::RefuseLocalName(const std::string& Name) {
    const std::string text = "Remote file name not usable as a local file name: " + Name;
    LogStatus("*ERROR* " + text);
    SetResult(-1, text);
    return false;
}

bool TFTPScriptThread::FilesAvailable(const std::string& Mask) {
    if (!ftp_.FilesAvailable(Mask)) {
        return false;
    }
    FileList = ftp_.TakeFileList();
    return true;
}

bool TFTPScriptThread::IsSftp() {
    return Component().Protocol() == ftpxfer::PROTOCOL_SFTP;
}

bool TFTPScriptThread::DoSendCmd(const std::string& Line) {
    std::string command = Trim(GetArgValue(Line, 1));
    const std::string parameter = GetArgValue(Line, 2);
    if (UpperCase(command.substr(0, 5)) == "QUOTE") {
        command = command.substr(5);
    }
    return PerformFTPFunc(TFtpOperations::fRAWSEND, command, parameter);
}

bool TFTPScriptThread::DoGet(const std::string& Line) {
    const std::string local = GetArgValue(Line, 1);
    std::string remote = GetArgValue(Line, 2);
    if (!IsSftp()) {
        PerformFTPFunc(TFtpOperations::fRAWSEND, "PWD", "");
    }
    std::string name;
    if (remote.empty()) {
        if (!FilesAvailable("*.*")) {
            return false;
        }
        name = FileList.front();
        // The name comes from the server; it must not lead the download out of the folder.
        if (!IsPlainLocalName(name)) {
            return RefuseLocalName(name);
        }
        const std::string remotePath = Component().RemotePath();
        remote = (remotePath == "/" ? "" : remotePath) + "/" + name;
    } else {
        std::string unified = remote;
        for (char& c : unified) {
            if (c == '/') {
                c = '\\';
            }
        }
        const size_t cut = unified.find_last_of("\\:");
        name = cut == std::string::npos ? unified : unified.substr(cut + 1);
    }
    ftp_.SetCurrentFile(name);
    return PerformFTPFunc(TFtpOperations::fGET, GetDestination(local, name), remote);
}

bool TFTPScriptThread::DoGetEdi(const std::string& Line) {
    return PerformFTPFunc(TFtpOperations::fEDIGET, GetArgValue(Line, 1), "*,byparm");
}

bool TFTPScriptThread::DoPut(const std::string& Line) {
    const std::string local = GetArgValue(Line, 1);
    const std::string remote = GetArgValue(Line, 2);
    DebugLog("PUT " + local + ", " + remote);
    return PerformFTPFunc(TFtpOperations::fPUT, local, remote);
}

bool TFTPScriptThread::DoPutFiles(const std::string& Line) {
    return PerformFTPFunc(TFtpOperations::fPUTFILES, GetArgValue(Line, 1), GetArgValue(Line, 2));
}

bool TFTPScriptThread::DoGetFiles(const std::string& Line) {
    const std::string local = GetArgValue(Line, 1);
    const std::string remote = GetArgValue(Line, 2);
    if (!IsSftp()) {
        PerformFTPFunc(TFtpOperations::fRAWSEND, "PWD", "");
    }
    return PerformFTPFunc(TFtpOperations::fGETFILES, local, remote);
}

void TFTPScriptThread::EnterRemoteFolder() {
    if (IsSftp()) {
        return;
    }
    PerformFTPFunc(TFtpOperations::fRAWSEND, "PWD", "");
    const std::string remotePath = Component().RemotePath();
    if (!remotePath.empty()) {
        PerformFTPFunc(TFtpOperations::fRAWSEND, "CWD", remotePath);
    }
}

bool TFTPScriptThread::ListMatchingFiles(const std::string& Line, std::string& Mask) {
    Mask = GetArgValue(Line, 2);
    if (Mask.empty()) {
        Mask = "*.*";
    }
    EnterRemoteFolder();
    return FilesAvailable(Mask);
}

bool TFTPScriptThread::DownloadEach(const std::string& Folder, const std::string& Prefix,
                                    const std::string& Mask) {
    // Each file's sync overlaps the next transfers; a file counts as downloaded, and its line is
    // written, only once it is on disk and in place. Whatever is not in place when the loop ends
    // early is dropped.
    const bool batched = ftp_.BeginDownloads();
    struct TBatchEnd {
        TFtpOperations& ops;
        ~TBatchEnd() { ops.EndDownloads(); }
    } batchEnd{ftp_};
    auto downloaded = [this](const std::string& local) {
        LogStatus("File downloaded successfully to " + local);
    };

    bool result = true;
    std::string refused;
    for (const std::string& entry : TStringList(FileList)) {
        // Files come quickly one after the other: the flag is read without a hand-over (which would
        // wait for the window each time) until it is found cleared.
        if (RunCancelled() && CheckRunState()) {
            return false;
        }
        if (!Mask.empty() && !MatchesMask(Mask, entry)) {
            continue;
        }
        // A name from the server that would leave the folder fails on its own; the others go on.
        if (!IsPlainLocalName(entry)) {
            RefuseLocalName(entry);
            if (refused.empty()) {
                refused = GetResultText();
            }
            continue;
        }
        result = PerformFTPFunc(TFtpOperations::fGET, Folder + entry, Prefix + entry);
        if (!batched) {
            if (!result) {
                return false;
            }
            downloaded(Folder + entry);
            continue;
        }
        if (!result) {
            // The files before the failed one end as they would have on their own; after a cancel
            // nothing more reaches its place.
            if (!RunCancelled()) {
                ftp_.SettleDownloads(true, downloaded);
            }
            return false;
        }
        if (!ftp_.SettleDownloads(false, downloaded)) {
            return false;
        }
    }
    if (batched && (CheckRunState() || !ftp_.SettleDownloads(true, downloaded))) {
        return false;
    }
    if (!refused.empty()) {
        SetResult(-1, refused);
        return false;
    }
    return result;
}

bool TFTPScriptThread::DoDownloadFiles(const std::string& Line) {
    const std::string folder = GetArgValue(Line, 1);
    std::string mask;
    if (!ListMatchingFiles(Line, mask)) {
        return false;
    }
    return DownloadEach(WithBackslash(folder), RemotePrefix(Component().RemotePath()), mask);
}

void TFTPScriptThread::SelectFiles() {
    // The dialog runs on the main thread; the worker waits until it has closed. Without a window
    // nobody can answer it: nothing is chosen.
    const TStringList names = std::move(FileList);
    FileList.clear();
    if (Owner != nullptr) {
        platform::Synchronize(platform::MainQueue(),
                              [this, &names] { FileList = Owner->SelectFiles(names); });
    }
}

bool TFTPScriptThread::DoSelectAndDownload(const std::string& Line) {
    const std::string folder = GetArgValue(Line, 1);
    if (!IsSftp()) {
        PerformFTPFunc(TFtpOperations::fRAWSEND, "PWD", "");
        if (!PerformFTPFunc(TFtpOperations::fRAWSEND, "CWD", Component().RemotePath())) {
            return false;
        }
    }
    if (!FilesAvailable("*.*")) {
        return false;
    }
    SelectFiles();
    // A run cancelled while the dialog was open ends as cancelled, not with "no files".
    if (CheckRunState()) {
        return false;
    }
    if (FileList.empty()) {
        SetResult(0, "");
        FinishWithMessage("No files found.");
        LogStatus("Exiting with No Files Found");
        return false;
    }
    const std::string remotePath = Component().RemotePath();
    const std::string prefix = remotePath == "/" ? "" : RemotePrefix(remotePath);
    if (folder.empty()) {
        const std::string text = "No destination path identified";
        SetResult(-1, text);
        LogStatus(text);
        return false;
    }
    return DownloadEach(WithBackslash(folder), prefix, "");
}

bool TFTPScriptThread::DoDeleteFile(const std::string& Line) {
    return PerformFTPFunc(TFtpOperations::fDELETEFILE, GetArgValue(Line, 1), "");
}

bool TFTPScriptThread::DoDeleteFiles(const std::string& Line) {
    GetArgValue(Line, 1);  // read like every argument, not used
    std::string mask;
    if (!ListMatchingFiles(Line, mask)) {
        return false;
    }
    const std::string prefix = RemotePrefix(Component().RemotePath());
    bool result = true;
    for (const std::string& entry : TStringList(FileList)) {
        if (CheckRunState()) {
            return false;
        }
        if (!MatchesMask(mask, entry)) {
            continue;
        }
        result = PerformFTPFunc(TFtpOperations::fDELETEFILE, prefix + entry, "");
        if (!result) {
            return false;
        }
        LogStatus("File deleted successfully: " + prefix + entry);
    }
    return result;
}

bool TFTPScriptThread::DoListDir(const std::string&) {
    return PerformFTPFunc(TFtpOperations::fLISTDIR, "", "");
}

bool TFTPScriptThread::DoListNames(const std::string&) {
    return PerformFTPFunc(TFtpOperations::fLISTNAMES, "", "");
}

}  // namespace brannoc
