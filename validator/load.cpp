// SPDX-License-Identifier: GPL-2.0-or-later
// The validator's own opening of the plug-in file: architecture first (the dynamic linker's
// text for another machine names no machine), then dlopen and the entry point.
#include "load.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstdio>
#include <cstring>

#include "watch.h"

namespace {

struct Machine {
    int id;
    const char *name;
};

constexpr Machine kMachines[] = {
    {EM_386, "i386"},
    {EM_MIPS, "mips"},
    {EM_PPC, "ppc"},
    {EM_PPC64, "ppc64"},
    {EM_S390, "s390x"},
    {EM_ARM, "arm"},
    {EM_X86_64, "x86_64"},
    {EM_AARCH64, "aarch64"},
    {EM_RISCV, "riscv"},
    {EM_SPARCV9, "sparc64"},
    {258 /* EM_LOONGARCH */, "loongarch"},
};

// e_machine of the file, or -1 when it is no ELF file.
int MachineOf(const std::string &path)
{
    unsigned char header[EI_NIDENT + 4] = {};
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return -1;
    const size_t n = std::fread(header, 1, sizeof header, f);
    std::fclose(f);
    if (n < sizeof header || std::memcmp(header, ELFMAG, SELFMAG) != 0)
        return -1;
    // e_type (2 bytes) then e_machine (2 bytes), in the file's own byte order.
    const unsigned char lo = header[EI_NIDENT + 2];
    const unsigned char hi = header[EI_NIDENT + 3];
    return header[EI_DATA] == ELFDATA2MSB ? (lo << 8 | hi) : (hi << 8 | lo);
}

std::string MachineName(int id)
{
    for (const Machine &m : kMachines)
        if (m.id == id)
            return m.name;
    return "machine " + std::to_string(id);
}

}  // namespace

std::string ElfMachine(const std::string &path)
{
    const int id = MachineOf(path);
    return id < 0 ? std::string() : MachineName(id);
}

bool OpenPluginFile(const std::string &path, OpenedFile *out, std::string *error)
{
    const int mine = MachineOf("/proc/self/exe");
    const int theirs = MachineOf(path);
    if (theirs >= 0 && mine >= 0 && theirs != mine) {
        *error = "wrong architecture: built for " + MachineName(theirs);
        return false;
    }
    void *handle;
    {
        watch::CallScope call(Call::kLoad);
        handle = dlopen(path.c_str(), RTLD_NOW);
    }
    if (handle == nullptr) {
        const char *why = dlerror();  // once: a second call returns null
        *error = why != nullptr ? why : "cannot load " + path;
        return false;
    }
    dlerror();
    void *entry = dlsym(handle, "get_vplugin_info");
    if (entry == nullptr) {
        watch::CallScope call(Call::kUnload);
        dlclose(handle);
        *error = "not a plug-in: no get_vplugin_info";
        return false;
    }
    out->handle = handle;
    out->entry = reinterpret_cast<get_vplugin_info_fn>(entry);
    return true;
}
