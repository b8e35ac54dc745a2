// SPDX-License-Identifier: GPL-2.0-or-later
// The ELF header read (identification, e_machine) and the names of the machines a plug-in
// file may be built for.
#include "elf_check.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

struct Machine {
    unsigned id;
    const char *name;
};

// clang-format off
constexpr Machine kMachines[] = {
    {EM_386,       "i386"},
    {EM_X86_64,    "x86-64"},
    {EM_ARM,       "ARM"},
    {EM_AARCH64,   "AArch64"},
    {EM_RISCV,     "RISC-V"},
    {EM_PPC,       "PowerPC"},
    {EM_PPC64,     "PowerPC64"},
    {EM_S390,      "s390"},
    {EM_MIPS,      "MIPS"},
    {EM_SPARCV9,   "SPARC64"},
    {EM_LOONGARCH, "LoongArch"},
};
// clang-format on

const Machine *Find(unsigned id)
{
    for (const Machine &m : kMachines)
        if (m.id == id)
            return &m;
    return nullptr;
}

}  // namespace

ElfKind ReadElfKind(const std::string &path)
{
    ElfKind kind;
    unsigned char header[EI_NIDENT + 4] = {};
    // Never waits: a FIFO without a writer opens at once and reads nothing.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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

ElfKind OwnElfKind()
{
    return ReadElfKind("/proc/self/exe");
}

std::string MachineName(unsigned machine)
{
    const Machine *m = Find(machine);
    return m != nullptr ? m->name : "machine " + std::to_string(machine);
}

std::string DescribeElfKind(const ElfKind &kind)
{
    return MachineName(kind.machine) + " (" +
           (kind.word_class == ELFCLASS64   ? "64"
            : kind.word_class == ELFCLASS32 ? "32"
                                            : "?") +
           "-bit, " + (kind.byte_order == ELFDATA2MSB ? "big" : "little") + "-endian)";
}
