// SPDX-License-Identifier: GPL-2.0-or-later
// How the test plug-ins misbehave, by environment: VPGLS_TEST_FAULT=CALL:KIND names the call
// that misbehaves and how. Shared by the stand-in player's test plug-in and the stress test's
// broken plug-in, so that a fault is asked for and made one way.
#ifndef VPGLS_TEST_MISBEHAVE_H
#define VPGLS_TEST_MISBEHAVE_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace misbehave {

// The KIND of VPGLS_TEST_FAULT when it names this call, else null.
inline const char *FaultFor(const char *call)
{
    const char *fault = std::getenv("VPGLS_TEST_FAULT");
    const size_t n = std::strlen(call);
    if (fault == nullptr || std::strncmp(fault, call, n) != 0 || fault[n] != ':')
        return nullptr;
    return fault + n + 1;
}

// A real segmentation fault, on a page with no access (a null store is caught by UBSan first,
// and the compiler drops one it can see).
[[noreturn]] inline void Crash()
{
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int *>(page) = 1;
    std::abort();  // not reached
}

// Never returns (a player's signals are blocked on its threads, so pause never does either).
[[noreturn]] inline void Hang()
{
    for (;;)
        pause();
}

}  // namespace misbehave

#endif  // VPGLS_TEST_MISBEHAVE_H
