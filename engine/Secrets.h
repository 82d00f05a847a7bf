// How passwords appear in the program's logs, dumps and settings texts: a password that is set shows as
// a fixed mask, so that support still sees one was given; an empty one stays empty.
#pragma once

#include <string>

namespace brannoc {

constexpr const char* kMaskedValue = "********";

// The value as logs and dumps show it when it is a secret.
std::string MaskSecret(const std::string& value);

// Whether a parameter line carries a secret: its name contains "PASS" in any case. A value may hold
// "=" itself, and the option parser finds an option inside another line's value, so all the text
// before the line's last "=" counts as its name.
bool IsSecretParam(const std::string& line);

// The parameter line as logs show it: for a secret, everything after its first "=" is masked.
std::string MaskedParamLine(const std::string& line);

// A script line as logs show it: a password written into a SETPASS line itself is masked; a line that
// names it through a parameter in braces or a variable stays as written.
std::string MaskedScriptLine(const std::string& line);

}  // namespace brannoc
