// SPDX-License-Identifier: GPL-2.0-or-later
// Keeps libmpg123 quiet. Unless told otherwise it writes its own notes to stderr ("Note:
// Illegal Audio-MPEG-Header ...", "Note: Trying to resync..."), and libsndfile, which decodes
// MPEG audio with it, never tells it: the player exports mpg123_new, which libsndfile binds
// to, and makes every handle it hands out quiet. The player's own line gives the cause.
#include "next.h"

namespace {

// From libmpg123's interface (mpg123.h, not installed with the runtime library).
struct Mpg123Handle;
constexpr int kMpg123AddFlags = 2;   // MPG123_ADD_FLAGS
constexpr long kMpg123Quiet = 0x20;  // MPG123_QUIET

using NewFn = Mpg123Handle *(*)(const char *decoder, int *error);
using ParamFn = int (*)(Mpg123Handle *handle, int type, long value, double fvalue);

}  // namespace

extern "C" __attribute__((visibility("default"))) Mpg123Handle *mpg123_new(const char *decoder,
                                                                           int *error)
{
    static const NewFn real = Next<NewFn>("mpg123_new");
    static const ParamFn param = Next<ParamFn>("mpg123_param");
    if (real == nullptr)
        return nullptr;
    Mpg123Handle *handle = real(decoder, error);
    if (handle != nullptr && param != nullptr)
        param(handle, kMpg123AddFlags, kMpg123Quiet, 0.0);
    return handle;
}
