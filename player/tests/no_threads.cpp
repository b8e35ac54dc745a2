// SPDX-License-Identifier: GPL-2.0-or-later
// Preloaded into vpgls-play by its tests: pthread_create fails with EAGAIN, as it does under a
// process limit (prlimit --nproc) or an address-space limit with no room for a thread's stack,
// once VPGLS_TEST_THREADS threads (default 0) have been made. A limit itself does not bind the
// root user these tests may run as, and where it binds depends on the machine.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using CreateFn = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
std::atomic<long> made{0};

}  // namespace

extern "C" __attribute__((visibility("default"))) int pthread_create(
    pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *), void *argument)
{
    static const CreateFn real = reinterpret_cast<CreateFn>(dlsym(RTLD_NEXT, "pthread_create"));
    const char *allowed = std::getenv("VPGLS_TEST_THREADS");
    if (made.fetch_add(1) >= (allowed != nullptr ? std::atol(allowed) : 0) || real == nullptr)
        return EAGAIN;
    return real(thread, attributes, start, argument);
}
