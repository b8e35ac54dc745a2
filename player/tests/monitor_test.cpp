// SPDX-License-Identifier: GPL-2.0-or-later
// --monitor against a private PulseAudio with null sinks (its own runtime and home folders, as
// the real player's tests start one): a known signal played into the default sink is what the
// plug-in is handed, in 512-frame blocks; a source named, at its own rate; no server and no
// such source each get one line.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "harness.h"
#include "test_signal.h"
#include "vis_plugin.h"

namespace {

// Runs the player with the recorder plug-in against a pulseaudio child process and compares what
// it recorded and printed with what was expected. The server, the player and paplay share the
// runtime and home folders under dir_, which is how they find each other and stay apart from the
// user's own sound server. SetUp has to see the server's socket before a test starts a client, and
// TearDown waits for the server's end before dir_ is destroyed. The last test uses no fixture,
// because it needs a runtime folder without a server.
class SoundServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        mkdir((dir_ / "run").c_str(), 0700);
        mkdir((dir_ / "home").c_str(), 0700);
        pid_ = fork();
        if (pid_ == 0) {
            setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
            setenv("HOME", (dir_ / "home").c_str(), 1);
            unsetenv("PULSE_SERVER");
            const std::string log = dir_ / "pulseaudio.log";
            freopen(log.c_str(), "w", stdout);
            // Opened for appending, since a second "w" would cut off what stdout had already
            // written to the same file.
            freopen(log.c_str(), "a", stderr);
            // With -n no default configuration is loaded, so the server has just these modules,
            // and nul serves as the default sink. Staying in the foreground keeps pid_ the
            // server's own process, and the idle time of -1 keeps it running while no client is
            // connected.
            execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                   "--use-pid-file=no", "-L", "module-null-sink sink_name=nul rate=44100", "-L",
                   "module-null-sink sink_name=other rate=48000", "-L",
                   "module-native-protocol-unix", static_cast<char *>(nullptr));
            // Reached when execlp fails; _exit ends the child without running the exit handlers
            // copied from the test process.
            _exit(127);
        }
        ASSERT_GT(pid_, 0);
        ASSERT_TRUE(WaitFor(
            [&] {
                struct stat st {};
                return stat((dir_ / "run/pulse/native").c_str(), &st) == 0 ||
                       waitpid(pid_, nullptr, WNOHANG) == pid_;
            },
            30))
            << ReadFile(dir_ / "pulseaudio.log");
        // The wait also ends when the child has exited, so that a failed start need not use up the
        // 30 seconds; the socket tells the two outcomes apart.
        struct stat st {};
        ASSERT_EQ(stat((dir_ / "run/pulse/native").c_str(), &st), 0)
            << "pulseaudio did not start: " << ReadFile(dir_ / "pulseaudio.log");
    }

    void TearDown() override
    {
        // Without a child pid_ is -1, and kill would then signal every process this user may
        // signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    std::vector<std::pair<std::string, std::string>> Env() const
    {
        return {{"XDG_RUNTIME_DIR", dir_ / "run"}, {"HOME", dir_ / "home"}};
    }

    // The player on --monitor with the recorder plug-in, which keeps every block it is handed.
    RunSpec Player(std::vector<std::string> monitor, const std::string &seconds) const
    {
        RunSpec spec;
        spec.args = {"--plugin", TestPlugin("recorder"), "--verbose", "--seconds", seconds};
        // The caller chooses the form of the option: bare for the default sink's monitor, followed
        // by a source name, or joined to it by an equals sign.
        spec.args.insert(spec.args.end(), monitor.begin(), monitor.end());
        spec.env = Env();
        spec.env.emplace_back("VPGLS_TEST_LOG", dir_ / "log");
        spec.env.emplace_back("VPGLS_TEST_PCM", dir_ / "pcm");
        // An inherited PULSE_SERVER would take precedence over the socket in the runtime folder
        // and lead the player to another server.
        spec.unset = {"PULSE_SERVER"};
        return spec;
    }

    TempDir dir_;
    pid_t pid_ = -1;
};

// The left and right channels of every block the plug-in was handed, one after the other.
void ReadHanded(const std::string &path, std::vector<short> *left, std::vector<short> *right)
{
    const std::string data = ReadFile(path);
    // The channels of a block lie one after the other, not interleaved: with 2 channels of 512
    // samples it is 2048 bytes, the first 1024 for the left. An incomplete block at the end is
    // ignored.
    const size_t block = sizeof(gint16) * kPcmChannels * kPcmSamples;
    for (size_t at = 0; at + block <= data.size(); at += block) {
        std::array<short, kPcmChannels * kPcmSamples> samples{};
        std::memcpy(samples.data(), data.data() + at, block);
        left->insert(left->end(), samples.begin(), samples.begin() + kPcmSamples);
        right->insert(right->end(), samples.begin() + kPcmSamples, samples.end());
    }
}

