// Error codes of the FTP component (EFtpXferError::Code) and their texts. The SFTP session has its
// own range (12001 and up, SftpSession.h); ErrorMessage() knows both.
#pragma once

#include <cstdint>
#include <string>

namespace ftpxfer {

enum : int32_t {
    ERR_CONNECT = 11001,          // no connection to the server (refused, unresolvable, banner missing)
    ERR_LOGIN = 11002,            // the server refused the log-in
    ERR_NOT_CONNECTED = 11003,    // an operation needs a connection and none was made
    ERR_NO_SUCH_FILE = 11004,     // the remote file or folder does not exist or cannot be read
    ERR_REMOTE = 11005,           // the server refused a command
    ERR_LOCAL_FILE = 11006,       // a local file cannot be read, written or renamed
    ERR_TIMEOUT = 11007,          // no progress within the time-out
    ERR_ABORTED = 11008,          // Abort() ended the operation
    ERR_TRANSFER = 11009,         // the connection broke down during the operation
    ERR_TLS = 11010,              // the TLS handshake or TLS layer failed
    ERR_CERTIFICATE = 11011,      // the client certificate or private key cannot be used
    ERR_PROXY = 11012,            // the proxy refused or failed
    ERR_UNSAFE_NAME = 11013,      // a server-supplied name was refused
    ERR_NO_FILES = 11014,         // a multi-file operation found nothing to do
    ERR_NOT_SUPPORTED = 11015,    // not possible with this protocol or setting
    ERR_BUSY = 11016,             // an operation was started while another one runs
    ERR_ARGUMENT = 11017,         // an argument or setting is out of range
    ERR_CONNECTION_LOST = 11018,  // the control connection closed between or during operations
};

// The general text of a code; "Unknown error <code>" for codes the component does not use.
std::string FtpXferErrorText(int32_t code);

}  // namespace ftpxfer
