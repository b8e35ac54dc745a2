// SPDX-License-Identifier: GPL-2.0-or-later
// Every failure of the plug-in: its error line, exact to the byte, then one disable request;
// what each failed start-up leaves behind, and that shut-down and a new start-up work after it.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "host.h"
#include "host_test_util.h"

namespace {

// A step of the host kit's start-up fault table, with the test's own name for it.
struct StepCase {
    const StartupFault *step;
    std::string name;  // "logo-decode" as LogoDecode
    bool window;       // the window exists after the failure
};

std::vector<StepCase> StepCases()
{
    std::vector<StepCase> cases;
    for (const StartupFault &f : kStartupFaults) {
        StepCase c{&f, "", false};
        bool upper = true;
        for (const char *p = f.name; *p != '\0'; ++p) {
            if (*p == '-') {
                upper = true;
                continue;
            }
            c.name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
            upper = false;
        }
        // The window is opened by the third step and stays open through the later ones.
        c.window =
            f.fault != Fault::kSdlInit && f.fault != Fault::kVideoInfo && f.fault != Fault::kWindow;
        cases.push_back(c);
    }
    return cases;
}

void PrintTo(const StepCase &c, std::ostream *os)
{
    *os << c.name;
}

class StartupFaults : public ::testing::TestWithParam<StepCase> {};

// The player answers the request with shut-down; a second shut-down and a new start-up follow.
TEST_P(StartupFaults, OneLineThenOneDisableRequestThenCleanRestart)
{
    const StepCase &c = GetParam();
    Host host;
    ArmFault(c.step->fault);
    const std::string line = host.Init();
    EXPECT_FALSE(FaultPending());
    EXPECT_EQ(line, ErrorLine(c.step->message));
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
    const StepCase &c = GetParam();
    const bool logo = c.step->logo_shown;  // the logo was shown before the failure
    Host host;
    host.set_answer_disable(false);
    const PresentLog before = Presents();
    const int presents_before = before.total;
    ArmFault(c.step->fault);
    EXPECT_EQ(host.Init(), ErrorLine(c.step->message));
    EXPECT_EQ(host.disables(), 1);
    EXPECT_EQ(Window() != nullptr, c.window);
    EXPECT_EQ(LogoSurfacesAlive(), logo ? 1 : 0);  // a failed conversion freed the decode
    EXPECT_EQ(Presents().total, presents_before + (logo ? 1 : 0));
    if (logo) {
        EXPECT_TRUE(SamePixels(LastPresent(), ExpectedLogoScreen(VPGLS_LOGO_FILE)));
    }

    // No worker exists: blocks are ignored, and start and stop draw only what they can.
    host.Pcm(1000, 2000);
    host.Start();
    EXPECT_EQ(Presents().total, presents_before + (logo ? 1 : 0) + (c.window ? 1 : 0));
    host.Stop();
    EXPECT_EQ(Presents().total, presents_before + (logo ? 2 : 0) + (c.window ? 1 : 0));
    EXPECT_EQ(Presents().from_other, before.from_other);

    host.Cleanup();
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(LogoSurfacesAlive(), 0);
    EXPECT_EQ(host.disables(), 1);
}

std::string FaultName(const ::testing::TestParamInfo<StepCase> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(EveryStep, StartupFaults, ::testing::ValuesIn(StepCases()), FaultName);

// Playing, the worker's allocation for the next block fails; waits for done (the request or
// its answer) and takes what the plug-in wrote meanwhile.
struct WorkerFailure {
    std::string init;  // what the start-up before wrote
    bool done = false;
    std::string text;
};

WorkerFailure FailWorker(Host &host, const std::function<bool()> &done)
{
    WorkerFailure out;
    out.init = host.Init();
    if (!out.init.empty())
        return out;
    host.Start();
    StderrCapture capture;
    ArmFault(Fault::kAlloc);
    host.Pcm(1000, 2000);
    out.done = WaitUntil(done);
    out.text = capture.Take();
    return out;
}

// The player answers the worker's request on the worker thread: playback stop, then shut-down.
// Neither may wait for the worker, and a start-up afterwards must work.
TEST(WorkerFault, AnsweredOnTheWorkerThreadThenRestart)
{
    Host host;
    // The answer runs shut-down on the worker, which then ends.
    const WorkerFailure f = FailWorker(host, [&] { return host.answered() == 1; });
    ASSERT_EQ(f.init, "");
    ASSERT_TRUE(f.done);
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(f.text, ErrorLine(kEntryMessage));
    EXPECT_EQ(host.disable_stderr_sizes().at(0), static_cast<long>(f.text.size()));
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
    const WorkerFailure f = FailWorker(host, [&] { return host.disables() == 1; });
    ASSERT_EQ(f.init, "");
    ASSERT_TRUE(f.done);
    EXPECT_EQ(f.text, ErrorLine(kEntryMessage));
    ASSERT_TRUE(WaitForWorkerEnd()) << "the worker went on after its failure";
    const PluginCalls calls = Calls();
    const PresentLog before = Presents();
    host.Pcm(3000, 4000);
    host.Stop();   // the logo
    host.Start();  // the empty grid
    host.Pcm(5000, 6000);
    const PresentLog after = Presents();
    EXPECT_EQ(after.total, before.total + 2);
    EXPECT_EQ(after.from_other, before.from_other);
    EXPECT_EQ(Calls().threads_created, calls.threads_created) << "another worker started";
    host.Stop();
    host.Cleanup();
    EXPECT_EQ(host.disables(), 1);
}

// The error line's form, written out in full: the caption, a blank, the version, a colon and a
// blank, then the message with its own newline, and nothing after it.
TEST(ErrorLine, CaptionVersionAndTheMessageWithItsNewline)
{
    Host host;
    host.set_answer_disable(false);
    ArmFault(Fault::kMutex);
    EXPECT_EQ(host.Init(), "Vendrake Pairglass - vpgls 0.01: Unable to create mutex.\n");
    EXPECT_EQ(host.disables(), 1);
}

// Without a disable_plugin slot the request is skipped; the line is still written.
TEST(DisableRequest, EmptySlotIsSkipped)
{
    Host host;
    host.vp()->disable_plugin = nullptr;
    ArmFault(Fault::kWindow);
    EXPECT_EQ(host.Init(), ErrorLine(FaultInfo(Fault::kWindow).message));
    host.Cleanup();
    EXPECT_EQ(host.disables(), 0);
}

}  // namespace
