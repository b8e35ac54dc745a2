// SPDX-License-Identifier: GPL-2.0-or-later
// Which machine an ELF file is for, read from its header, and its names, so that a plug-in built
// for another architecture is refused with a line that says so (the dynamic linker's does not).
#ifndef VPGLS_ELF_CHECK_H
#define VPGLS_ELF_CHECK_H

#include <string>

struct ElfKind {
    bool elf = false;  // false: not ELF, too short or unreadable; the rest is then unset
    unsigned char word_class = 0;
    unsigned char byte_order = 0;
    unsigned machine = 0;
};

// The header fields of the file at path.
ElfKind ReadElfKind(const std::string &path);
// Those of this program.
ElfKind OwnElfKind();

// A machine's name ("AArch64", "x86-64"); an unknown one is "machine N".
std::string MachineName(unsigned machine);
// "AArch64 (64-bit, little-endian)".
std::string DescribeElfKind(const ElfKind &kind);

#endif  // VPGLS_ELF_CHECK_H
