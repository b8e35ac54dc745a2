// SPDX-License-Identifier: GPL-2.0-or-later
// A run of vpgls-play seen through the recorder plug-in: the calling order, the block count,
// the demo signal, the disable request, signals, keys in a terminal, and sound.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "harness.h"
#include "vis_plugin.h"

namespace {

// The log without the render lines' sample values: "render main 12 -7" becomes "render main".
std::vector<std::string> Events(const std::string &log_path)
{
    std::vector<std::string> events;
    for (const std::string &line : Lines(ReadFile(log_path))) {
        if (line.rfind("render ", 0) == 0)
            events.push_back(line.substr(0, line.find(' ', 7)));
        else
            events.push_back(line);
    }
    return events;
}

long Count(const std::vector<std::string> &events, const std::string &event)
{
    return std::count(events.begin(), events.end(), event);
}

// init, playback_start, N renders, playback_stop, cleanup, all on the player's main thread.
// With at_most, a run that --seconds ends: it ends on time, so a player that woke late on a busy
// machine and fell behind its blocks hands over fewer, but never more, and not half as many.
void ExpectPlayerOrder(const std::vector<std::string> &events, long renders, bool at_most = false)
{
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), "init main disable=set");
    EXPECT_EQ(events[1], "playback_start main");
    for (size_t i = 2; i + 2 < events.size(); ++i)
        EXPECT_EQ(events[i], "render main") << "at " << i;
    EXPECT_EQ(events[events.size() - 2], "playback_stop main");
    EXPECT_EQ(events.back(), "cleanup main");
    if (!at_most) {
        EXPECT_EQ(Count(events, "render main"), renders);
    } else {
        EXPECT_LE(Count(events, "render main"), renders);
        EXPECT_GT(Count(events, "render main"), renders / 2);
    }
}

TEST(Sequence, PlayerCallsInOrderOneBlockPerStepAndEndsOnSeconds)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        long renders;
        bool timed;  // ended by --seconds rather than by the end of the file
    };
    TempDir files;
    const std::string wav = MakeAudio(files, "wav16", 2, 8000, 8000, "one-second.wav");
    const std::string flac = MakeAudio(files, "flac16", 1, 16000, 32000, "two-seconds.flac");
    const Case cases[] = {
        {"demo 100/s for 0.5 s", {"--rate", "100", "--seconds", "0.5"}, 50, true},
        {"demo 200/s for 0.25 s", {"--rate", "200", "--seconds", "0.25"}, 50, true},
        {"whole 1 s file at 8 kHz", {wav}, 16, false},  // 15.6 blocks, the last padded
        {"2 s file cut to 0.5 s", {"--seconds", "0.5", flac}, 16, true},  // 0.5 * 16000 / 512
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RunSpec spec;
        spec.args = {"--plugin", TestPlugin("recorder"), "--no-audio"};
        spec.args.insert(spec.args.end(), c.args.begin(), c.args.end());
        spec.env = {{"VPGLS_TEST_LOG", dir / "log"}};
        const RunResult r = RunProgram(spec);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");  // not a terminal: no status line either
        ExpectPlayerOrder(Events(dir / "log"), c.renders, c.timed);
    }
}

TEST(Demo, FirstSamplesSweepBothSignsChannelsAndDominances)
{
    // 3 seconds of the demo at its own 86 blocks per second, handed over faster.
    TempDir dir;
    RunSpec spec;
    const long blocks = 258;
    spec.args = {"--plugin", TestPlugin("recorder"), "--no-audio", "--rate", "860", "--seconds",
                 "0.3"};
    spec.env = {{"VPGLS_TEST_LOG", dir / "log"}};
    const RunResult r = RunProgram(spec);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::set<std::string> quadrants;
    int x_min = 1000, x_max = -1, y_min = 1000, y_max = -1;
    long x_dominant = 0, y_dominant = 0, n = 0;
    for (const std::string &line : Lines(ReadFile(dir / "log"))) {
        int left = 0, right = 0;
        if (std::sscanf(line.c_str(), "render main %d %d", &left, &right) != 2)
            continue;
        ++n;
        quadrants.insert(std::string(left < 0 ? "L-" : "L+") + (right < 0 ? "R-" : "R+"));
        // The plug-in's reading: the 16-bit pattern / 325, right across and left up.
        const int x = static_cast<unsigned short>(right) / 325;
        const int y = static_cast<unsigned short>(left) / 325;
        x_min = std::min(x_min, x), x_max = std::max(x_max, x);
        y_min = std::min(y_min, y), y_max = std::max(y_max, y);
        (x >= y ? x_dominant : y_dominant)++;
    }
    EXPECT_EQ(n, blocks);
    EXPECT_EQ(quadrants.size(), 4u);
    EXPECT_LE(x_min, 5);
    EXPECT_LE(y_min, 5);
    EXPECT_GE(x_max, 195);
    EXPECT_GE(y_max, 195);
    EXPECT_GT(x_dominant, n / 5);
    EXPECT_GT(y_dominant, n / 5);
}

