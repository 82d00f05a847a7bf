/*
 * Masks passwords for logs and dumps: a parameter line whose name part contains "PASS" keeps only
 * its name, and a SETPASS line with a literal argument keeps only its command part, each followed
 * by the fixed mask.
 */
#include "engine/Secrets.h"

#include "engine/ScriptText.h"
#include "engine/ScriptThread.h"

namespace brannoc {

std::string MaskSecret(const std::string& value) {
    return value.empty() ? value : kMaskedValue;
}

bool IsSecretParam(const std::string& line) {
    const size_t lastEq = line.rfind('=');
    return lastEq != std::string::npos && UpperCase(line.substr(0, lastEq)).find("PASS") != std::string::npos;
}

std::string MaskedParamLine(const std::string& line) {
    if (!IsSecretParam(line))
        return line;
    // Example: "PASS=a=b" counts as secret through its last "=", then masks from the first one,
    // giving "PASS=********".
    const size_t eq = line.find('=');
    return line.substr(0, eq + 1) + MaskSecret(line.substr(eq + 1));
}

std::string MaskedScriptLine(const std::string& line) {
    if (TFTPScriptThread::GetCommandWord(line) != "SETPASS")
        return line;
    const std::string args = TFTPScriptThread::GetCommandArgs(line);
    // The cut is at the last place the argument text occurs, so "SETPASS abc" becomes "SETPASS
    // ********".
    const size_t at = line.rfind(args);
    if (args.empty() || args.find_first_of("{$") != std::string::npos || at == std::string::npos)
        return line;
    return line.substr(0, at) + kMaskedValue;
}

}  // namespace brannoc
