// SPDX-License-Identifier: GPL-2.0-or-later
// The worker's wake-up on its own, on the test's thread as the worker: what wakes a sleep and
// what does not, the ready/asleep handshake with a hand-off, the window's connection, and the
// pause without a wake-up descriptor. The calls it sleeps in are replaced here (the test
// executable defines them): an epoll_wait looks once without sleeping and records whether
// anything was ready, which tells a sleep that something ended from one that would have lasted
// its whole time-out; a delay only records its length; eventfd fails while told to.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <atomic>
#include <ostream>
#include <cerrno>
#include <string>
#include <vector>

#include "worker_wake.h"

namespace {

// One sleep the worker began: its time limit, and whether something was ready to end it.
struct Sleep {
    int timeout_ms;
    bool woken;
};
// On the test's thread only, while a test records (other threads, and the libraries, get the
// real calls).
thread_local bool tl_recording = false;
thread_local std::vector<Sleep> tl_sleeps;
thread_local std::vector<Uint32> tl_delays;
// Run once inside the next sleep, before it looks: what comes while the worker sleeps.
thread_local void (*tl_while_asleep)() = nullptr;
std::atomic<bool> eventfd_fails{false};

template <typename Fn>
Fn Real(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int epoll_wait(int set, struct epoll_event *events, int count, int timeout)
{
    static const auto real = Real<int (*)(int, epoll_event *, int, int)>("epoll_wait");
    if (!tl_recording)
        return real(set, events, count, timeout);
    if (void (*during)() = tl_while_asleep) {
        tl_while_asleep = nullptr;
        during();
    }
    const int ready = real(set, events, count, 0);
    tl_sleeps.push_back({timeout, ready > 0});
    return ready;
}

extern "C" void SDL_Delay(Uint32 ms)
{
    static const auto real = Real<void (*)(Uint32)>("SDL_Delay");
    if (!tl_recording) {
        real(ms);
        return;
    }
    tl_delays.push_back(ms);
}

extern "C" int eventfd(unsigned int initval, int flags)
{
    static const auto real = Real<int (*)(unsigned int, int)>("eventfd");
    if (eventfd_fails.load()) {
        errno = EMFILE;
        return -1;
    }
    return real(initval, flags);
}

namespace {

constexpr int kSafetyMs = 2000;  // any long time-out: the recording poll never waits for it

// The fresh-block flag and the hand-off as the plug-in makes it: the flag raised, then the
// wake-up told.
std::atomic<bool> block_fresh{false};

void HandOff()
{
    block_fresh.store(true);
    WakeAfterHandOff();
}

bool BlockFresh()
{
    return block_fresh.load();
}

bool NeverReady()
{
    return false;
}

// A wake-up made afresh for each test (as at the first start-up after loading), without a
// window connection; the test's thread records its sleeps.
class WorkerWake : public ::testing::Test {
protected:
    void SetUp() override
    {
        CloseWake();
        OpenWake(-1);
        block_fresh.store(false);
        tl_sleeps.clear();
        tl_delays.clear();
        tl_recording = true;
    }
    void TearDown() override
    {
        tl_recording = false;
        tl_while_asleep = nullptr;
        eventfd_fails.store(false);
        CloseWake();
    }
    // The worker's turn as the plug-in takes it while it waits for a block: it sleeps only when
    // its own test finds no block.
    static void WaitForBlock()
    {
        if (!block_fresh.load())
            WaitForWake(kSafetyMs, BlockFresh);
    }
    // The worker slept and nothing ended its sleep: in the plug-in it would have lasted the
    // whole safety time-out.
    static bool SleptForTheTimeOut()
    {
        for (const Sleep &s : tl_sleeps) {
            if (!s.woken)
                return true;
        }
        return false;
    }
};

// A change of the play state wakes any sleep, waiting for a block or not, and the wake is taken:
// the next sleep lasts (else the worker would wake again and again for one change).
TEST_F(WorkerWake, PlayStateChangeWakesAnySleepOnce)
{
    WakeWorker();
    WaitForWake(kSafetyMs, nullptr);
    WakeWorker();
    WaitForWake(kSafetyMs, NeverReady);
    WaitForWake(kSafetyMs, nullptr);
    ASSERT_EQ(tl_sleeps.size(), 3u);
    EXPECT_TRUE(tl_sleeps[0].woken) << "idle";
    EXPECT_TRUE(tl_sleeps[1].woken) << "waiting for a block";
    EXPECT_FALSE(tl_sleeps[2].woken) << "woken again by a wake already taken";
    for (const Sleep &s : tl_sleeps)
        EXPECT_EQ(s.timeout_ms, kSafetyMs) << "not the time-out it was given";
    EXPECT_TRUE(tl_delays.empty());
}

// A hand-off wakes the worker only while it sleeps waiting for a block; one that comes while
// the worker is awake, or sleeps idle (stopped: the block is for the next playback), writes
// nothing, and the next sleep lasts.
struct HandOffCase {
    const char *name;
    bool (*ready)();    // null: the worker sleeps idle
    bool during_sleep;  // else just before the sleep, while the worker is awake
    bool wakes;
};

// clang-format off
const HandOffCase kHandOffCases[] = {
    {"WhileAsleepForABlock", NeverReady, true,  true},
    {"WhileAsleepIdle",      nullptr,    true,  false},
    {"WhileAwake",           nullptr,    false, false},
};
// clang-format on

// Named in the test's name alone: the CTest entries stay the same from build to build.
void PrintTo(const HandOffCase &c, std::ostream *os)
{
    *os << c.name;
}

class HandOffWake : public WorkerWake, public ::testing::WithParamInterface<HandOffCase> {};

TEST_P(HandOffWake, WakesOnlyAWorkerAsleepForABlock)
{
    if (GetParam().during_sleep)
        tl_while_asleep = [] { WakeAfterHandOff(); };
    else
        WakeAfterHandOff();
    WaitForWake(kSafetyMs, GetParam().ready);
    ASSERT_EQ(tl_sleeps.size(), 1u);
    EXPECT_EQ(tl_sleeps[0].woken, GetParam().wakes);
}

INSTANTIATE_TEST_SUITE_P(HandOff, HandOffWake, ::testing::ValuesIn(kHandOffCases),
                         [](const ::testing::TestParamInfo<HandOffCase> &c) {
                             return std::string(c.param.name);
                         });

// A hand-off at any point of the worker's way into its sleep is never missed: the worker's
// own test sees the block, or its ready check after it has said that it sleeps, or the hand-off
// sees it asleep and wakes it. Missed, the block would wait for the safety time-out.
enum class When { kBeforeTheReadyCheck, kDuringTheReadyCheck, kDuringTheSleep };

struct HandshakeCase {
    const char *name;
    When when;
};

const HandshakeCase kHandshakeCases[] = {
    {"BetweenTheWorkersTestAndItsReadyCheck", When::kBeforeTheReadyCheck},
    {"JustAfterTheReadyCheckLooked", When::kDuringTheReadyCheck},
    {"WhileItSleeps", When::kDuringTheSleep},
};

// The ready check, with a hand-off just after it has looked: it says no block, and the
// hand-off comes before the sleep.
bool LooksThenHandOffComes()
{
    const bool fresh = block_fresh.load();
    HandOff();
    return fresh;
}

void PrintTo(const HandshakeCase &c, std::ostream *os)
{
    *os << c.name;
}

class Handshake : public WorkerWake, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(Handshake, HandOffOnTheWayToSleepIsNeverMissed)
{
    switch (GetParam().when) {
    case When::kBeforeTheReadyCheck:
        // The worker's test has found no block; the hand-off comes before WaitForWake.
        HandOff();
        WaitForWake(kSafetyMs, BlockFresh);
        break;
    case When::kDuringTheReadyCheck: WaitForWake(kSafetyMs, LooksThenHandOffComes); break;
    case When::kDuringTheSleep:
        tl_while_asleep = HandOff;
        WaitForBlock();
        break;
    }
    EXPECT_TRUE(block_fresh.load());
    EXPECT_FALSE(SleptForTheTimeOut()) << "the hand-off was missed";
}

INSTANTIATE_TEST_SUITE_P(HandOff, Handshake, ::testing::ValuesIn(kHandshakeCases),
                         [](const ::testing::TestParamInfo<HandshakeCase> &c) {
                             return std::string(c.param.name);
                         });

// The worker sleeps on the window's X connection too, until that is lost: a dead connection
// stays readable, and would wake it at once, for ever.
TEST_F(WorkerWake, WindowConnectionWakesUntilItIsLost)
{
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    ASSERT_EQ(write(pipe_fds[1], "x", 1), 1);  // an event waits on the connection
    OpenWake(pipe_fds[0]);
    WaitForWake(kSafetyMs, nullptr);
    StopWatchingConnection();
    WaitForWake(kSafetyMs, nullptr);
    ASSERT_EQ(tl_sleeps.size(), 2u);
    EXPECT_TRUE(tl_sleeps[0].woken) << "an event on the window's connection did not wake it";
    EXPECT_FALSE(tl_sleeps[1].woken) << "still waits on the lost connection";
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

// How a sleep says it ended: timed out only when nothing ended it; the connection quiet only
// when the sleep watched it and found nothing on it, and then the worker's next look leaves the
// connection unasked. Said wrongly of a readable connection, the worker would never read what
// waits there; a time-out said wrongly makes it read the window's events for nothing.
struct SeenCase {
    const char *name;
    bool event_waits;  // something to read on the connection
    bool hung_up;      // its other end closed
    bool watched;      // else lost, no longer watched
    bool woken;        // by play control
    bool (*ready)();   // the worker's ready check, or null
    bool timed_out;
    bool quiet;
};

bool AlwaysReady()
{
    return true;
}

// clang-format off
const SeenCase kSeenCases[] = {
    {"WokenNothingToRead",        false, false, true,  true,  nullptr,     false, true},
    {"WokenWaitingForABlock",     false, false, true,  true,  NeverReady,  false, true},
    {"NothingCame",               false, false, true,  false, nullptr,     true,  true},
    {"AnEventWaits",              true,  false, true,  false, nullptr,     false, false},
    {"ItsEndHasCome",             false, true,  true,  false, nullptr,     false, false},
    {"NoLongerWatched",           false, false, false, false, nullptr,     true,  false},
    {"ABlockWasThereBeforeSleep", false, false, true,  false, AlwaysReady, false, false},
};
// clang-format on

void PrintTo(const SeenCase &c, std::ostream *os)
{
    *os << c.name;
}

class SleepSeen : public WorkerWake, public ::testing::WithParamInterface<SeenCase> {};

TEST_P(SleepSeen, SaysHowItEnded)
{
    const SeenCase &c = GetParam();
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    if (c.event_waits) {
        ASSERT_EQ(write(pipe_fds[1], "x", 1), 1);
    }
    if (c.hung_up) {
        close(pipe_fds[1]);
        pipe_fds[1] = -1;
    }
    OpenWake(pipe_fds[0]);
    if (!c.watched)
        StopWatchingConnection();
    if (c.woken)
        WakeWorker();
    WakeSeen seen;
    seen.timed_out = !c.timed_out;
    seen.connection_quiet = !c.quiet;
    WaitForWake(kSafetyMs, c.ready, &seen);
    EXPECT_EQ(seen.timed_out, c.timed_out);
    EXPECT_EQ(seen.connection_quiet, c.quiet);
    close(pipe_fds[0]);
    if (pipe_fds[1] >= 0)
        close(pipe_fds[1]);
}

INSTANTIATE_TEST_SUITE_P(Wake, SleepSeen, ::testing::ValuesIn(kSeenCases),
                         [](const ::testing::TestParamInfo<SeenCase> &c) {
                             return std::string(c.param.name);
                         });

// Without a wake-up descriptor the worker pauses 10 ms at each turn, idle or waiting for a
// block, rather than sleeping on anything or spinning.
TEST_F(WorkerWake, WithoutADescriptorEachTurnPausesTenMilliseconds)
{
    CloseWake();
    eventfd_fails.store(true);
    OpenWake(-1);
    WaitForWake(kSafetyMs, nullptr);
    WaitForWake(kSafetyMs, NeverReady);
    WakeSeen seen;
    seen.connection_quiet = true;
    WaitForWake(3, nullptr, &seen);  // the rest of a frame period
    EXPECT_TRUE(tl_sleeps.empty()) << "slept on a descriptor";
    EXPECT_EQ(tl_delays, (std::vector<Uint32>{10, 10, 10}));
    EXPECT_FALSE(seen.connection_quiet) << "a pause watches no connection";
}

}  // namespace