TEST(Disable, StartUpFailureEndsTheRunAfterThePluginsLine)
{
    TempDir dir;
    RunSpec spec;
    spec.args = {"--plugin", TestPlugin("initfail"), "--no-audio", "--seconds", "5"};
    spec.env = {{"VPGLS_TEST_LOG", dir / "log"}};
    const RunResult r = RunProgram(spec);
    EXPECT_EQ(r.exit_code, 3);
    const auto lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0], "Test Plugin 0.01: Unable to initialize SDL.");
    EXPECT_NE(lines[1].find("failed to start"), std::string::npos) << lines[1];
    // Answered inside init, on the same thread: no playback stop (nothing played), shut-down.
    const std::vector<std::string> expected = {"init main disable=set", "cleanup main",
                                               "init-returns main"};
    EXPECT_EQ(Events(dir / "log"), expected);
}

TEST(Disable, WorkerRequestIsAnsweredOnTheWorkerAndPlayGoesOnWithoutVisuals)
{
    TempDir dir;
    RunSpec spec;
    spec.args = {
        "--plugin", TestPlugin("workerdisable"), "--no-audio", "--rate", "200", "--seconds", "1"};
    spec.env = {{"VPGLS_TEST_LOG", dir / "log"}, {"VPGLS_TEST_DISABLE_AFTER", "20"}};
    const RunResult r = RunProgram(spec);
    EXPECT_EQ(r.exit_code, 0);
    const auto lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find("asked to be disabled"), std::string::npos);
    const auto events = Events(dir / "log");
    const auto request = std::find(events.begin(), events.end(), "request worker");
    ASSERT_NE(request, events.end());
    EXPECT_GE(std::count(events.begin(), request, "render main"), 20);
    // Synchronous, on the requesting thread: playback stop, then shut-down, then it returns.
    // Blocks handed over while the request waited for the player's current call may come
    // between; none after.
    std::vector<std::string> tail;
    for (auto it = request; it != events.end(); ++it)
        if (*it != "render main")
            tail.push_back(*it);
    const auto stop = std::find(request, events.end(), "playback_stop worker");
    EXPECT_EQ(std::count(stop, events.end(), "render main"), 0);
    const std::vector<std::string> expected = {"request worker", "playback_stop worker",
                                               "cleanup worker", "request-returned worker"};
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(std::count(events.begin(), request, "playback_stop main"), 0);
    EXPECT_EQ(Count(events, "cleanup main"), 0);  // shut down once only
}

// The player's thread answers a request of the plug-in's own from render_pcm (a close) and
// waits in its shut-down for the worker, which is asking to be disabled at the same moment:
// the worker's request is not answered a second time, and does not wait for the player's lock.
TEST(Disable, RequestFromRenderWhileTheWorkerAsksToo)
{
    TempDir dir;
    RunSpec spec;
    spec.args = {
        "--plugin", TestPlugin("workerdisable"), "--no-audio", "--rate", "200", "--seconds", "1"};
    spec.env = {{"VPGLS_TEST_LOG", dir / "log"},
                {"VPGLS_TEST_DISABLE_AFTER", "20"},
                {"VPGLS_TEST_RENDER_DISABLES", "1"}};
    spec.timeout_s = 20;
    const RunResult r = RunProgram(spec);
    ASSERT_FALSE(r.timed_out) << "the player hung: " << ReadFile(dir / "log");
    EXPECT_EQ(r.exit_code, 0);
    const auto lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find("asked to be disabled"), std::string::npos);
    std::vector<std::string> calls;  // all but the blocks, from the worker's request on
    const auto events = Events(dir / "log");
    for (auto it = std::find(events.begin(), events.end(), "request worker"); it != events.end();
         ++it)
        if (*it != "render main")
            calls.push_back(*it);
    // Answered once, on the player's thread; the worker's request returns unanswered.
    EXPECT_EQ(Count(calls, "request main"), 1);
    EXPECT_EQ(Count(calls, "request-returned worker"), 1);
    EXPECT_EQ(Count(calls, "request-returned main"), 1);
    EXPECT_EQ(Count(calls, "playback_stop main"), 1);
    EXPECT_EQ(Count(calls, "cleanup main"), 1);
    EXPECT_EQ(Count(calls, "playback_stop worker") + Count(calls, "cleanup worker"), 0);
}

TEST(Signals, QuitCleanlyWith130Or143)
{
    struct Case {
        int signo;
        int status;
    };
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}}) {
        SCOPED_TRACE(strsignal(c.signo));
        TempDir dir;
        RunSpec spec;
        spec.args = {"--plugin", TestPlugin("recorder"), "--no-audio", "--rate", "100"};
        spec.env = {{"VPGLS_TEST_LOG", dir / "log"}};
        const pid_t pid = Spawn(spec, dir / "out", dir / "err");
        ASSERT_TRUE(WaitFor([&] { return Count(Events(dir / "log"), "render main") >= 5; }, 60));
        kill(pid, c.signo);
        const RunResult r = Collect(pid, dir / "out", dir / "err", 60);
        EXPECT_EQ(r.exit_code, c.status);
        EXPECT_EQ(r.err, "");
        const auto events = Events(dir / "log");
        ExpectPlayerOrder(events, Count(events, "render main"));
    }
}