TEST_F(SoundServer, MonitorHandsThePluginWhatIsPlayedIntoTheDefaultSink)
{
    // One second at the sink's own rate, so no resampling alters the samples and they can be
    // compared exactly.
    constexpr long kFrames = 44100;
    const std::string signal = MakeAudio(dir_, "wav16", 2, 44100, kFrames, "signal.wav");
    RunSpec spec = Player({"--monitor"}, "4");
    const std::string out = dir_ / "out";
    const std::string err = dir_ / "err";
    // Not RunProgram, which returns after the program has ended: paplay has to run while the
    // player records.
    const pid_t player = Spawn(spec, out, err);
    // Played once the player records: the monitor is its first block.
    ASSERT_TRUE(
        WaitFor([&] { return ReadFile(dir_ / "log").find("render") != std::string::npos; }, 30))
        << ReadFile(err);
    RunSpec play;
    play.program = "/usr/bin/paplay";
    play.args = {signal};
    play.env = Env();
    play.unset = {"PULSE_SERVER"};
    const RunResult played = RunProgram(play);
    EXPECT_EQ(played.exit_code, 0) << played.err;
    const RunResult r = Collect(player, out, err, 60);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("playing the sound server's source nul.monitor"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("at 44100 Hz"), std::string::npos) << r.err;

    std::vector<short> left, right;
    ReadHanded(dir_ / "pcm", &left, &right);
    // The signal from where the monitor caught it (a server that wakes a sink may miss its
    // first milliseconds) to its end: every sample as written, on its own channel.
    size_t at = 0;
    // Blocks recorded before paplay started hold silence.
    while (at < left.size() && left[at] == 0 && right[at] == 0)
        ++at;
    ASSERT_LT(at, left.size()) << "only silence came";
    long first = -1;
    for (long f = 0; f < kFrames && first < 0; ++f)
        if (TestSample(f, 0) == left[at] && TestSample(f, 1) == right[at])
            first = f;
    ASSERT_GE(first, 0) << "the first sound is not the signal's";
    EXPECT_LT(first, kFrames / 10) << "more than a tenth of the signal was missed";
    long compared = 0, mismatches = 0;
    // Recorded index at belongs to signal frame first: if they are 1000 and 30, index 1001 is
    // compared with frame 31.
    for (long f = first; f < kFrames && at + static_cast<size_t>(f - first) < left.size(); ++f) {
        const size_t i = at + static_cast<size_t>(f - first);
        ++compared;
        mismatches += left[i] != TestSample(f, 0) || right[i] != TestSample(f, 1);
    }
    std::printf("signal caught from frame %ld: %ld frames compared, %ld differ\n", first, compared,
                mismatches);
    // A recording that stops before the signal does would show no mismatches, so the count must
    // reach the signal's end.
    EXPECT_EQ(compared, kFrames - first);
    EXPECT_EQ(mismatches, 0);
}

TEST_F(SoundServer, MonitorOfANamedSourceTakesItsRate)
{
    const RunResult r = RunProgram(Player({"--monitor", "other.monitor"}, "3"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("playing the sound server's source other.monitor (Monitor of Null "
                         "Output) at 48000 Hz"),
              std::string::npos)
        << r.err;
    // Nothing is played into this sink, so the test asks for blocks, not for their content.
    EXPECT_GT(ReadFile(dir_ / "pcm").size(), 0u);
}

TEST_F(SoundServer, NoSuchSourceIsOneLine)
{
    const RunResult r = RunProgram(Player({"--monitor=nosuch"}, "0.5"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "vpgls-play: --monitor: the sound server has no source \"nosuch\" (pactl "
                     "list short sources lists those it has)\n");
    // The recorder logs its init call, so an empty log shows that the player gave up before
    // calling it.
    EXPECT_EQ(ReadFile(dir_ / "log"), "");
}

TEST(Monitor, NoSoundServerIsOneLine)
{
    TempDir dir;
    mkdir((dir / "run").c_str(), 0700);
    RunSpec spec;
    spec.args = {"--plugin", TestPlugin("recorder"), "--monitor", "--seconds", "0.5"};
    spec.env = {
        {"XDG_RUNTIME_DIR", dir / "run"}, {"HOME", dir.path()}, {"VPGLS_TEST_LOG", dir / "log"}};
    spec.unset = {"PULSE_SERVER"};
    const RunResult r = RunProgram(spec);
    EXPECT_EQ(r.exit_code, 1);
    // Just the beginning is compared, which leaves the wording of the reason after it open.
    EXPECT_EQ(r.err.rfind("vpgls-play: --monitor: no sound server answers (PulseAudio, or "
                          "PipeWire's PulseAudio server): ",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(ReadFile(dir / "log"), "");
}

}  // namespace
