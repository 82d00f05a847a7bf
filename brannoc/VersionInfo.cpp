#include "brannoc/VersionInfo.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "platform/Paths.h"

namespace brannoc {
namespace {

constexpr const char* kSectionName = ".brannoc_verinfo";

bool ReadAt(std::ifstream& in, uint64_t offset, void* buffer, size_t size) {
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
    return static_cast<size_t>(in.gcount()) == size;
}

}  // namespace

std::string ReadVersionInfo(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    Elf64_Ehdr eh{};
    if (!ReadAt(in, 0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 ||
        eh.e_shstrndx >= eh.e_shnum)
        return {};
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    if (!ReadAt(in, eh.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
        return {};
    const Elf64_Shdr& names = sections[eh.e_shstrndx];
    if (names.sh_size > (1u << 20))
        return {};
    std::string nameTable(names.sh_size, '\0');
    if (!ReadAt(in, names.sh_offset, nameTable.data(), nameTable.size()))
        return {};
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_name >= nameTable.size() || std::strcmp(nameTable.c_str() + s.sh_name, kSectionName) != 0)
            continue;
        if (s.sh_type == SHT_NOBITS || s.sh_size > (1u << 16))
            return {};
        std::string info(s.sh_size, '\0');
        if (!ReadAt(in, s.sh_offset, info.data(), info.size()))
            return {};
        return info;
    }
    return {};
}

bool QueryVersionValue(const std::string& info, const std::string& query, std::string& value) {
    size_t pos = 0;
    while (pos < info.size()) {
        size_t end = info.find('\0', pos);
        if (end == std::string::npos)
            end = info.size();
        std::string entry = info.substr(pos, end - pos);
        if (entry.size() > query.size() && entry.compare(0, query.size(), query) == 0 &&
            entry[query.size()] == '=') {
            value = entry.substr(query.size() + 1);
            return true;
        }
        pos = end + 1;
    }
    return false;
}

std::string GetFileVersionText(const std::string& path) {
    std::string info = ReadVersionInfo(path);
    if (info.empty())
        return "No version information found";
    std::string value;
    if (QueryVersionValue(info, std::string("StringFileInfo\\040904E4\\") + "FileVersion", value))
        return value;
    return "";
}

std::string GetFileVersionText() {
    return GetFileVersionText(platform::ExecutablePath());
}

}  // namespace brannoc
