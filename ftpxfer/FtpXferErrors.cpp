/*
 * Maps the component's error codes to their fixed texts, passes codes of the SFTP range on to the
 * SFTP session's own texts, and names any other code as unknown.
 */
#include "ftpxfer/FtpXferErrors.h"

#include "ftpxfer/SftpSession.h"

namespace ftpxfer {

std::string FtpXferErrorText(int32_t code) {
    switch (code) {
        // Zero is the success code that the operations pass to OnDone, so it gets its own text
        // instead of falling through to unknown.
        case 0:
            return "No error";
        case ERR_CONNECT:
            return "Could not connect to the server";
        case ERR_LOGIN:
            return "The server refused the login";
        case ERR_NOT_CONNECTED:
            return "Not connected";
        case ERR_NO_SUCH_FILE:
            return "The remote file or folder does not exist or cannot be read";
        case ERR_REMOTE:
            return "The server refused the command";
        case ERR_LOCAL_FILE:
            return "The local file cannot be read or written";
        case ERR_TIMEOUT:
            return "The operation timed out";
        case ERR_ABORTED:
            return "The operation was aborted";
        case ERR_TRANSFER:
            return "The connection failed during the transfer";
        case ERR_TLS:
            return "The secure (TLS) connection failed";
        case ERR_CERTIFICATE:
            return "The client certificate or private key cannot be used";
        case ERR_PROXY:
            return "The proxy connection failed";
        case ERR_UNSAFE_NAME:
            return "Unsafe file name refused";
        case ERR_NO_FILES:
            return "No files found";
        case ERR_NOT_SUPPORTED:
            return "Not supported";
        case ERR_BUSY:
            return "Another operation is in progress";
        case ERR_ARGUMENT:
            return "Invalid argument";
        case ERR_CONNECTION_LOST:
            return "Connection closed by server";
        default:
            break;
    }
    // The whole block 12000–12999 goes to SftpErrorText, including values below the session's
    // first code 12001.
    if (code >= 12000 && code < 13000)
        return SftpErrorText(code);
    // Any other value lands here, for example 99 gives "Unknown error 99", and so does the
    // loader's -1.
    return "Unknown error " + std::to_string(code);
}

}  // namespace ftpxfer
