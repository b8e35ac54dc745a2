// SPDX-License-Identifier: GPL-2.0-or-later
// Every disable request belongs to the run that made it, in a GTK host: one that the worker
// makes while shut-down waits for it is withdrawn with its run; one that outlives its run (the
// shut-down could not join the worker, as on the worker's own thread) neither answers nor
// blocks the next run's own request.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "host.h"
#include "host_test_util.h"
#include "main_loop_util.h"

namespace {

// Standard error as a full pipe: the next error line blocks in its write until Release, which
// reads the pipe up to that line's newline and gives fd 2 back.
class StderrHold {
public:
    StderrHold()
    {
        saved_ = dup(2);
        if (pipe(fds_) != 0)
            return;
        fcntl(fds_[1], F_SETFL, O_NONBLOCK);
        const char filler[256] = {};  // no newline in it
        while (write(fds_[1], filler, sizeof filler) > 0) {
        }
        fcntl(fds_[1], F_SETFL, 0);
        dup2(fds_[1], 2);
    }
    ~StderrHold() { Release(); }
    bool holding() const { return fds_[0] >= 0; }

    // What the blocked line said, once it has been written.
    std::string Release()
    {
        if (fds_[0] < 0)
            return line_;
        dup2(saved_, 2);
        close(fds_[1]);  // fd 2 was its only other writer, the blocked line writes through it
        char buffer[4096];
        ssize_t n;
        while (line_.find('\n') == std::string::npos &&
               (n = read(fds_[0], buffer, sizeof buffer)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] != '\0')
                    line_ += buffer[i];
            }
        }
        close(fds_[0]);
        close(saved_);
        fds_[0] = -1;
        return line_;
    }

private:
    int fds_[2] = {-1, -1};
    int saved_ = -1;
    std::string line_;
};

// The join of the worker: let the held line go, then join (as shut-down does), or leave the
// worker unjoined (a shut-down that cannot wait for it) for the test to join after it ended.
StderrHold *hold_at_join;
bool join_at_shut_down;
SDL_Thread *unjoined;
void (*real_join)(SDL_Thread *, int *);

void JoinAfterTheHeldLine(SDL_Thread *thread, int *status, void (*real)(SDL_Thread *, int *))
{
    if (!join_at_shut_down) {
        unjoined = thread;
        real_join = real;
        return;
    }
    hold_at_join->Release();
    real(thread, status);
}

struct RunCase {
    const char *name;
    bool joined;             // shut-down joins the worker
    bool main_loop_between;  // the main loop runs before the next start-up
};

const RunCase kRunCases[] = {
    {"Joined", true, false},
    {"NotJoined", false, false},
    {"NotJoinedAnsweredBeforeTheNextRun", false, true},
};

class RequestOfOneRun : public ::testing::TestWithParam<RunCase> {
protected:
    void TearDown() override
    {
        SetObservers(Observers());
        RunPending();
    }
    Host host_;
};

// The worker's entry allocation fails while playing, and its error line is held until shut-down
// has begun: its request comes while shut-down waits for the worker (or after shut-down, which
// did not wait). Then a start-up fails, and its own request must reach the player.
TEST_P(RequestOfOneRun, NeverAnswersOrBlocksAnother)
{
    const RunCase &c = GetParam();
    // Set before the worker exists, as the kit asks; only the shut-down below joins a worker.
    Observers observers;
    observers.join = JoinAfterTheHeldLine;
    SetObservers(observers);
    ASSERT_EQ(host_.Init(), "");
    host_.Start();
    StderrHold hold;
    ASSERT_TRUE(hold.holding());
    hold_at_join = &hold;
    join_at_shut_down = c.joined;
    ArmFault(Fault::kAlloc);
    host_.Pcm(1000, 2000);
    ASSERT_TRUE(WaitUntil([] { return !FaultPending(); })) << "the worker took no block";

    host_.Cleanup();
    if (c.joined) {
        EXPECT_FALSE(g_main_context_pending(nullptr)) << "the worker's request outlived its run";
    } else {
        EXPECT_EQ(hold.Release(), ErrorLine(kEntryMessage));
        ASSERT_TRUE(WaitForWorkerEnd());
        real_join(unjoined, nullptr);
    }
    SetObservers(Observers());
    EXPECT_EQ(hold.Release(), ErrorLine(kEntryMessage));
    if (c.main_loop_between) {
        RunPending();
        EXPECT_EQ(host_.disables(), 0) << "a request answered after its run's shut-down";
    }

    ArmFault(Fault::kWindow);
    EXPECT_EQ(host_.Init(), ErrorLine(FaultInfo(Fault::kWindow).message));
    EXPECT_TRUE(RunMainLoopUntil([&] { return host_.disables() >= 1; }))
        << "the failing start-up's request never reached the player";
    RunPending();
    EXPECT_EQ(host_.disables(), 1);
    EXPECT_EQ(host_.answered(), host_.disables());
}

// Named, in CTest too, by what the case is, not by its bytes.
void PrintTo(const RunCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string RunCaseName(const ::testing::TestParamInfo<RunCase> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(WorkerRequestAtShutDown, RequestOfOneRun, ::testing::ValuesIn(kRunCases),
                         RunCaseName);

}  // namespace
