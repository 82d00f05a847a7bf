#include "platform/Registry.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned unit = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1])
                                                                         << 8;
        if (unit == 0)
            break;
        out += unit < 256 ? static_cast<char>(unit) : '?';
    }
    return out;
}

std::string ToUtf16(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        out += '\0';
    }
    out += std::string(2, '\0');
    return out;
}

// A quoted text starting at `pos` (at the opening quote), with \\ and \" escapes; `pos` moves past it.
bool ParseQuoted(const std::string& line, size_t& pos, std::string& out) {
    if (pos >= line.size() || line[pos] != '"')
        return false;
    out.clear();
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

std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

bool ParseHexBytes(const std::string& text, std::string& out) {
    out.clear();
    std::string item;
    std::istringstream in(text);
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
        const unsigned long type = std::strtoul(data.c_str() + 4, &end, 16);
        if (end != data.c_str() + close)
            return false;
        value.type = static_cast<uint32_t>(type);
        if (!ParseHexBytes(data.substr(close + 2), value.data))
            return false;
        if (value.type == REG_SZ || value.type == REG_EXPAND_SZ)
            value.data = FromUtf16(value.data);
        return true;
    }
    return false;
}

std::string FormatData(const Value& v) {
    // A quoted text ends at its line; one with line breaks is kept in the hex(1) form it came in.
    if (v.type == REG_SZ && v.data.find_first_of("\r\n") == std::string::npos)
        return Quote(v.data);
    if (v.type == REG_DWORD && v.data.size() == 4) {
        uint32_t n = 0;
        for (int i = 3; i >= 0; --i)
            n = n << 8 | static_cast<unsigned char>(v.data[i]);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", n);
        return buf;
    }
    const std::string bytes = v.type == REG_SZ || v.type == REG_EXPAND_SZ ? ToUtf16(v.data) : v.data;
    char head[24];
    if (v.type == REG_BINARY)
        std::snprintf(head, sizeof head, "hex:");
    else
        std::snprintf(head, sizeof head, "hex(%x):", static_cast<unsigned>(v.type));
    std::string out = head;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(bytes[i]));
        if (i)
            out += ',';
        out += b;
    }
    return out;
}

// The file's text as 8-bit text: a UTF-16LE file (as the registry editor writes it) is narrowed.
std::string ReadText(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    std::string text = data.str();
    if (text.size() >= 2 && text[0] == '\xFF' && text[1] == '\xFE') {
        std::string narrow;
        for (size_t i = 2; i + 1 < text.size(); i += 2) {
            const unsigned unit =
                static_cast<unsigned char>(text[i]) | static_cast<unsigned char>(text[i + 1]) << 8;
            narrow += unit < 256 ? static_cast<char>(unit) : '?';
        }
        return narrow;
    }
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    return text;
}

std::vector<std::string> LogicalLines(const std::string& text) {
    std::vector<std::string> raw;
    std::string cur;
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
    for (const std::string& line : LogicalLines(ReadText(RegistryFileName(root)))) {
        if (line.empty() || line[0] == ';' || line == kHeader || line == "REGEDIT4")
            continue;
        if (line[0] == '[') {
            current = nullptr;
            if (line.back() != ']' || line.size() < 3 || line[1] == '-')
                continue;
            const std::string full = line.substr(1, line.size() - 2);
            if (full.size() < prefix.size() || !SameText(full.substr(0, prefix.size()), prefix))
                continue;
            if (full.size() > prefix.size() && full[prefix.size()] != '\\')
                continue;
            const std::string path = NormalizeKey(full.substr(prefix.size()));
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

bool Save(RegistryRoot root, const std::vector<Key>& keys) {
    std::ostringstream out;
    out << kHeader << "\n\n";
    for (const Key& k : keys) {
        out << '[' << RootName(root) << (k.path.empty() ? "" : "\\") << k.path << "]\n";
        for (const Value& v : k.values)
            out << (v.name.empty() ? "@" : Quote(v.name)) << '=' << FormatData(v) << '\n';
        out << '\n';
    }
    // Written beside the file and renamed over it, so that a reader never sees half a file.
    std::error_code ec;
    fs::create_directories(RegistryFolder(), ec);
    const std::string target = RegistryFileName(root);
    const std::string temp = target + "." + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file << out.str();
        file.flush();
        if (!file) {
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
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
    const std::string path = NormalizeKey(key);
    std::vector<Key> keys = Load(root_);
    if (const Key* found = FindKey(keys, path)) {
        values_ = found->values;
    } else {
        if (!canCreate)
            return false;
        // Every missing level is made, as the registry does.
        size_t pos = 0;
        while (pos != std::string::npos) {
            pos = path.find('\\', pos + 1);
            const std::string level = path.substr(0, pos);
            if (!FindKey(keys, level))
                keys.push_back(Key{level, {}});
        }
        if (!Save(root_, keys))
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
    if (!v || v->data.empty())
        return "";
    if (v->type != REG_SZ && v->type != REG_EXPAND_SZ)
        throw ERegistryException("Invalid data type for '" + name + "'");
    return v->data;
}

}  // namespace platform
