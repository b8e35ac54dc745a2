// SPDX-License-Identifier: GPL-2.0-or-later
// Plug-in file names and the ELF header check that names a foreign architecture.
#include "plugin_file.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

struct ElfKind {
    bool elf = false;
    unsigned char word_class = 0;
    unsigned char byte_order = 0;
    unsigned machine = 0;
};

ElfKind ReadElfKind(const std::string &path)
{
    ElfKind kind;
    unsigned char header[EI_NIDENT + 4] = {};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kind;
    const ssize_t n = read(fd, header, sizeof header);
    close(fd);
    if (n != static_cast<ssize_t>(sizeof header) || std::memcmp(header, ELFMAG, SELFMAG) != 0)
        return kind;
    kind.elf = true;
    kind.word_class = header[EI_CLASS];
    kind.byte_order = header[EI_DATA];
    // e_machine follows e_type, in the file's own byte order.
    const unsigned char *m = header + EI_NIDENT + 2;
    kind.machine = kind.byte_order == ELFDATA2MSB ? (m[0] << 8 | m[1]) : (m[1] << 8 | m[0]);
    return kind;
}

std::string MachineName(unsigned machine)
{
    switch (machine) {
    case EM_386: return "i386";
    case EM_X86_64: return "x86-64";
    case EM_ARM: return "ARM";
    case EM_AARCH64: return "AArch64";
    case EM_RISCV: return "RISC-V";
    case EM_PPC: return "PowerPC";
    case EM_PPC64: return "PowerPC64";
    case EM_S390: return "s390";
    case EM_MIPS: return "MIPS";
    case EM_SPARCV9: return "SPARC64";
    case EM_LOONGARCH: return "LoongArch";
    default: return "machine " + std::to_string(machine);
    }
}

std::string Describe(const ElfKind &kind)
{
    return MachineName(kind.machine) + " (" +
           (kind.word_class == ELFCLASS64   ? "64"
            : kind.word_class == ELFCLASS32 ? "32"
                                            : "?") +
           "-bit, " + (kind.byte_order == ELFDATA2MSB ? "big" : "little") + "-endian)";
}

}  // namespace

std::string PluginFilePath(const std::string &argument)
{
    return argument.find('/') == std::string::npos ? "./" + argument : argument;
}

bool CheckPluginArchitecture(const std::string &path, std::string *error)
{
    const ElfKind plugin = ReadElfKind(path);
    const ElfKind self = ReadElfKind("/proc/self/exe");
    if (!plugin.elf || !self.elf)
        return true;
    if (plugin.machine == self.machine && plugin.word_class == self.word_class &&
        plugin.byte_order == self.byte_order)
        return true;
    *error = "vpgls-play: " + path + ": built for " + Describe(plugin) + "; this player runs " +
             Describe(self) + " plug-ins";
    return false;
}
