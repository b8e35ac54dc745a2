// SPDX-License-Identifier: GPL-2.0-or-later
// The window's own X connection killed (XKillClient) where libX11 has no XSetIOErrorExitHandler,
// as before libX11 1.7: the process ends as Xlib's default ends it, status 1, neither by a signal
// nor by a hang. This executable defines dlsym, which hides that one name from the plug-in's
// run-time look-up; with the name left visible, the same child lives on and the plug-in turns
// itself off, which shows that the look-up goes through here.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "display_loss_x11.h"
#include "host.h"
#include "host_test_util.h"
#include "x_events.h"

namespace {

constexpr char kExitHandlerName[] = "XSetIOErrorExitHandler";
std::atomic<bool> hide_exit_handler{false};

using DlsymFn = void *(*)(void *, const char *);

DlsymFn RealDlsym()
{
    static const DlsymFn real = [] {
        void *fn = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
        if (fn == nullptr)
            fn = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
        return reinterpret_cast<DlsymFn>(fn);
    }();
    return real;
}

}  // namespace

// Every dlsym of the process comes here, the plug-in's too. The real one then sees this
// executable as its caller: RTLD_NEXT and RTLD_DEFAULT mean what they mean for this executable
// (where the host kit's interposers make their RTLD_NEXT calls), and the plug-in looks up only
// by handle or in the global scope, which is the same from here.
extern "C" void *dlsym(void *__restrict handle, const char *__restrict name) noexcept
{
    if (hide_exit_handler.load() && std::strcmp(name, kExitHandlerName) == 0)
        return nullptr;
    const DlsymFn real = RealDlsym();
    return real != nullptr ? real(handle, name) : nullptr;
}

namespace {

constexpr char kLostMessage[] = "Lost the window's connection to the X server.\n";
// What Xlib's default handlers write before their exit(1): the I/O error handler's, for a
// connection closed by the X server and for other errors, and, where classic SDL 1.2 presents
// through its second connection before the first finds the loss, the error handler's for the
// window gone (BadDrawable).
constexpr char kXlibEndLine[] =
    "X connection to .* broken|XIO: +fatal IO error|X Error of failed request";
// Only catch a hang: the child ends by SIGALRM after this long, and the parent sees a signal.
constexpr unsigned kHangGuardSeconds = 60;
constexpr int kCarryOnMs = 20000;
constexpr int kCallPeriodMs = 5;

// The child's own ends, other than Xlib's status 1.
constexpr int kLivedOnAndTurnedOff = 0;
constexpr int kNoWindow = 2;
constexpr int kNoFrame = 3;
constexpr int kNotTurnedOff = 4;

[[noreturn]] void EndChild(int status, const char *why)
{
    if (why != nullptr)
        std::fprintf(stderr, "child: %s\n", why);
    std::fflush(stderr);
    std::_Exit(status);
}

// The child: a started plug-in, playing or stopped, its window's client killed, and the host
// calling on as a player does (a hand-off while playing, a playback start while stopped) until
// the plug-in asks to be turned off. It never returns.
[[noreturn]] void KillTheWindowAndCarryOn(bool hide, bool playing)
{
    alarm(kHangGuardSeconds);
    hide_exit_handler.store(hide);
    Host host;
    if (host.Init() != "")
        EndChild(kNoWindow, "start-up failed");
    if (playing) {
        host.Start();
        if (!FrameFollows(host, 3000, -7000))
            EndChild(kNoFrame, "no frame before the kill");
    }
    const unsigned long window = SdlWindowId();
    if (window == 0)
        EndChild(kNoWindow, "no window on X");

    KillTheWindowsClient(window);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCarryOnMs);
    while (host.disables() == 0 && std::chrono::steady_clock::now() < deadline) {
        if (playing) {
            host.Pcm(-9000, 9000);
        } else {
            host.Start();
            host.Stop();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kCallPeriodMs));
    }
    if (host.disables() != 1)
        EndChild(kNotTurnedOff, "lived on, and the plug-in did not ask to be turned off once");
    host.Cleanup();
    EndChild(kLivedOnAndTurnedOff, nullptr);
}

struct OldXlibCase {
    const char *name;
    bool hide;  // XSetIOErrorExitHandler hidden from the plug-in
    bool playing;
};

const OldXlibCase kOldXlibCases[] = {
    {"WithoutExitHandlerStopped", true, false},
    {"WithoutExitHandlerPlaying", true, true},
    {"WithExitHandlerStopped", false, false},
    {"WithExitHandlerPlaying", false, true},
};

class OldXlib : public ::testing::TestWithParam<OldXlibCase> {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_X_EVENTS();
        // The child is a fresh run of this executable, not a copy of a process with threads.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_P(OldXlib, KillOfTheWindowsClient)
{
    const OldXlibCase &c = GetParam();
    if (c.hide) {
        // Xlib's default handlers: a line, then exit(1).
        EXPECT_EXIT(KillTheWindowAndCarryOn(true, c.playing), ::testing::ExitedWithCode(1),
                    kXlibEndLine);
    } else {
        if (dlsym(RTLD_DEFAULT, kExitHandlerName) == nullptr)
            GTEST_SKIP() << "this libX11 has no " << kExitHandlerName;
        EXPECT_EXIT(KillTheWindowAndCarryOn(false, c.playing),
                    ::testing::ExitedWithCode(kLivedOnAndTurnedOff), kLostMessage);
    }
}

std::string OldXlibName(const ::testing::TestParamInfo<OldXlibCase> &c)
{
    return c.param.name;
}

INSTANTIATE_TEST_SUITE_P(Window, OldXlib, ::testing::ValuesIn(kOldXlibCases), OldXlibName);

}  // namespace
