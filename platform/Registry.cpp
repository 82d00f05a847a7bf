/*
 * Keeps a small registry in .reg text files, one per root, under RegistryFolder, and reads values
 * from them. Load reads a root's file, whether UTF-16LE, UTF-8 with a byte-order mark or 8-bit,
 * joins continued hex lines and gathers keys with their values. TRegistry::OpenKey loads the whole
 * file on every call and copies the key's values; ReadString and ValueExists answer from that copy
 * until the next OpenKey. The only writes add empty keys: AppendKeys keeps the existing bytes, and
 * WriteWhole renames a complete temporary file over the old one.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace platform {
namespace {

const char* const kHeader = "Windows Registry Editor Version 5.00";

using Value = TRegistryValue;

struct Key {
    std::string path;  // below the root, "\"-separated, no leading or trailing "\"
    std::vector<Value> values;
};

const char* RootName(RegistryRoot root) {
    return root == RegistryRoot::HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// Whole names, NUL included, without regard to the case of A to Z.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

std::string TrimLeft(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return s.substr(i);
}

// Only outer backslashes are removed: "\Software\X\" gives "Software\X", while a doubled backslash
// inside stays.
std::string NormalizeKey(const std::string& key) {
    size_t b = 0, e = key.size();
    while (b < e && key[b] == '\\')
        ++b;
    while (e > b && key[e - 1] == '\\')
        --e;
    return key.substr(b, e - b);
}

// UTF-16LE text as the program's 8-bit text, up to the first terminator; characters beyond 8 bits
// become "?".
std::string FromUtf16(const std::string& bytes) {
    std::string out;
    // Units are read little-endian and an odd last byte is ignored: bytes 41 00 3C 04 give "A?".
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned unit = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1])
                                                                         << 8;
        if (unit == 0)
            break;
        out += unit < 256 ? static_cast<char>(unit) : '?';
    }
    return out;
}

// A quoted text starting at `pos` (at the opening quote), with \\ and \" escapes; `pos` moves past it.
bool ParseQuoted(const std::string& line, size_t& pos, std::string& out) {
    if (pos >= line.size() || line[pos] != '"')
        return false;
    out.clear();
    // An escaped character is taken as it stands, so \n gives n; text without a closing quote
    // fails, with `pos` left at the end of the line.
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '\\' && pos + 1 < line.size()) {
            out += line[++pos];
        } else if (c == '"') {
            ++pos;
            return true;
        } else {
            out += c;
        }
    }
    return false;
}

bool ParseHexBytes(const std::string& text, std::string& out) {
    out.clear();
    std::string item;
    std::istringstream in(text);
    // Items are comma-separated with blanks around them allowed, and empty items are skipped, so
    // "01, ,02," gives two bytes; each item must be wholly hex and at most FF.
    while (std::getline(in, item, ',')) {
        item = TrimRight(TrimLeft(item));
        if (item.empty())
            continue;
        char* end = nullptr;
        const unsigned long v = std::strtoul(item.c_str(), &end, 16);
        if (*end != '\0' || v > 255)
            return false;
        out += static_cast<char>(v);
    }
    return true;
}

// The data part of a value line: "text", dword:xxxxxxxx, hex:.. or hex(n):..
bool ParseData(const std::string& data, Value& value) {
    if (!data.empty() && data[0] == '"') {
        size_t pos = 0;
        value.type = REG_SZ;
        return ParseQuoted(data, pos, value.data);
    }
    if (data.compare(0, 6, "dword:") == 0) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(data.c_str() + 6, &end, 16);
        if (*end != '\0' || data.size() == 6)
            return false;
        value.type = REG_DWORD;
        value.data.clear();
        // Stored as four little-endian bytes: dword:00000102 gives 02 01 00 00; bits above the
        // lowest 32 are dropped.
        for (int i = 0; i < 4; ++i)
            value.data += static_cast<char>((v >> (8 * i)) & 0xFF);
        return true;
    }
    if (data.compare(0, 4, "hex:") == 0) {
        value.type = REG_BINARY;
        return ParseHexBytes(data.substr(4), value.data);
    }
    if (data.compare(0, 4, "hex(") == 0) {
        const size_t close = data.find("):");
        if (close == std::string::npos)
            return false;
        char* end = nullptr;
        // The number between the parentheses is hex, so hex(2) gives type 2; anything else before
        // "):" fails.
        const unsigned long type = std::strtoul(data.c_str() + 4, &end, 16);
        if (end != data.c_str() + close)
            return false;
        value.type = static_cast<uint32_t>(type);
        if (!ParseHexBytes(data.substr(close + 2), value.data))
            return false;
        // String types are narrowed the way NarrowText does it, so ReadString returns the same
        // 8-bit text as for a quoted value.
        if (value.type == REG_SZ || value.type == REG_EXPAND_SZ)
            value.data = FromUtf16(value.data);
        return true;
    }
    return false;
}

// How a root file is stored: saving writes added lines in the same form.
enum class Encoding { Ansi, Utf8Bom, Utf16Le };

Encoding EncodingOf(const std::string& bytes) {
    if (bytes.compare(0, 2, "\xFF\xFE") == 0)
        return Encoding::Utf16Le;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return Encoding::Utf8Bom;
    return Encoding::Ansi;
}

// The file's bytes; empty for a missing file, nothing when the file is there but cannot be read.
std::optional<std::string> ReadBytes(const std::string& file) {
    std::error_code ec;
    // A failed existence check counts as unreadable, not as missing, so a file that cannot be
    // checked is not treated as empty.
    if (!fs::exists(file, ec))
        return ec ? std::nullopt : std::optional<std::string>("");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

// The file's bytes as 8-bit text: a UTF-16LE file (as the registry editor writes it) is narrowed.
std::string NarrowText(const std::string& bytes) {
    switch (EncodingOf(bytes)) {
        case Encoding::Utf16Le: {
            std::string narrow;
            // Starts after the two-byte mark; unlike FromUtf16 it does not stop at a zero unit,
            // and an odd last byte is dropped.
            for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
                const unsigned unit =
                    static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
                narrow += unit < 256 ? static_cast<char>(unit) : '?';
            }
            return narrow;
        }
        case Encoding::Utf8Bom:
            return bytes.substr(3);
        case Encoding::Ansi:
            break;
    }
    return bytes;
}

// 8-bit text (each byte one character) in the file's encoding, without a byte-order mark.
std::string Encode(const std::string& text, Encoding encoding) {
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (encoding == Encoding::Utf16Le) {
            out += c;
            out += '\0';
        } else if (encoding == Encoding::Utf8Bom && u >= 0x80) {
            // Bytes 0x80 to 0xFF become their two-byte UTF-8 form: E9 gives C3 A9.
            out += static_cast<char>(0xC0 | u >> 6);
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::string> LogicalLines(const std::string& text) {
    std::vector<std::string> raw;
    std::string cur;
    // CR, LF and CRLF each end a line, so "a\r\n\r\nb" gives "a", "" and "b"; a last line without
    // an end is kept only when it is not empty.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            raw.push_back(cur);
            cur.clear();
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            cur += text[i];
        }
    }
    if (!cur.empty())
        raw.push_back(cur);
    // Long hex data continues on the next line after a trailing "\".
    std::vector<std::string> lines;
    for (size_t i = 0; i < raw.size(); ++i) {
        std::string line = TrimRight(raw[i]);
        // Only a line holding "=hex" is joined, its continuations trimmed: a line ending
        // "=hex:01,02,\" followed by "  03" becomes "=hex:01,02,03".
        const size_t eq = line.find("=hex");
        while (eq != std::string::npos && !line.empty() && line.back() == '\\' && i + 1 < raw.size()) {
            line.pop_back();
            line += TrimRight(TrimLeft(raw[++i]));
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<Key> Load(RegistryRoot root) {
    std::vector<Key> keys;
    const std::string prefix = RootName(root);
    Key* current = nullptr;
    // A missing or unreadable file reads as empty and gives no keys.
    for (const std::string& line : LogicalLines(NarrowText(ReadBytes(RegistryFileName(root)).value_or("")))) {
        if (line.empty() || line[0] == ';' || line == kHeader || line == "REGEDIT4")
            continue;
        if (line[0] == '[') {
            // Every section line resets `current`, so values below a skipped section (a removal
            // "[-...]", another root or a damaged line) are not added to the previous key.
            current = nullptr;
            if (line.back() != ']' || line.size() < 3 || line[1] == '-')
                continue;
            const std::string full = line.substr(1, line.size() - 2);
            // The root name matches without regard to case and must end the section or be followed
            // by "\": "[HKEY_CURRENT_USERX]" is skipped, and "[HKEY_CURRENT_USER]" is the root key
            // with an empty path.
            if (full.size() < prefix.size() || !SameText(full.substr(0, prefix.size()), prefix))
                continue;
            if (full.size() > prefix.size() && full[prefix.size()] != '\\')
                continue;
            const std::string path = NormalizeKey(full.substr(prefix.size()));
            // A repeated section continues the key already gathered. `keys` grows only here, where
            // `current` is set afresh, so `current` always points into the vector's present
            // storage.
            for (Key& k : keys)
                if (SameText(k.path, path))
                    current = &k;
            if (!current)
                current = &keys.emplace_back(Key{path, {}});
            continue;
        }
        if (!current)
            continue;
        Value value;
        size_t pos = 0;
        if (line[0] == '@') {
            pos = 1;
        } else if (!ParseQuoted(line, pos, value.name)) {
            continue;
        }
        if (pos >= line.size() || line[pos] != '=')
            continue;
        if (!ParseData(line.substr(pos + 1), value))
            continue;  // removals ("=-") and damaged lines
        bool replaced = false;
        for (Value& v : current->values)
            if (SameText(v.name, value.name)) {
                v = value;
                replaced = true;
            }
        if (!replaced)
            current->values.push_back(value);
    }
    return keys;
}

// Written beside the file, flushed to disk and renamed over it, so that neither a reader nor a crash
// ever sees half a file. The file keeps its permissions.
bool WriteWhole(const std::string& target, const std::string& bytes) {
    std::error_code ec;
    // The folder is made first so that the first key ever added can be written.
    fs::create_directories(RegistryFolder(), ec);
    // A new file gets 0644; an existing one keeps its own mode, applied with fchmod so that umask
    // does not narrow it.
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    const std::string temp = target + "." + std::to_string(::getpid()) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, mode) == 0;
    // Loops over partial writes and retries on EINTR; a zero or failing write stops with ok false.
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    // fsync comes before the rename so that the renamed file already has its content on disk; a
    // failed close also counts as failure.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temp.c_str(), target.c_str()) == 0)
        return true;
    fs::remove(temp, ec);
    return false;
}

std::string KeyLine(RegistryRoot root, const std::string& path) {
    return std::string("[") + RootName(root) + (path.empty() ? "" : "\\") + path + "]";
}

// Adds empty keys at the end of the root's file. Every byte already in the file stays as it is
// (comments, lines this reader does not understand, the encoding and the line ends); a new file is
// written in the editor's 8-bit format.
bool AppendKeys(RegistryRoot root, const std::vector<std::string>& paths) {
    const std::string target = RegistryFileName(root);
    const std::optional<std::string> read = ReadBytes(target);
    if (!read)
        return false;  // a file that cannot be read is never replaced
    const std::string& bytes = *read;
    const Encoding encoding = EncodingOf(bytes);
    if (encoding == Encoding::Utf16Le && bytes.size() % 2 != 0)
        return false;  // half a character at the end: nothing could be added after it safely
    const std::string text = NarrowText(bytes);
    std::string added;
    std::string eol = "\n";
    // An empty or missing file starts with the header and an empty line, with LF line ends.
    if (text.empty()) {
        added = std::string(kHeader) + eol + eol;
    } else {
        // The line end is copied from the first break in the file; a UTF-16LE file without any
        // break gets CRLF.
        const size_t brk = text.find_first_of("\r\n");
        if (brk != std::string::npos)
            eol = text.compare(brk, 2, "\r\n") == 0 ? "\r\n" : text.substr(brk, 1);
        else if (encoding == Encoding::Utf16Le)
            eol = "\r\n";
        // The new keys start after an empty line, as the editor separates keys.
        std::string tail = text;
        // Up to two line ends at the end are counted and only the missing ones added, so at least
        // one empty line comes before the new keys: text ending in one "\r\n" gets one more.
        // `tail` serves only this count.
        int breaks = 0;
        while (breaks < 2 && !tail.empty() && (tail.back() == '\r' || tail.back() == '\n')) {
            const bool crlf = tail.size() >= 2 && tail.compare(tail.size() - 2, 2, "\r\n") == 0;
            tail.resize(tail.size() - (crlf ? 2 : 1));
            ++breaks;
        }
        for (; breaks < 2; ++breaks)
            added += eol;
    }
    for (const std::string& path : paths)
        added += KeyLine(root, path) + eol + eol;
    // The existing bytes are kept as they are; only the added text is encoded, in the file's own
    // form.
    return WriteWhole(target, bytes + Encode(added, encoding));
}

const Key* FindKey(const std::vector<Key>& keys, const std::string& path) {
    for (const Key& k : keys)
        if (SameText(k.path, path))
            return &k;
    return nullptr;
}

}  // namespace

std::string RegistryFolder() {
    const char* dir = std::getenv("BRANNOC_REGISTRY_DIR");
    if (dir && *dir)
        return dir;
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data)
        return std::string(data) + "/brannoc/registry";
    const char* home = std::getenv("HOME");
    if (home && *home)
        return std::string(home) + "/.local/share/brannoc/registry";
    return "/tmp/brannoc/registry";
}

std::string RegistryFileName(RegistryRoot root) {
    return RegistryFolder() + "/" + RootName(root) + ".reg";
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    CloseKey();
    // The file is read again on every open, so changes made by other processes are seen at the
    // next open.
    const std::string path = NormalizeKey(key);
    std::vector<Key> keys = Load(root_);
    if (const Key* found = FindKey(keys, path)) {
        values_ = found->values;
    } else {
        if (!canCreate)
            return false;
        // Every missing level is made, as the registry does.
        std::vector<std::string> missing;
        // Walks every prefix of the path: "A\B\C" checks "A", "A\B" and "A\B\C", and an empty path
        // checks the root key itself. The search starts at pos + 1, and NormalizeKey leaves no
        // backslash at position 0.
        size_t pos = 0;
        while (pos != std::string::npos) {
            pos = path.find('\\', pos + 1);
            const std::string level = path.substr(0, pos);
            if (!FindKey(keys, level))
                missing.push_back(level);
        }
        // When the keys cannot be added the key stays closed, with values_ already cleared; a
        // newly made key has no values.
        if (!AppendKeys(root_, missing))
            return false;
    }
    open_ = true;
    return true;
}

void TRegistry::CloseKey() {
    values_.clear();
    open_ = false;
}

const TRegistryValue* TRegistry::Find(const std::string& name) const {
    for (const TRegistryValue& v : values_)
        if (SameText(v.name, name))
            return &v;
    return nullptr;
}

bool TRegistry::ValueExists(const std::string& name) const {
    return open_ && Find(name) != nullptr;
}

std::string TRegistry::ReadString(const std::string& name) const {
    if (!open_)
        throw ERegistryException("No registry key is open");
    const TRegistryValue* v = Find(name);
    // A missing or empty value gives "" before the type is checked, so an empty hex value of any
    // type reads as ""; other non-string data throws.
    if (!v || v->data.empty())
        return "";
    if (v->type != REG_SZ && v->type != REG_EXPAND_SZ)
        throw ERegistryException("Invalid data type for '" + name + "'");
    return v->data;
}

}  // namespace platform
