/*
 * Byte-wise text helpers for the script engine: trimming and ASCII case change, splitting loaded
 * file text into lines, escaping a text for a one-line message, and finding control characters in
 * a script line. None of them looks at locale or multi-byte encodings.
 */
#include "engine/ScriptText.h"

namespace brannoc {

namespace {
bool Blank(char c) {
    // Blanks and every control character, tab and CR included, count as trimmable.
    return static_cast<unsigned char>(c) <= 32;
}
}  // namespace

std::string Trim(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && Blank(text[first])) {
        ++first;
    }
    while (last > first && Blank(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

std::string UpperCase(const std::string& text) {
    std::string s = text;
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

std::string LowerCase(const std::string& text) {
    std::string s = text;
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

std::vector<std::string> SplitTextLines(const std::string& content) {
    const std::string text = content.substr(0, content.find('\0'));
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        // A CR LF pair is skipped as one break, so a\r\nb\n gives a and b, while a\n\nb gives a,
        // an empty line and b.
        pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

std::string EscapedText(const std::string& text, size_t maxLength) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The text is cut only when a character stands at maxLength, so abcd with 3 gives abc...
        // while abc with 3 stays abc; a tab is escaped as \x09.
        if (i == maxLength) {
            return out + "...";
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += text[i];
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

bool HoldsControlCharacters(const std::string& line) {
    for (const char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up pass, so 8-bit text is not flagged, while DEL counts as a control
        // character.
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            return true;
        }
    }
    return false;
}

}  // namespace brannoc
