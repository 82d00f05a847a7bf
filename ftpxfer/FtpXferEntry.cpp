#include "ftpxfer/FtpXferEntry.h"

extern "C" const ftpxfer::TComponentEntry* FtpXferComponentEntry() {
    // The overloads are named by their exact types, so a changed signature fails to build here.
    static const ftpxfer::TComponentEntry entry{
        ftpxfer::kComponentInterfaceRevision,
        static_cast<std::unique_ptr<ftpxfer::IFtpXfer> (*)(
            platform::TMessageQueue&, const ftpxfer::TFtpXferEvents&)>(&ftpxfer::CreateFtpXfer),
        &ftpxfer::CreateCertificate,
    };
    return &entry;
}