// A pty: the player sees a terminal on stdin and stderr.
class PtyPlayer {
public:
    explicit PtyPlayer(const std::vector<std::string> &args, const std::string &log)
    {
        std::vector<std::string> all = {VPGLS_PLAY};
        all.insert(all.end(), args.begin(), args.end());
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("VPGLS_TEST_LOG", log.c_str(), 1);
            std::vector<char *> argv;
            for (auto &s : all)
                argv.push_back(&s[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(126);
        }
        fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~PtyPlayer()
    {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
    }
    void Send(char c) { ASSERT_EQ(write(master_, &c, 1), 1); }
    // Reads the terminal until `text` shows after what was seen so far.
    bool WaitForText(const std::string &text)
    {
        const size_t from = seen_.size();
        return WaitFor(
            [&] {
                char buffer[4096];
                ssize_t n;
                while ((n = read(master_, buffer, sizeof buffer)) > 0)
                    seen_.append(buffer, static_cast<size_t>(n));
                return seen_.find(text, from) != std::string::npos;
            },
            60);
    }
    int Wait()
    {
        int status = 0;
        WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 60);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string &seen() const { return seen_; }
    // How often the player's main thread has gone to sleep: once in each pass of its loop, when
    // it waits for a key or for the next block.
    long Sleeps() const
    {
        const std::string task = "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_);
        const std::string status = ReadFile(task + "/status");
        const std::string field = "voluntary_ctxt_switches:";
        const size_t at = status.find(field);
        return at == std::string::npos ? -1 : std::atol(status.c_str() + at + field.size());
    }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::string seen_;
};

TEST(Keys, PauseStopStartAndQuitInATerminal)
{
    TempDir dir;
    const std::string log = dir / "log";
    PtyPlayer player({"--plugin", TestPlugin("recorder"), "--no-audio", "--rate", "50"}, log);
    auto renders = [&] { return Count(Events(log), "render main"); };
    ASSERT_TRUE(player.WaitForText("[playing]"));
    ASSERT_TRUE(WaitFor([&] { return renders() >= 5; }, 60));

    player.Send(' ');
    ASSERT_TRUE(player.WaitForText("[paused]"));
    const long paused_at = renders();
    // Paused, it looks at least every 50 ms, where blocks are due every 20 ms: three sleeps on,
    // it has looked twice at least with blocks due.
    const long sleeps = player.Sleeps();
    ASSERT_GE(sleeps, 0);
    ASSERT_TRUE(WaitFor([&] { return player.Sleeps() >= sleeps + 3; }, 60));
    EXPECT_EQ(renders(), paused_at);  // no PCM while paused, however long
    player.Send(' ');
    ASSERT_TRUE(player.WaitForText("[playing]"));
    ASSERT_TRUE(WaitFor([&] { return renders() > paused_at; }, 60));

    player.Send('s');
    ASSERT_TRUE(player.WaitForText("[stopped]"));
    ASSERT_TRUE(WaitFor([&] { return Count(Events(log), "playback_stop main") == 1; }, 60));
    const long stopped_at = renders();
    player.Send('s');
    ASSERT_TRUE(player.WaitForText("[playing]"));
    ASSERT_TRUE(WaitFor([&] { return renders() > stopped_at; }, 60));
    player.Send('q');
    EXPECT_EQ(player.Wait(), 0);

    const auto events = Events(log);
    EXPECT_EQ(Count(events, "playback_start main"), 2);
    EXPECT_EQ(Count(events, "playback_stop main"), 2);
    EXPECT_EQ(events.back(), "cleanup main");
    // The status line is rewritten in place: elapsed time and, for the endless demo, no total.
    EXPECT_NE(player.seen().find("\r"), std::string::npos);
    EXPECT_NE(player.seen().find("0:00 / --:--"), std::string::npos);
}

TEST(Audio, NoSoundDeviceMeansOneWarningAndASilentRun)
{
    TempDir dir;
    // libao's ALSA driver without any ALSA configuration finds no device on any machine.
    std::ofstream(dir / ".libao") << "default_driver=alsa\n";
    std::ofstream(dir / "asound.conf") << "\n";
    RunSpec spec;
    spec.args = {"--plugin", TestPlugin("recorder"), "--seconds", "0.5"};
    spec.env = {{"VPGLS_TEST_LOG", dir / "log"},
                {"HOME", dir.path()},
                {"ALSA_CONFIG_PATH", dir / "asound.conf"}};
    const RunResult r = RunProgram(spec);
    EXPECT_EQ(r.exit_code, 0);
    const auto lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find("no sound device"), std::string::npos);
    EXPECT_NE(lines[0].find("playing silent"), std::string::npos);
    ExpectPlayerOrder(Events(dir / "log"), 44, true);  // the demo's blocks that begin within 0.5 s
}

}  // namespace
