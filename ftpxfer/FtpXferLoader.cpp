// The FTP component for a program that loads it at run time (Brannoc) instead of linking it: the
// same ftpxfer::CreateFtpXfer and ftpxfer::CreateCertificate as libftpxfer.so, which find the
// library where the platform layer names it, load it once and pass the call on. A library that is
// missing or not loadable raises EFtpXferError with a text that names the cause, so the run ends
// with that text like any other failure, never in the dynamic loader.
#include <dlfcn.h>

#include <string>

#include "ftpxfer/FtpXferEntry.h"
#include "platform/Paths.h"
#include "platform/ProgramNames.h"

namespace ftpxfer {
namespace {

struct TLoadedComponent {
    const TComponentEntry* Entry = nullptr;
    std::string Failure;
};

// Control characters of a file name or a loader message are not passed on into the outcome text.
std::string Printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

TLoadedComponent Load() {
    TLoadedComponent result;
    std::string path, looked;
    for (const std::string& candidate : platform::ComponentLibraryLocations()) {
        const std::string native = platform::NativePath(candidate);
        if (platform::FileExists(native)) {
            path = native;
            break;
        }
        looked += (looked.empty() ? "" : ", ") + native;
    }
    if (path.empty()) {
        result.Failure = Printable(std::string("FTP component ") + platform::kComponentLibraryFileName +
                                   " not found (looked for " + looked + ")");
        return result;
    }
    // Kept loaded for the life of the process: queued events hold code of the library.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        result.Failure = Printable("FTP component cannot be loaded: " + std::string(why ? why : path));
        return result;
    }
    using TEntryFunction = const TComponentEntry* (*)();
    auto entry = reinterpret_cast<TEntryFunction>(dlsym(handle, kComponentEntryName));
    const TComponentEntry* table = entry ? entry() : nullptr;
    if (table == nullptr) {
        result.Failure =
            Printable("FTP component cannot be loaded: " + path + " is not a Brannoc FTP component");
    } else if (table->InterfaceRevision != kComponentInterfaceRevision) {
        result.Failure =
            Printable("FTP component cannot be loaded: " + path + " is of another build (interface " +
                      std::to_string(table->InterfaceRevision) + ", needed " +
                      std::to_string(kComponentInterfaceRevision) + ")");
    } else {
        result.Entry = table;
    }
    return result;
}

const TComponentEntry& Component() {
    static const TLoadedComponent loaded = Load();
    if (loaded.Entry == nullptr)
        throw EFtpXferError(-1, loaded.Failure);
    return *loaded.Entry;
}

}  // namespace

std::unique_ptr<IFtpXfer> CreateFtpXfer(platform::TMessageQueue& owner, const TFtpXferEvents& events) {
    return Component().CreateFtpXfer(owner, events);
}

std::shared_ptr<ICertificate> CreateCertificate() {
    return Component().CreateCertificate();
}

}  // namespace ftpxfer
