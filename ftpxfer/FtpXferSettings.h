// The settings one component object keeps, made from the table FTPXFER_SETTINGS.
#pragma once

#include <memory>
#include <string>

#include "ftpxfer/FtpXfer.h"

namespace ftpxfer {

struct TFtpXferSettings {
#define FTPXFER_SETTING_FIELD(Type, Name, Default, Applies) Type Name = Default;
    FTPXFER_SETTINGS(FTPXFER_SETTING_FIELD)
#undef FTPXFER_SETTING_FIELD

    // The time-out in force: the setting, or 60 seconds when it is 0 or less.
    int32_t TimeoutSeconds() const {
        return Timeout > 0 ? Timeout : 60;
    }
};

// The settings an open session goes on with: `next`, except those read by Connect only, which stay as
// `connected` (SETTING_AT_CONNECT in the table).
inline TFtpXferSettings KeepConnectSettings(const TFtpXferSettings& connected, TFtpXferSettings next) {
#define FTPXFER_KEEP_SETTING(Type, Name, Default, Applies) \
    if (Applies == SETTING_AT_CONNECT)                     \
        next.Name = connected.Name;
    FTPXFER_SETTINGS(FTPXFER_KEEP_SETTING)
#undef FTPXFER_KEEP_SETTING
    return next;
}

}  // namespace ftpxfer
