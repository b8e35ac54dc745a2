// SPDX-License-Identifier: GPL-2.0-or-later
// What the stress test's stage, operation and figure files share: fixed values of the player's
// side and small helpers.
#ifndef VPGLS_STRESS_COMMON_H
#define VPGLS_STRESS_COMMON_H

#include <chrono>
#include <csignal>
#include <thread>

// The dispositions start-up must leave alone.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGSEGV, SIGFPE, SIGBUS};
constexpr int kPlayerSession = 4242;  // what the stress test, as the player, writes in xmms_session
// glibc's sigaction adds its restorer flag to every handler it sets, even SIG_DFL; the flag
// says nothing about the disposition.
constexpr int kRestorerFlag = 0x04000000;

inline void SleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

#endif  // VPGLS_STRESS_COMMON_H
