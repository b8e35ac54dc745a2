// SPDX-License-Identifier: GPL-2.0-or-later
// The process's signal dispositions are the same before start-up, after it and after
// shut-down: the display library neither takes Ctrl-C and kill nor installs crash handlers.
#include <gtest/gtest.h>

#include <csignal>

#include "host.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGSEGV, SIGFPE, SIGBUS};

struct Disposition {
    void *handler;
    int flags;
};

void Custom(int) {}

Disposition Current(int sig)
{
    struct sigaction sa {};
    sigaction(sig, nullptr, &sa);
    return {reinterpret_cast<void *>(sa.sa_handler), sa.sa_flags};
}

void ExpectUnchanged(const Disposition (&before)[6], const char *when)
{
    for (size_t i = 0; i < 6; ++i) {
        const Disposition now = Current(kSignals[i]);
        EXPECT_EQ(now.handler, before[i].handler) << strsignal(kSignals[i]) << " " << when;
        EXPECT_EQ(now.flags, before[i].flags) << strsignal(kSignals[i]) << " " << when;
    }
}

class Signals : public ::testing::TestWithParam<bool> {};

// SIGINT, SIGTERM, SIGQUIT, SIGSEGV, SIGFPE and SIGBUS as the host had them, default or its
// own, after start-up and after shut-down.
TEST_P(Signals, DispositionsSurviveStartUpAndShutDown)
{
    const bool own_handlers = GetParam();
    struct sigaction saved[2];
    if (own_handlers) {
        struct sigaction sa {};
        sa.sa_handler = Custom;
        sigaction(SIGINT, &sa, &saved[0]);
        sa.sa_handler = SIG_IGN;
        sigaction(SIGTERM, &sa, &saved[1]);
    }
    Disposition before[6];
    for (size_t i = 0; i < 6; ++i)
        before[i] = Current(kSignals[i]);

    {
        Host host;
        ASSERT_EQ(host.Init(), "");
        ExpectUnchanged(before, "after start-up");
        host.Start();
        host.Stop();
        host.Cleanup();
        ExpectUnchanged(before, "after shut-down");
    }
    if (own_handlers) {
        sigaction(SIGINT, &saved[0], nullptr);
        sigaction(SIGTERM, &saved[1], nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(DefaultAndOwn, Signals, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &param) {
                             return param.param ? std::string("OwnHandlers")
                                                : std::string("Defaults");
                         });

}  // namespace
