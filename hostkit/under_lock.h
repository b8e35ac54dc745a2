// SPDX-License-Identifier: GPL-2.0-or-later
// Reading what interposers and observers record on the plug-in's threads: a copy taken, or the
// whole record taken away, under the lock that guards it.
#ifndef VPGLS_HOSTKIT_UNDER_LOCK_H
#define VPGLS_HOSTKIT_UNDER_LOCK_H

#include <mutex>
#include <utility>

// A copy of *value, read with mutex held.
template <typename T>
T CopyUnder(std::mutex &mutex, const T &value)
{
    std::lock_guard<std::mutex> lock(mutex);
    return value;
}

// What *value held, leaving it empty, with mutex held.
template <typename T>
T TakeUnder(std::mutex &mutex, T *value)
{
    std::lock_guard<std::mutex> lock(mutex);
    T out{};
    std::swap(out, *value);
    return out;
}

#endif  // VPGLS_HOSTKIT_UNDER_LOCK_H
