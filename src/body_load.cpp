// SPDX-License-Identifier: GPL-2.0-or-later
// Opening the body: its path beside the front, dlopen and its entry, the reason when it fails.
// Its operations are published once for every player thread; the handle is the unloading's.
#include "body_load.h"

#include <dlfcn.h>
#include <limits.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "find_symbol.h"

namespace {

constexpr char kMsgBody[] = "Couldn't load the plug-in's body: ";

std::atomic<const BodyOps *> body_ops{nullptr};
std::atomic<void *> body_handle{nullptr};

// The reason after the message's opening words, cut to fit, then the newline.
void set_why(char *why, std::size_t size, const char *reason)
{
    std::snprintf(why, size - 1, "%s%s", kMsgBody, reason);
    const std::size_t length = std::strlen(why);
    why[length] = '\n';
    why[length + 1] = '\0';
}

// Beside the front's own file, links resolved: a link to an installed front finds the body
// installed with it, and a copy of both works wherever it lies.
bool body_path(char *path, std::size_t size)
{
    Dl_info info;
    if (dladdr(&body_ops, &info) == 0 || info.dli_fname == nullptr)
        return false;
    char resolved[PATH_MAX];
    const char *front = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    const char *slash = std::strrchr(front, '/');
    const int dir_length = slash != nullptr ? static_cast<int>(slash - front) + 1 : 0;
    const int n = std::snprintf(path, size, "%s%.*s%s", slash != nullptr ? "" : "./", dir_length,
                                front, kBodyFile);
    return n > 0 && static_cast<std::size_t>(n) < size;
}

}  // namespace

const BodyOps *OpenBody(const FrontServices *front, char *why, std::size_t size)
{
    if (const BodyOps *ops = body_ops.load())
        return ops;
    char path[PATH_MAX + sizeof kBodyFile];
    if (!body_path(path, sizeof path)) {
        set_why(why, size, "the plug-in's own file cannot be found");
        return nullptr;
    }
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        set_why(why, size, dlerror());
        return nullptr;
    }
    BodyEntryFn entry = nullptr;
    FindSymbol(handle, kBodyEntry, &entry);
    if (entry == nullptr) {
        set_why(why, size, dlerror());  // names the file and the entry
        dlclose(handle);
        return nullptr;
    }
    const BodyOps *ops = entry(front);
    const BodyOps *none = nullptr;
    if (!body_ops.compare_exchange_strong(none, ops)) {
        dlclose(handle);  // another start-up opened it meanwhile; this was a second reference
        return none;
    }
    body_handle.store(handle);
    return ops;
}

const BodyOps *OpenedBody()
{
    return body_ops.load();
}

void CloseBody()
{
    if (const BodyOps *ops = body_ops.exchange(nullptr))
        ops->unload();
    if (void *handle = body_handle.exchange(nullptr))
        dlclose(handle);
}
