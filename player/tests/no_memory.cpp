// SPDX-License-Identifier: GPL-2.0-or-later
// Preloaded into vpgls-play by its tests: operator new finds no memory for a request of
// VPGLS_TEST_NO_MEMORY_FROM bytes or more made on a thread other than the main one, as under
// an address-space limit that the main thread's earlier allocations have nearly used up. The
// player's copy of the window for a picture is such a request, made on the plug-in's worker
// inside its present; where an address-space limit binds first depends on the machine.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

namespace {

bool Refused(std::size_t size)
{
    static const char *from = std::getenv("VPGLS_TEST_NO_MEMORY_FROM");
    return from != nullptr && size >= static_cast<std::size_t>(std::atol(from)) &&
           syscall(SYS_gettid) != getpid();
}

void *Allocate(std::size_t size)
{
    if (Refused(size))
        throw std::bad_alloc();
    if (void *p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

}  // namespace

__attribute__((visibility("default"))) void *operator new(std::size_t size)
{
    return Allocate(size);
}

__attribute__((visibility("default"))) void *operator new[](std::size_t size)
{
    return Allocate(size);
}

__attribute__((visibility("default"))) void operator delete(void *p) noexcept
{
    std::free(p);
}

__attribute__((visibility("default"))) void operator delete[](void *p) noexcept
{
    std::free(p);
}

__attribute__((visibility("default"))) void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

__attribute__((visibility("default"))) void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}
