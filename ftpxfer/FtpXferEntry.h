// How a program that does not link the FTP component finds it in libftpxfer.so at run time, as the
// Windows program found the vendor's component through its class registration: the library exports
// one C function by this name that returns the table below.
#pragma once

#include <cstdint>
#include <memory>

#include "ftpxfer/FtpXfer.h"

namespace ftpxfer {

// Raised whenever FtpXfer.h's interface changes, so that a program never drives a component library
// of another build through a different layout.
inline constexpr uint32_t kComponentInterfaceRevision = 1;

struct TComponentEntry {
    uint32_t InterfaceRevision;
    std::unique_ptr<IFtpXfer> (*CreateFtpXfer)(platform::TMessageQueue& owner, const TFtpXferEvents& events);
    std::shared_ptr<ICertificate> (*CreateCertificate)();
};

inline constexpr const char* kComponentEntryName = "FtpXferComponentEntry";

}  // namespace ftpxfer

extern "C" const ftpxfer::TComponentEntry* FtpXferComponentEntry();
