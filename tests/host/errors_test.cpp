// SPDX-License-Identifier: GPL-2.0-or-later
// Every failure of the plug-in: its error line, exact to the byte, then one disable request;
// what each failed start-up leaves behind, and that shut-down and a new start-up work after it.
#include <gtest/gtest.h>

#include "host.h"
#include "host_test_util.h"

namespace {

struct StartupFault {
    const char *name;
    Fault fault;
    const char *message;
    bool window;  // the window exists after the failure
    bool logo;    // the logo was shown before the failure
};

const StartupFault kStartupFaults[] = {
    {"SdlInit", Fault::kSdlInit, "Unable to initialize SDL.\n", false, false},
    {"VideoInfo", Fault::kVideoInfo, "Unable to read your video settings.\n", false, false},
    {"Window", Fault::kWindow, "Failed to open plugin window.\n", false, false},
    {"LogoDecode", Fault::kLogoDecode, "Couldn't load logo picture.\n", true, false},
    {"LogoConvert", Fault::kLogoConvert, "Couldn't load logo picture.\n", true, false},
    {"History", Fault::kAlloc, "Out of memory. Disabling Vendrake Pairglass.\n", true, true},
    {"Mutex", Fault::kMutex, "Unable to create mutex.\n", true, true},
    {"Thread", Fault::kThread, "Unable to create worker thread.\n", true, true},
};

void PrintTo(const StartupFault &c, std::ostream *os)
{
    *os << c.name;
}

class StartupFaults : public ::testing::TestWithParam<StartupFault> {};

// The player answers the request with shut-down; a second shut-down and a new start-up follow.
TEST_P(StartupFaults, OneLineThenOneDisableRequestThenCleanRestart)
{
    const StartupFault &c = GetParam();
    Host host;
    ArmFault(c.fault);
    const std::string line = host.Init();
    EXPECT_FALSE(FaultPending());
    EXPECT_EQ(line, ErrorLine(c.message));
    ASSERT_EQ(host.disables(), 1);
    // The whole line was on stderr before the request came.
    EXPECT_EQ(host.disable_stderr_sizes().at(0), static_cast<long>(line.size()));
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(LogoSurfacesAlive(), 0);

    host.Cleanup();  // a second shut-down finds every handle empty

    const int presents = Presents().total;
    EXPECT_EQ(host.Init(), "");
    EXPECT_EQ(host.disables(), 1);
    ASSERT_TRUE(WaitForPresents(presents + 1, 2000));
    EXPECT_TRUE(SamePixels(LastPresent(), ExpectedLogoScreen(VPGLS_LOGO_FILE)));
}

// The request is only recorded: what start-up acquired stays until shut-down, and the play
// callbacks keep working on whatever exists.
TEST_P(StartupFaults, LeavesWhatItAcquiredForShutDown)
{
    const StartupFault &c = GetParam();
    Host host;
    host.set_answer_disable(false);
    const PresentLog before = Presents();
    const int presents_before = before.total;
    ArmFault(c.fault);
    EXPECT_EQ(host.Init(), ErrorLine(c.message));
    EXPECT_EQ(host.disables(), 1);
    EXPECT_EQ(Window() != nullptr, c.window);
    EXPECT_EQ(LogoSurfacesAlive(), c.logo ? 1 : 0);  // a failed conversion freed the decode
    EXPECT_EQ(Presents().total, presents_before + (c.logo ? 1 : 0));
    if (c.logo) {
        EXPECT_TRUE(SamePixels(LastPresent(), ExpectedLogoScreen(VPGLS_LOGO_FILE)));
    }

    // No worker exists: blocks are ignored, and start and stop draw only what they can.
    host.Pcm(1000, 2000);
    host.Start();
    EXPECT_EQ(Presents().total, presents_before + (c.logo ? 1 : 0) + (c.window ? 1 : 0));
    host.Stop();
    EXPECT_EQ(Presents().total, presents_before + (c.logo ? 2 : 0) + (c.window ? 1 : 0));
    EXPECT_EQ(Presents().from_other, before.from_other);

    host.Cleanup();
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(LogoSurfacesAlive(), 0);
    EXPECT_EQ(host.disables(), 1);
}

std::string FaultName(const ::testing::TestParamInfo<StartupFault> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(EveryStep, StartupFaults, ::testing::ValuesIn(kStartupFaults), FaultName);

constexpr char kEntryMessage[] = "Trouble with allocating memory for linked list entry.\n";

// The player answers the worker's request on the worker thread: playback stop, then shut-down.
// Neither may wait for the worker, and a start-up afterwards must work.
TEST(WorkerFault, AnsweredOnTheWorkerThreadThenRestart)
{
    Host host;
    ASSERT_EQ(host.Init(), "");
    host.Start();
    {
        StderrCapture capture;
        ArmFault(Fault::kAlloc);
        host.Pcm(1000, 2000);
        // The answer runs shut-down on the worker, which then ends.
        ASSERT_TRUE(WaitUntil([&] { return host.answered() == 1; }));
        EXPECT_EQ(Window(), nullptr);
        const std::string text = capture.Take();
        EXPECT_EQ(text, ErrorLine(kEntryMessage));
        EXPECT_EQ(host.disable_stderr_sizes().at(0), static_cast<long>(text.size()));
    }
    EXPECT_FALSE(FaultPending());

    EXPECT_EQ(host.Init(), "");
    host.Start();
    EXPECT_TRUE(FrameFollows(host, 30000, 30000));
    host.Stop();
    EXPECT_EQ(host.disables(), 1);
}

// Unanswered, the worker's failure ends only the worker; the callbacks keep working and
// shut-down does not wait for a thread that has already ended.
TEST(WorkerFault, UnansweredEndsOnlyTheWorker)
{
    Host host;
    host.set_answer_disable(false);
    ASSERT_EQ(host.Init(), "");
    host.Start();
    {
        StderrCapture capture;
        ArmFault(Fault::kAlloc);
        host.Pcm(1000, 2000);
        ASSERT_TRUE(WaitUntil([&] { return host.disables() == 1; }));
        EXPECT_EQ(capture.Take(), ErrorLine(kEntryMessage));
    }
    const PresentLog before = Presents();
    host.Pcm(3000, 4000);
    host.Stop();   // the logo
    host.Start();  // the empty grid
    host.Pcm(5000, 6000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const PresentLog after = Presents();
    EXPECT_EQ(after.total, before.total + 2);
    EXPECT_EQ(after.from_other, before.from_other);
    host.Stop();
    host.Cleanup();
    EXPECT_EQ(host.disables(), 1);
}

// Without a disable_plugin slot the request is skipped; the line is still written.
TEST(DisableRequest, EmptySlotIsSkipped)
{
    Host host;
    host.vp()->disable_plugin = nullptr;
    ArmFault(Fault::kWindow);
    EXPECT_EQ(host.Init(), ErrorLine("Failed to open plugin window.\n"));
    host.Cleanup();
    EXPECT_EQ(host.disables(), 0);
}

}  // namespace
