// SPDX-License-Identifier: GPL-2.0-or-later
// vpgls-play as a hostile user meets it: one table of invocations run as real processes with a
// pty for stdin and stdout (the terminal the player puts in raw mode) and stderr in a file, each
// checked for its exit status, its one stderr line, the time it took and the terminal settings
// it left. Then the status line's rate and --seconds on the player's own clock.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "harness.h"

namespace {

// Sanitizer builds run every process several times slower; the time bounds stretch with them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kTimeScale = 4.0;
#else
constexpr double kTimeScale = 1.0;
#endif
// The AddressSanitizer build has UndefinedBehaviorSanitizer too.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUbsan = true;
#else
constexpr bool kUbsan = false;
#endif

// A sanitizer's runtime reserves terabytes of address space: no address-space limit there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = false;
#endif

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

long CountLines(const std::string &path, const std::string &prefix)
{
    long n = 0;
    for (const std::string &line : Lines(ReadFile(path)))
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// What is done to the running player once it is ready.
enum class Act {
    kNone,           // nothing: it ends by itself
    kCtrlC,          // ^C typed on the terminal
    kCtrlCTwice,     // ^C, 100 ms, ^C (timed from the second)
    kSpaceCtrlC,     // space (pause), then ^C
    kCtrlBackslash,  // ^\ typed on the terminal
    kKill,           // kill(pid, signo)
    kStopCont,       // SIGSTOP, once stopped 1 s, SIGCONT
};

struct Outcome {
    int exit_code = -1;
    int term_signal = 0;
    std::string err;
    double seconds = 0;       // from the act (or the start, without one) to the end
    double first_err_s = -1;  // when stderr first had something, from the start
    double total_s = 0;
    bool raw_before_act = false;  // echo was off when the act came
    termios before{};
    termios after{};
    std::string log;        // the test plug-in's log
    std::string terminal;   // what the pty showed
    long long cont_ns = 0;  // kStopCont: when SIGCONT was sent (CLOCK_MONOTONIC)
};

// When the case acts: once the plug-in's log has count lines starting with prefix; without a
// prefix, kSettleMs after the start.
struct Ready {
    const char *prefix = nullptr;
    long count = 0;
};

// One row of the table; what a row leaves out is the plain case: no environment, no act, exit
// status 0, nothing on stderr.
struct Case {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env = {};
    std::vector<std::string> unset = {};
    std::string cwd = "";
    std::string stdout_path = "";  // empty: the pty
    std::string stdin_path = "";   // empty: the pty; a FIFO's path: a pipe on standard input
    bool stderr_on_pty = false;
    std::vector<int> closed = {};  // standard descriptors closed in the child, as by <&- or >&-
    long file_size_limit = -1;
    std::vector<std::pair<int, long>> limits = {};  // setrlimit in the child
    // UBSan's vptr check probes memory through a pipe of its own: with no descriptor left it
    // reports every virtual call, a failure of the runtime and not of the player.
    bool not_under_ubsan = false;
    bool not_under_sanitizer = false;  // an address-space limit
    std::function<void()> before_start = nullptr;
    Ready ready = {};
    Act act = Act::kNone;
    int signo = 0;  // kKill's
    int exit_code = 0;
    int term_signal = 0;         // ended by this signal (and not by exit)
    const char *line = nullptr;  // a part of the one stderr line; nullptr: stderr stays empty
    double max_s = 0;            // the longest it may take from the act (or the start)
    std::function<void(const Outcome &)> check = nullptr;
};

// An end that waits for nothing, from the act: the player's and SDL's shut-down and the
// process's exit, which a loaded two-core machine stretches to several hundred milliseconds.
// A player that waits for its watchdog instead says so on stderr; one that hangs runs into the
// 30 s limit.
constexpr double kPromptS = 2.0;
// The watchdog gives up on a hung plug-in 500 ms after the signal, then the end is prompt.
constexpr double kAfterWatchdogS = 0.5 + kPromptS;

constexpr int kSettleMs = 300;

bool SameSettings(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
           a.c_cc[VTIME] == b.c_cc[VTIME] && a.c_cc[VINTR] == b.c_cc[VINTR];
}

// The state letter of /proc/PID/stat: 'T' once stopped.
char ProcessState(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

// Runs one case: the player's stdin and stdout are a new pty, its controlling terminal, so
// that ^C and ^\ typed there are the real keys.
Outcome RunCase(const Case &c, const std::string &log)
{
    Outcome o;
    TempDir scratch;
    const std::string err_path = scratch / "err";
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return o;
    }
    tcgetattr(slave, &o.before);
    RunSpec spec;
    spec.args = c.args;
    spec.env = c.env;
    spec.env.emplace_back("VPGLS_TEST_LOG", log);
    spec.unset = c.unset;
    spec.cwd = c.cwd;
    spec.file_size_limit = c.file_size_limit;
    spec.limits = c.limits;
    if (c.before_start)
        c.before_start();
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(c.stdin_path.empty() ? slave : open(c.stdin_path.c_str(), O_RDONLY), 0);
        const int out = c.stdout_path.empty() ? slave : open(c.stdout_path.c_str(), O_WRONLY);
        dup2(out, 1);
        const int err =
            c.stderr_on_pty ? slave : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        close(master);
        for (const int fd : c.closed)
            close(fd);
        ExecChild(spec);
    }
    fcntl(master, F_SETFL, O_NONBLOCK);
    int status = 0;
    bool reaped = false;
    // Drains the terminal, notes when stderr first got something, reaps when it ends.
    auto step = [&] {
        char buffer[4096];
        ssize_t n;
        while ((n = read(master, buffer, sizeof buffer)) > 0)
            o.terminal.append(buffer, static_cast<size_t>(n));
        if (o.first_err_s < 0 && !ReadFile(err_path).empty())
            o.first_err_s = SecondsSince(start);
        if (!reaped && waitpid(pid, &status, WNOHANG) == pid)
            reaped = true;
        return reaped;
    };
    auto pause_ms = [&](int ms) {
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until && !step())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    auto type = [&](char key) { EXPECT_EQ(write(master, &key, 1), 1); };
    Clock::time_point acted = start;
    // A key, a pause, then ^C, timed from the ^C.
    auto then_ctrl_c = [&](char first, int ms) {
        type(first);
        pause_ms(ms);
        acted = Clock::now();
        type('\003');
    };

    if (c.ready.prefix != nullptr) {
        EXPECT_TRUE(
            WaitFor([&] { return step() || CountLines(log, c.ready.prefix) >= c.ready.count; }, 30))
            << "never ready";
        termios now{};
        tcgetattr(slave, &now);
        o.raw_before_act = (now.c_lflag & ECHO) == 0;
    }
    if (c.act != Act::kNone) {
        if (c.ready.prefix == nullptr)
            pause_ms(kSettleMs);
        acted = Clock::now();
        switch (c.act) {
        case Act::kCtrlC: type('\003'); break;
        case Act::kCtrlCTwice:
            // Two presses, as a user makes them (two at once would be one pending signal).
            then_ctrl_c('\003', 100);
            break;
        case Act::kSpaceCtrlC: then_ctrl_c(' ', 200); break;
        case Act::kCtrlBackslash: type('\034'); break;
        case Act::kKill: kill(pid, c.signo); break;
        case Act::kStopCont: {
            kill(pid, SIGSTOP);
            EXPECT_TRUE(WaitFor([&] { return ProcessState(pid) == 'T'; }, 30)) << "not stopped";
            std::this_thread::sleep_for(std::chrono::seconds(1));  // the stopped time
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            o.cont_ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
            kill(pid, SIGCONT);
            break;
        }
        case Act::kNone: break;
        }
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (!step() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    o.seconds = SecondsSince(acted);
    o.total_s = SecondsSince(start);
    if (!reaped) {
        ADD_FAILURE() << "still running after 30 s";
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    if (WIFEXITED(status))
        o.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        o.term_signal = WTERMSIG(status);
    tcgetattr(slave, &o.after);
    close(master);
    close(slave);
    o.err = ReadFile(err_path);
    o.log = ReadFile(log);
    return o;
}

// An ELF header for AArch64, 64-bit little-endian: the player must name the architecture.
void WriteForeignElf(const std::string &path)
{
    unsigned char header[64] = {0x7f, 'E', 'L', 'F', 2, 1, 1};
    header[16] = 3;    // ET_DYN
    header[18] = 183;  // EM_AARCH64
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char *>(header), sizeof header);
}

// A canonical 44-byte WAV header of 16-bit stereo that announces data_bytes of data.
std::string WavHeader(unsigned rate, unsigned data_bytes)
{
    std::string wav = "RIFF";
    auto u32 = [&](unsigned v) {
        for (int i = 0; i < 4; ++i)
            wav += static_cast<char>(v >> (8 * i) & 0xff);
    };
    auto u16 = [&](unsigned v) {
        wav += static_cast<char>(v & 0xff);
        wav += static_cast<char>(v >> 8 & 0xff);
    };
    u32(36 + data_bytes);
    wav += "WAVEfmt ";
    u32(16);
    u16(1);         // PCM
    u16(2);         // channels
    u32(rate);      // sample rate
    u32(rate * 4);  // byte rate
    u16(4);         // block align
    u16(16);        // bits
    wav += "data";
    u32(data_bytes);
    return wav;
}

// A sample rate of 0, and a little data.
void WriteZeroRateWav(const std::string &path)
{
    std::ofstream(path, std::ios::binary) << WavHeader(0, 400) << std::string(400, '\0');
}

// A WAV as a writer that cannot seek back leaves it in a pipe (ffmpeg's "-f wav -"): the RIFF
// and data sizes all ones, the data as long as the stream.
std::string OpenEndedWav(unsigned rate, long frames)
{
    std::string wav = WavHeader(rate, 0xffffffffu);
    for (int i = 4; i < 8; ++i)
        wav[static_cast<size_t>(i)] = '\xff';
    for (long f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c) {
            const short v = static_cast<short>((f * 37 + c * 1000) % 20000 - 10000);
            wav += static_cast<char>(v & 0xff);
            wav += static_cast<char>(v >> 8 & 0xff);
        }
    return wav;
}

// A file in a format of libsndfile's that the generator does not write (GSM 6.10 WAV, XI),
// mono at 8 kHz; the frames it decodes to, as libsndfile reads it back, in *frames.
std::string WriteSndfile(const std::string &path, int format, long length, long *frames)
{
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = 8000;
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr)
        return path;
    std::vector<short> samples(static_cast<size_t>(length));
    for (long i = 0; i < length; ++i)
        samples[static_cast<size_t>(i)] = static_cast<short>((i * 113) % 30000 - 15000);
    sf_writef_short(file, samples.data(), length);
    sf_close(file);
    SF_INFO back{};
    SNDFILE *read = sf_open(path.c_str(), SFM_READ, &back);
    *frames = read != nullptr ? back.frames : -1;
    if (read != nullptr)
        sf_close(read);
    return path;
}

// The FIFO opened for writing once a reader has it open (a blocking descriptor); -1 after
// 30 s without a reader.
int OpenForWriting(const std::string &fifo)
{
    int fd = -1;
    WaitFor(
        [&] {
            fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return fd >= 0;
        },
        30);
    if (fd >= 0)
        fcntl(fd, F_SETFL, 0);
    return fd;
}

// Writes bytes into a FIFO once a reader has it open, from a thread of its own; gives up
// after 30 s without a reader. A reader that goes early just gets less.
void FeedFifo(std::vector<std::thread> *feeders, const std::string &fifo, std::string bytes)
{
    feeders->emplace_back([fifo, bytes] {
        const int fd = OpenForWriting(fifo);
        if (fd < 0)
            return;
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        close(fd);
    });
}

// Writes head, then zeros up to `bytes` in all, into a FIFO once a reader has it open; a
// reader that goes early ends it (EPIPE).
void FeedFifoZeros(std::vector<std::thread> *feeders, const std::string &fifo, std::string head,
                   long long bytes)
{
    feeders->emplace_back([fifo, head, bytes] {
        const int fd = OpenForWriting(fifo);
        if (fd < 0)
            return;
        long long done = 0;
        const std::string zeros(1 << 16, '\0');
        while (done < bytes) {
            const std::string &from = done < static_cast<long long>(head.size()) ? head : zeros;
            const size_t at = &from == &head ? static_cast<size_t>(done) : 0;
            const size_t n = static_cast<size_t>(
                std::min<long long>(static_cast<long long>(from.size() - at), bytes - done));
            const ssize_t w = write(fd, from.data() + at, n);
            if (w <= 0)
                break;
            done += w;
        }
        close(fd);
    });
}

// A live producer: once a reader has the FIFO, writes `head`, then blocks of 512 frames of
// 16-bit samples at their real pace for `seconds`, the first sample of block k being k (the
// others 0), and notes when it wrote each block (CLOCK_MONOTONIC).
struct LiveFeed {
    std::string head;
    int rate = 44100;
    int channels = 2;
    bool big_endian = false;
    double seconds = 2;
    std::mutex mutex;
    std::vector<long long> written_ns;
};

long long NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void FeedLive(std::vector<std::thread> *feeders, const std::string &fifo, LiveFeed *feed)
{
    feeders->emplace_back([fifo, feed] {
        const int fd = OpenForWriting(fifo);
        if (fd < 0)
            return;
        if (write(fd, feed->head.data(), feed->head.size()) !=
            static_cast<ssize_t>(feed->head.size())) {
            close(fd);
            return;
        }
        const long blocks = static_cast<long>(feed->seconds * feed->rate / 512);
        const long long start = NowNs();
        std::string block(static_cast<size_t>(512 * feed->channels * 2), '\0');
        for (long k = 0; k < blocks; ++k) {
            const long long due =
                start + static_cast<long long>(1e9 * 512.0 * static_cast<double>(k) / feed->rate);
            while (NowNs() < due)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            block[feed->big_endian ? 1 : 0] = static_cast<char>(k & 0xff);
            block[feed->big_endian ? 0 : 1] = static_cast<char>(k >> 8 & 0xff);
            if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                break;
            std::lock_guard<std::mutex> lock(feed->mutex);
            feed->written_ns.push_back(NowNs());
        }
        close(fd);
    });
}

// The blocks a live feed wrote reached the plug-in while it was still writing: block k as
// its first sample, in order, the first of them long before the last was written.
void CheckPlayedAsItArrived(const Outcome &o, LiveFeed *feed)
{
    std::lock_guard<std::mutex> lock(feed->mutex);
    ASSERT_GT(feed->written_ns.size(), 10u);
    long expected = 0;
    long long first_render_ns = 0;
    for (const std::string &l : Lines(o.log)) {
        int left = 0, right = 0;
        long long at = 0;
        if (std::sscanf(l.c_str(), "render main %d %d %lld", &left, &right, &at) != 3)
            continue;
        EXPECT_EQ(left, expected) << l;
        if (expected == 0)
            first_render_ns = at;
        ++expected;
    }
    EXPECT_EQ(expected, static_cast<long>(feed->written_ns.size()));
    EXPECT_GT(first_render_ns, 0);
    std::printf("first block handed over %.1f ms after it was written, %.1f ms before the "
                "last block was\n",
                static_cast<double>(first_render_ns - feed->written_ns.front()) / 1e6,
                static_cast<double>(feed->written_ns.back() - first_render_ns) / 1e6);
    EXPECT_LT(first_render_ns, feed->written_ns.back() - 1000000000LL)
        << "the first block reached the plug-in only near the end of the stream";
}

// An AU header of 16-bit big-endian PCM with the data size left open.
std::string AuHeader(unsigned rate, unsigned channels)
{
    std::string au = ".snd";
    auto u32 = [&](unsigned v) {
        for (int i = 3; i >= 0; --i)
            au += static_cast<char>(v >> (8 * i) & 0xff);
    };
    u32(24);           // data offset
    u32(0xffffffffu);  // data size: unknown
    u32(3);            // 16-bit linear PCM
    u32(rate);
    u32(channels);
    return au;
}

long LogCount(const Outcome &o, const std::string &prefix)
{
    long n = 0;
    for (const std::string &line : Lines(o.log))
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// Listens where an X server on display :N would (the abstract socket), so that DISPLAY=:N
// answers; nothing is served.
class FakeXServer {
public:
    FakeXServer()
    {
        for (number_ = 4100 + getpid() % 500; number_ < 5100; ++number_) {
            fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(number_);
            std::memcpy(address.sun_path + 1, path.data(), path.size());
            const socklen_t length =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (bind(fd_, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
                listen(fd_, 16) == 0 && access(path.c_str(), F_OK) != 0)
                return;
            close(fd_);
        }
        fd_ = -1;
    }
    ~FakeXServer()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    std::string display() const { return ":" + std::to_string(number_); }
    // A display number where nothing listens.
    std::string dead() const { return ":" + std::to_string(number_ + 1); }

private:
    int number_ = 0;
    int fd_ = -1;
};

// VPGLS_TEST_ROWS=A|B runs only the rows whose names hold A or B (by hand, with
// VPGLS_TEST_PLAYER naming an older player).
bool RowWanted(const std::string &name)
{
    const char *rows = std::getenv("VPGLS_TEST_ROWS");
    if (rows == nullptr)
        return true;
    std::stringstream parts(rows);
    for (std::string part; std::getline(parts, part, '|');)
        if (!part.empty() && name.find(part) != std::string::npos)
            return true;
    return false;
}

TEST(Hostile, InvocationsEndPromptlyWithOneLineAndTheTerminalBack)
{
    TempDir dir;
    const std::string recorder = TestPlugin("recorder");
    const std::string faulty = TestPlugin("faulty");
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string one_hz = MakeAudio(dir, "wav16", 2, 1, 600, "one-hertz.wav");
    const std::string zero_rate = dir / "zero-rate.wav";
    WriteZeroRateWav(zero_rate);
    const std::string foreign = dir / "libforeign.so";
    WriteForeignElf(foreign);
    const std::string bare_dir = dir / "cwd";
    mkdir(bare_dir.c_str(), 0755);
    ASSERT_EQ(symlink(recorder.c_str(), (bare_dir + "/libvpgls.so").c_str()), 0);
    const std::string snapshots = dir / "pictures";
    const std::string snapshots2 = dir / "large-pictures";
    // A long WAV that arrives slowly: the player is inside the decoding when ^C comes.
    const std::string slow_fifo = dir / "slow-fifo";
    ASSERT_EQ(mkfifo(slow_fifo.c_str(), 0600), 0);
    std::vector<std::thread> feeders;
    auto feed_slowly = [&] {
        feeders.emplace_back([slow_fifo] {
            const int fd = open(slow_fifo.c_str(), O_WRONLY);
            const std::string head = WavHeader(44100, 400000000) + std::string(65536, '\0');
            EXPECT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
            std::this_thread::sleep_for(std::chrono::seconds(2));
            close(fd);
        });
    };
    // Streams: FIFOs and pipes on standard input, each written once by a feeder.
    std::vector<std::thread> stream_feeders;
    signal(SIGPIPE, SIG_IGN);  // a feeder whose reader went early
    auto fifo_at = [&dir](const std::string &name) {
        const std::string path = dir / name;
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        return path;
    };
    auto feed = [&stream_feeders](const std::string &path, const std::string &bytes) {
        return [&stream_feeders, path, bytes] { FeedFifo(&stream_feeders, path, bytes); };
    };
    auto feed_zeros = [&stream_feeders](const std::string &path, const std::string &head,
                                        long long bytes) {
        return [&stream_feeders, path, head, bytes] {
            FeedFifoZeros(&stream_feeders, path, head, bytes);
        };
    };
    // Address-space limits (ulimit -v) where memory runs out in the middle of a run.
    constexpr long kMiB = 1 << 20;
    const std::string big_fifo = fifo_at("big-fifo");
    const std::string big_wav_fifo = fifo_at("big-wav-fifo");
    constexpr unsigned kBigWavBytes = 300000000;
    const std::string stats_out = dir / "stats-out";
    std::ofstream(stats_out).close();
    std::string noise;
    std::mt19937 random(25);
    for (int i = 0; i < 5000; ++i)
        noise += static_cast<char>(random() & 0xff);
    const std::string noise_fifo = fifo_at("noise-fifo");
    const std::string zero_rate_fifo = fifo_at("zero-rate-fifo");
    const std::string stdin_fifo = fifo_at("stdin-fifo");
    const long good_frames = 20000;
    const std::string good_wav = MakeAudio(dir, "wav16", 2, 44100, good_frames, "good.wav");
    const long open_frames = 30000;
    const std::string open_ended = OpenEndedWav(44100, open_frames);
    long gsm_frames = 0;
    const std::string gsm =
        WriteSndfile(dir / "gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 9000, &gsm_frames);
    long xi_frames = 0;
    const std::string xi =
        WriteSndfile(dir / "sound.xi", SF_FORMAT_XI | SF_FORMAT_DPCM_16, 7000, &xi_frames);
    auto blocks = [](long frames) { return (frames + 511) / 512; };
    auto renders_are = [](long n) {
        return [n](const Outcome &o) { EXPECT_EQ(LogCount(o, "render"), n); };
    };
    // Bytes that begin with an MPEG frame marker and hold no frame: libsndfile takes them for
    // MPEG audio, and libmpg123 has its say unless told to keep quiet.
    const std::string mpeg_like = dir / "mpeg-like";
    std::ofstream(mpeg_like, std::ios::binary)
        << std::string("\xff\xff\0\0", 4) << std::string(2000, '\0');

    // Live producers through -: an open-ended WAV, an AU, raw samples.
    const std::string live_fifo = fifo_at("live-fifo");
    LiveFeed live_wav;
    live_wav.head = WavHeader(44100, 0xffffffffu);
    for (int i = 4; i < 8; ++i)
        live_wav.head[static_cast<size_t>(i)] = '\xff';
    LiveFeed live_au;
    live_au.head = AuHeader(44100, 2);
    live_au.big_endian = true;
    LiveFeed live_raw;
    live_raw.rate = 8000;
    live_raw.channels = 1;
    live_raw.seconds = 3;
    auto feed_live = [&stream_feeders, &live_fifo](LiveFeed *live) {
        return [&stream_feeders, &live_fifo, live] { FeedLive(&stream_feeders, live_fifo, live); };
    };
    // A writer that comes, then waits half a second before it writes.
    const std::string late_fifo = fifo_at("late-fifo");
    auto feed_late = [&stream_feeders, &late_fifo, &good_wav] {
        const std::string bytes = ReadFile(good_wav);
        stream_feeders.emplace_back([&late_fifo, bytes] {
            const int fd = OpenForWriting(late_fifo);
            if (fd < 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            (void)!write(fd, bytes.data(), bytes.size());
            close(fd);
        });
    };
    auto once = [](const std::string &text) {
        return [text](const Outcome &o) {
            size_t n = 0;
            for (size_t at = o.terminal.find(text); at != std::string::npos;
                 at = o.terminal.find(text, at + 1))
                ++n;
            EXPECT_EQ(n, 1u) << o.terminal;
        };
    };
    // A process that can make no threads past the first `threads` (pthread_create interposed:
    // see no_threads.cpp); under AddressSanitizer the preload comes before its runtime.
    auto no_threads_after = [asan = std::string(std::getenv("ASAN_OPTIONS") != nullptr
                                                    ? std::getenv("ASAN_OPTIONS")
                                                    : "")](int threads) {
        return std::vector<std::pair<std::string, std::string>>{
            {"LD_PRELOAD", VPGLS_TEST_NO_THREADS},
            {"VPGLS_TEST_THREADS", std::to_string(threads)},
            {"ASAN_OPTIONS", asan + ":verify_asan_link_order=0"}};
    };

    FakeXServer x;
    const std::vector<std::string> no_display = {"SDL_VIDEODRIVER", "DISPLAY"};
    const std::vector<std::string> play = {"--plugin", recorder, "--no-audio", "--rate", "100"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string> &more) {
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const std::vector<std::string> fault = {"--plugin", faulty, "--no-audio", "--rate", "100"};
    // Late enough to see the terminal in raw mode first.
    const std::pair<std::string, std::string> late_fault = {"VPGLS_TEST_FAULT_AFTER", "50"};
    // Under AddressSanitizer the crash takes the default action too, as in a plain build.
    const char *asan_options = std::getenv("ASAN_OPTIONS");
    const std::string no_asan_segv =
        std::string(asan_options != nullptr ? asan_options : "") + ":handle_segv=0";
    const char *tsan_options = std::getenv("TSAN_OPTIONS");
    const std::string no_tsan_segv =
        std::string(tsan_options != nullptr ? tsan_options : "") + ":handle_segv=0";

    // Each row names what differs from the plain case; the rows keep their hand-made layout.
    // clang-format off
    std::vector<Case> cases = {
        // Signals while opening a FIFO nobody writes (open() blocks).
        {.name = "FIFO, Ctrl-C while opening", .args = {"--plugin", recorder, "--no-audio", fifo},
         .act = Act::kCtrlC, .exit_code = 130, .max_s = kPromptS},
        {.name = "FIFO, SIGTERM while opening", .args = {"--plugin", recorder, "--no-audio", fifo},
         .act = Act::kKill, .signo = SIGTERM, .exit_code = 143, .max_s = kPromptS},
        {.name = "slow WAV, Ctrl-C while decoding",
         .args = {"--plugin", recorder, "--no-audio", slow_fifo}, .before_start = feed_slowly,
         .act = Act::kCtrlC, .exit_code = 130, .max_s = kPromptS},
        // Streams: opened once, read to their end, decoded from memory; not audio: one line.
        {.name = "FIFO carrying bytes that are not audio",
         .args = {"--plugin", recorder, "--no-audio", noise_fifo},
         .before_start = feed(noise_fifo, noise), .exit_code = 1,
         .line = "noise-fifo: not a decodable audio file: its format is none that libsndfile reads",
         .max_s = kPromptS},
        {.name = "FIFO carrying a WAV with a rate of 0",
         .args = {"--plugin", recorder, "--no-audio", zero_rate_fifo},
         .before_start = feed(zero_rate_fifo, ReadFile(zero_rate)), .exit_code = 1,
         .line = "zero-rate-fifo: not a decodable audio file: its WAV header gives a sample rate "
                 "of 0 Hz",
         .max_s = kPromptS},
        {.name = "a WAV through a pipe as /dev/stdin",
         .args = {"--plugin", recorder, "--no-audio", "/dev/stdin"}, .stdin_path = stdin_fifo,
         .before_start = feed(stdin_fifo, ReadFile(good_wav)), .max_s = 10,
         .check = renders_are(blocks(good_frames))},
        {.name = "- : an open-ended WAV through a pipe (ffmpeg -f wav -)",
         .args = {"--plugin", recorder, "--no-audio", "-"}, .stdin_path = stdin_fifo,
         .before_start = feed(stdin_fifo, open_ended), .max_s = 10,
         .check = renders_are(blocks(open_frames))},
        {.name = "GSM 6.10 WAV file", .args = {"--plugin", recorder, "--no-audio", gsm},
         .max_s = 10, .check = renders_are(blocks(gsm_frames))},
        {.name = "GSM 6.10 WAV through a pipe", .args = {"--plugin", recorder, "--no-audio", "-"},
         .stdin_path = stdin_fifo, .before_start = feed(stdin_fifo, ReadFile(gsm)), .max_s = 10,
         .check = renders_are(blocks(gsm_frames))},
        {.name = "XI file", .args = {"--plugin", recorder, "--no-audio", xi}, .max_s = 10,
         .check = renders_are(blocks(xi_frames))},
        {.name = "XI through a FIFO", .args = {"--plugin", recorder, "--no-audio", stdin_fifo},
         .before_start = feed(stdin_fifo, ReadFile(xi)), .max_s = 10,
         .check = renders_are(blocks(xi_frames))},
        // Streams that play as they arrive.
        {.name = "- : a live producer's open-ended WAV plays as it arrives",
         .args = {"--plugin", recorder, "--no-audio", "-"}, .stdin_path = live_fifo,
         .before_start = feed_live(&live_wav), .max_s = 10,
         .check = [&live_wav](const Outcome &o) { CheckPlayedAsItArrived(o, &live_wav); }},
        {.name = "- : a live producer's AU plays as it arrives",
         .args = {"--plugin", recorder, "--no-audio", "-"}, .stdin_path = live_fifo,
         .before_start = feed_live(&live_au), .max_s = 10,
         .check = [&live_au](const Outcome &o) { CheckPlayedAsItArrived(o, &live_au); }},
        {.name = "- : a live producer's raw samples (--raw 8000:1:s16) play as they arrive",
         .args = {"--plugin", recorder, "--no-audio", "--raw", "8000:1:s16", "-"},
         .stdin_path = live_fifo, .before_start = feed_live(&live_raw), .max_s = 10,
         .check = [&live_raw](const Outcome &o) { CheckPlayedAsItArrived(o, &live_raw); }},
        {.name = "FIFO with no writer: the wait said once on a terminal",
         .args = {"--plugin", recorder, "--no-audio", fifo}, .stderr_on_pty = true,
         .act = Act::kCtrlC, .exit_code = 130, .max_s = kPromptS,
         .check = once("fifo: waiting for a writer (Ctrl-C quits)")},
        {.name = "- with a writer that waits: the wait said once, then it plays",
         .args = {"--plugin", recorder, "--no-audio", "-"}, .stdin_path = late_fifo,
         .stderr_on_pty = true, .before_start = feed_late, .max_s = 10,
         .check = [&](const Outcome &o) {
             once("standard input: waiting for audio on it (Ctrl-C quits)")(o);
             EXPECT_EQ(LogCount(o, "render"), blocks(good_frames));
         }},
        {.name = "- : a WAV cut short through a pipe plays, then says so",
         .args = {"--plugin", recorder, "--no-audio", "-"}, .stdin_path = stdin_fifo,
         .before_start = feed(stdin_fifo, ReadFile(good_wav).substr(0, 44 + 4 * 12000)),
         .exit_code = 1,
         .line = "vpgls-play: standard input: truncated: the stream ended after 12000 of the "
                 "20000 frames its header announces",
         .max_s = 10, .check = renders_are(blocks(12000))},
        {.name = "--monitor with a FILE", .args = {"--monitor", "mon.monitor", "x.wav"},
         .exit_code = 1,
         .line = "vpgls-play: --monitor shows what the desktop plays; it takes no FILE",
         .max_s = kPromptS},
        {.name = "--monitor with --rate", .args = {"--monitor", "--rate", "10"}, .exit_code = 1,
         .line = "vpgls-play: --rate is not for --monitor", .max_s = kPromptS},
        {.name = "--raw without FILE", .args = {"--raw", "44100:2:s16"}, .exit_code = 1,
         .line = "vpgls-play: --raw tells how FILE's samples are laid out; give FILE (- for "
                 "standard input)",
         .max_s = kPromptS},
        {.name = "--raw with an unknown FORMAT", .args = {"--raw", "44100:2:s17", "-"},
         .exit_code = 1, .line = "--raw needs a FORMAT of s8, u8, s16, s16be, s24",
         .max_s = kPromptS},
        // What libsndfile's decoders print goes nowhere; the one line names the cause.
        {.name = "MPEG frame marker, no frame", .args = {"--plugin", recorder, "--no-audio", mpeg_like},
         .exit_code = 1,
         .line = "mpeg-like: not a decodable audio file: it begins like MPEG audio (an MP3 frame "
                 "marker), but no MPEG frame decodes",
         .max_s = kPromptS},
        // Signals while playing and paused.
        {.name = "Ctrl-C while playing", .args = play, .ready = {"render", 5}, .act = Act::kCtrlC,
         .exit_code = 130, .max_s = kPromptS},
        {.name = "SIGTERM while playing", .args = play, .ready = {"render", 5}, .act = Act::kKill,
         .signo = SIGTERM, .exit_code = 143, .max_s = kPromptS},
        {.name = "Ctrl-C while paused", .args = play, .ready = {"render", 5},
         .act = Act::kSpaceCtrlC, .exit_code = 130, .max_s = kPromptS},
        // A plug-in that hangs in start-up, in a block, in its shut-down.
        {.name = "init hangs, Ctrl-C", .args = fault, .env = {{"VPGLS_TEST_FAULT", "init:hang"}},
         .ready = {"fault", 1}, .act = Act::kCtrlC, .exit_code = 130,
         .line = "vpgls-play: the plug-in's init has not returned 500 ms after SIGINT; ending "
                 "without it",
         .max_s = kAfterWatchdogS},
        {.name = "render_pcm hangs, SIGTERM", .args = fault,
         .env = {{"VPGLS_TEST_FAULT", "render:hang"}}, .ready = {"fault", 1}, .act = Act::kKill,
         .signo = SIGTERM, .exit_code = 143,
         .line = "vpgls-play: the plug-in's render_pcm has not returned 500 ms after SIGTERM; "
                 "ending without it",
         .max_s = kAfterWatchdogS},
        {.name = "cleanup hangs after Ctrl-C", .args = fault,
         .env = {{"VPGLS_TEST_FAULT", "cleanup:hang"}}, .ready = {"render", 5},
         .act = Act::kCtrlC, .exit_code = 130,
         .line = "vpgls-play: the plug-in's cleanup has not returned 500 ms after SIGINT; ending "
                 "without it",
         .max_s = kAfterWatchdogS},
        {.name = "init hangs, second Ctrl-C", .args = fault,
         .env = {{"VPGLS_TEST_FAULT", "init:hang"}}, .ready = {"fault", 1},
         .act = Act::kCtrlCTwice, .exit_code = 130,
         // The line shows the way out: at once, not after the 500 ms of the first.
         .line = "vpgls-play: a second SIGINT: ending at once, without the plug-in's shut-down",
         .max_s = kPromptS},
        // The signals whose default action ends the process, and stop / continue.
        {.name = "SIGHUP while playing", .args = play, .ready = {"render", 5}, .act = Act::kKill,
         .signo = SIGHUP, .term_signal = SIGHUP, .max_s = kPromptS},
        {.name = "Ctrl-\\ (SIGQUIT) while playing", .args = play, .ready = {"render", 5},
         .act = Act::kCtrlBackslash, .term_signal = SIGQUIT, .max_s = kPromptS},
        {.name = "SIGSTOP 1 s, SIGCONT: no burst",
         .args = {"--plugin", recorder, "--no-audio", "--rate", "50", "--seconds", "1"},
         .ready = {"render", 10}, .act = Act::kStopCont, .max_s = 4.0,
         .check = [](const Outcome &o) {
             // No burst of the blocks of the stopped second: by each block after SIGCONT (as
             // the plug-in saw it come), no more blocks than one per 20 ms since, and the few
             // that were due when it stopped. A player that is late catches up within that.
             constexpr long long kPeriodNs = 20000000;
             constexpr long kDueAtStop = 3;
             long after = 0;
             for (const std::string &l : Lines(o.log)) {
                 int left = 0, right = 0;
                 long long at = 0;
                 if (std::sscanf(l.c_str(), "render main %d %d %lld", &left, &right, &at) != 3 ||
                     at < o.cont_ns)
                     continue;
                 ++after;
                 if (after > (at - o.cont_ns) / kPeriodNs + kDueAtStop) {
                     ADD_FAILURE() << "block " << after << " after SIGCONT came "
                                   << static_cast<double>(at - o.cont_ns) / 1e6 << " ms after it";
                     break;
                 }
             }
             EXPECT_GT(after, 0);
             // --seconds did not count the stopped time.
             EXPECT_EQ(LogCount(o, "render"), 50);
             EXPECT_GE(o.total_s, 1.9);
         }},
        // --stats leaves the stopped second out of its rates, as --seconds does.
        {.name = "--stats, SIGSTOP 1 s, SIGCONT: the stopped time left out",
         .args = {"--plugin", recorder, "--no-audio", "--rate", "50", "--seconds", "1", "--stats",
                  "--idle-seconds", "0"},
         .stdout_path = stats_out, .ready = {"render", 10}, .act = Act::kStopCont, .max_s = 4.0,
         .check = [&stats_out](const Outcome &o) {
             EXPECT_GE(o.total_s, 1.9);
             const std::string report = ReadFile(stats_out);
             double played = -1, rate = -1;
             ASSERT_EQ(std::sscanf(report.c_str(), "vpgls-play stats: %lf s of playback", &played),
                       1) << report;
             const size_t at = report.find("blocks handed over:");
             ASSERT_NE(at, std::string::npos) << report;
             ASSERT_EQ(std::sscanf(report.c_str() + at, "blocks handed over: %lf", &rate), 1);
             EXPECT_NEAR(played, 1.0, 0.25) << report;
             EXPECT_NEAR(rate, 50, 10) << report;
         }},
        // A plug-in that crashes, aborts or calls exit().
        {.name = "render_pcm crashes", .args = fault,
         .env = {{"VPGLS_TEST_FAULT", "render:segv"}, late_fault, {"ASAN_OPTIONS", no_asan_segv},
                 {"TSAN_OPTIONS", no_tsan_segv}},
         .ready = {"render", 5}, .term_signal = SIGSEGV, .max_s = 10},
        {.name = "render_pcm aborts", .args = fault,
         .env = {{"VPGLS_TEST_FAULT", "render:abort"}, late_fault}, .ready = {"render", 5},
         .term_signal = SIGABRT, .max_s = 10},
        {.name = "render_pcm calls exit(42)", .args = fault,
         .env = {{"VPGLS_TEST_FAULT", "render:exit"}, late_fault}, .ready = {"render", 5},
         .exit_code = 42, .max_s = 10},
        // Standard descriptors closed: none of the player's own takes their place.
        {.name = "- with standard input closed (<&-)",
         .args = {"--plugin", recorder, "--no-audio", "-"}, .closed = {0}, .exit_code = 1,
         .line = "vpgls-play: standard input: it is empty: nothing came through it",
         .max_s = kPromptS},
        {.name = "--stats with standard output closed (>&-)",
         .args = with(play, {"--seconds", "0.3", "--stats", "--idle-seconds", "0"}),
         .closed = {1}, .max_s = 10},
        {.name = "--stats with standard output and error closed (>&- 2>&-)",
         .args = with(play, {"--seconds", "0.3", "--stats", "--idle-seconds", "0"}),
         .closed = {1, 2}, .max_s = 10},
        // No memory: the cause in one line and status 1, never an abort.
        {.name = "ulimit -v 700 MiB: a FLAC stream of 1.5 GB held whole",
         .args = {"--plugin", recorder, "--no-audio", big_fifo},
         .limits = {{RLIMIT_AS, 700 * kMiB}}, .not_under_sanitizer = true,
         .before_start = feed_zeros(big_fifo, "fLaC", 1500LL * kMiB), .exit_code = 1,
         .line = "big-fifo: cannot hold it in memory: no memory for ",
         .max_s = 10},
        {.name = "ulimit -v 700 MiB: a 300 MB WAV through a pipe plays as it arrives",
         .args = {"--plugin", recorder, "--no-audio", "--seconds", "0.5", "-"},
         .stdin_path = big_wav_fifo, .limits = {{RLIMIT_AS, 700 * kMiB}},
         .not_under_sanitizer = true,
         .before_start = feed_zeros(big_wav_fifo, WavHeader(44100, kBigWavBytes),
                                    44 + kBigWavBytes),
         .max_s = 10,
         .check = [](const Outcome &o) {
             // It plays as it arrives, in its own time: 0.5 s of it, not the whole held.
             EXPECT_GE(LogCount(o, "render"), 40);
             EXPECT_GE(o.total_s, 0.45);
         }},
        {.name = "ulimit -v 65000 KiB: --snapshot every 1 ms",
         .args = {"--plugin", VPGLS_REAL_PLUGIN, "--no-audio", "--seconds", "2", "--every", "1",
                  "--snapshot", dir / "tight"},
         .limits = {{RLIMIT_AS, 65000 * 1024L}}, .not_under_sanitizer = true, .exit_code = 1,
         .line = "out of memory", .max_s = 15},
        // The worker's copy of the window inside the plug-in's present finds no memory: the
        // player's SDL_UpdateRect says so; nothing unwinds into the plug-in.
        {.name = "--snapshot, no memory for the worker's copy of the window",
         .args = {"--plugin", VPGLS_REAL_PLUGIN, "--no-audio", "--seconds", "1", "--every", "50",
                  "--snapshot", dir / "no-memory"},
         .env = {{"LD_PRELOAD", VPGLS_TEST_NO_MEMORY}, {"VPGLS_TEST_NO_MEMORY_FROM", "200000"}},
         .not_under_sanitizer = true, .exit_code = 1,
         .line = "vpgls-play: out of memory for a picture of the window; no more pictures",
         .max_s = 10},
        // No thread or no file descriptor to be had: the cause in one line, never an abort, a
        // SIGTERM that nothing takes or a display blamed.
        {.name = "--snapshot, no thread for the writer",
         .args = with(play, {"--seconds", "1", "--snapshot", dir / "unwritten"}),
         .env = no_threads_after(1), .exit_code = 1,
         .line = "vpgls-play: cannot start the thread that writes the pictures: Resource "
                 "temporarily unavailable",
         .max_s = kPromptS},
        {.name = "no thread for the signal watcher, SIGTERM", .args = play,
         .env = no_threads_after(0), .act = Act::kKill, .signo = SIGTERM, .exit_code = 1,
         .line = "vpgls-play: cannot start the signal watcher: no thread can be made (Resource "
                 "temporarily unavailable)",
         .max_s = kPromptS},
        {.name = "ulimit -n 4: no pipe for the signal watcher, SIGTERM", .args = play,
         .limits = {{RLIMIT_NOFILE, 4}}, .act = Act::kKill, .signo = SIGTERM, .exit_code = 1,
         .line = "vpgls-play: cannot start the signal watcher: no pipe can be made (Too many open "
                 "files)",
         .max_s = kPromptS},
        {.name = "ulimit -n 5: no socket to look for the display",
         .args = {"--plugin", recorder, "--no-audio"},
         .env = {{"DISPLAY", x.display()}}, .unset = {"SDL_VIDEODRIVER"},
         .limits = {{RLIMIT_NOFILE, 5}}, .not_under_ubsan = true, .exit_code = 1,
         .line = "vpgls-play: cannot look for the X display :",
         .max_s = kPromptS, .check = [](const Outcome &o) {
             EXPECT_NE(o.err.find(": no socket can be made here (Too many open files)"),
                       std::string::npos);
         }},
        // The display.
        {.name = "no DISPLAY, no SDL_VIDEODRIVER", .args = {"--plugin", recorder, "--no-audio"},
         .unset = no_display, .exit_code = 1,
         .line = "vpgls-play: no display: DISPLAY is not set; set it to a running X server, or run "
                 "without a screen with SDL_VIDEODRIVER=dummy and --snapshot DIR, or on a virtual "
                 "display with xvfb-run -a (package xvfb)",
         .max_s = kPromptS},
        {.name = "no DISPLAY, a file that is not there",
         .args = {"--plugin", recorder, "--no-audio", dir / "not-there.wav"}, .unset = no_display,
         .exit_code = 1, .line = "not-there.wav: no such file", .max_s = kPromptS},
        {.name = "dead DISPLAY", .args = {"--plugin", recorder, "--no-audio"},
         .env = {{"DISPLAY", x.dead()}}, .unset = {"SDL_VIDEODRIVER"}, .exit_code = 1,
         .line = "does not answer", .max_s = kPromptS},
        {.name = "dead DISPLAY over TCP", .args = {"--plugin", recorder, "--no-audio"},
         .env = {{"DISPLAY", "127.0.0.1:59000"}}, .unset = {"SDL_VIDEODRIVER"}, .exit_code = 1,
         .line = "vpgls-play: the X display 127.0.0.1:59000 does not answer (Connection refused)",
         .max_s = 4},
        {.name = "SDL_VIDEODRIVER=x11, dead DISPLAY", .args = {"--plugin", recorder, "--no-audio"},
         .env = {{"DISPLAY", x.dead()}, {"SDL_VIDEODRIVER", "x11"}}, .exit_code = 1,
         .line = "does not answer", .max_s = kPromptS},
        {.name = "live DISPLAY: x11", .args = with(fault, {"--seconds", "0.2"}),
         .env = {{"DISPLAY", x.display()}}, .unset = {"SDL_VIDEODRIVER"}, .max_s = 10,
         .check = [](const Outcome &o) {
             EXPECT_NE(o.log.find("init main video=x11"), std::string::npos);
         }},
        {.name = "explicit dummy, dead DISPLAY", .args = with(fault, {"--seconds", "0.2"}),
         .env = {{"DISPLAY", x.dead()}, {"SDL_VIDEODRIVER", "dummy"}}, .max_s = 10,
         .check = [](const Outcome &o) {
             EXPECT_NE(o.log.find("init main video=dummy"), std::string::npos);
         }},
        // --seconds whatever the rate, and a rate it cannot keep up.
        {.name = "1 Hz file, --seconds 2",
         .args = {"--plugin", recorder, "--no-audio", "--seconds", "2", one_hz}, .max_s = 3.5,
         .check = [](const Outcome &o) { EXPECT_GE(o.total_s, 1.9); }},
        {.name = "--rate 0.1 --seconds 2",
         .args = {"--plugin", recorder, "--no-audio", "--rate", "0.1", "--seconds", "2"},
         .max_s = 3.5, .check = [](const Outcome &o) { EXPECT_GE(o.total_s, 1.9); }},
        {.name = "--rate 100000 --seconds 2",
         .args = {"--plugin", recorder, "--no-audio", "--rate", "100000", "--seconds", "2"},
         .line = "vpgls-play: cannot keep up with 100000 blocks a second here", .max_s = 3.5,
         .check = [](const Outcome &o) { EXPECT_GE(o.total_s, 1.9); }},
        // Plug-in names.
        {.name = "bare plug-in name: the file here",
         .args = {"--plugin", "libvpgls.so", "--no-audio", "--seconds", "0.2"}, .cwd = bare_dir,
         .max_s = 10,
         .check = [](const Outcome &o) {
             EXPECT_NE(o.log.find("render main"), std::string::npos);
         }},
        {.name = "bare plug-in name not here", .args = {"--plugin", "libc.so.6", "--no-audio"},
         .cwd = bare_dir, .exit_code = 1,
         .line = "vpgls-play: ./libc.so.6: cannot load plug-in: ./libc.so.6: cannot open shared "
                 "object file: No such file or directory",
         .max_s = 10},
        {.name = "--plugin FIFO", .args = {"--plugin", fifo, "--no-audio"}, .exit_code = 1,
         .line = "fifo: not a plug-in file: it is a FIFO", .max_s = kPromptS},
        {.name = "--plugin directory", .args = {"--plugin", bare_dir, "--no-audio"},
         .exit_code = 1, .line = "cwd: not a plug-in file: it is a directory", .max_s = kPromptS},
        {.name = "ELF for another architecture", .args = {"--plugin", foreign, "--no-audio"},
         .exit_code = 1,
         .line = "libforeign.so: built for AArch64 (64-bit, little-endian); this player runs "
                 "x86-64 (64-bit, little-endian) plug-ins",
         .max_s = kPromptS},
        // Arguments.
        {.name = "empty FILE argument", .args = {"--plugin", recorder, "--no-audio", ""},
         .exit_code = 1, .line = "vpgls-play: \"\": no such file (the FILE argument is empty)",
         .max_s = kPromptS},
        {.name = "--seconds=0.3: a value after =",
         .args = {"--plugin", recorder, "--no-audio", "--rate", "100", "--seconds=0.3"},
         .max_s = 10, .check = [](const Outcome &o) { EXPECT_EQ(LogCount(o, "render"), 30); }},
        {.name = "--stats=1: a flag takes no value", .args = {"--stats=1"}, .exit_code = 1,
         .line = "vpgls-play: --stats takes no value (got \"1\") (try --help)", .max_s = kPromptS},
        {.name = "-h: the usage names it", .args = {"-h"}, .max_s = kPromptS,
         .check = [](const Outcome &o) {
             EXPECT_NE(o.terminal.find("usage: vpgls-play"), std::string::npos) << o.terminal;
             EXPECT_NE(o.terminal.find("(-h for short)"), std::string::npos) << o.terminal;
         }},
        {.name = "--seconds 1e9", .args = {"--seconds", "1e9"}, .exit_code = 1,
         .line = "vpgls-play: --seconds needs a decimal number of seconds from 0.001 to 10000000 "
                 "(got \"1e9\") (try --help)",
         .max_s = kPromptS},
        {.name = "--seconds 10000001", .args = {"--seconds", "10000001"}, .exit_code = 1,
         .line = "from 0.001 to 10000000 (got \"10000001\")", .max_s = kPromptS},
        {.name = "--seconds 0x5", .args = {"--seconds", "0x5"}, .exit_code = 1,
         .line = "from 0.001 to 10000000 (got \"0x5\")", .max_s = kPromptS},
        {.name = "--seconds ' 5'", .args = {"--seconds", " 5"}, .exit_code = 1,
         .line = "from 0.001 to 10000000 (got \" 5\")", .max_s = kPromptS},
        {.name = "--every 1e10", .args = {"--every", "1e10"}, .exit_code = 1,
         .line = "vpgls-play: --every needs a whole number of milliseconds from 1 to 3600000 (got "
                 "\"1e10\")",
         .max_s = kPromptS},
        {.name = "--every 3600001", .args = {"--every", "3600001"}, .exit_code = 1,
         .line = "from 1 to 3600000 (got \"3600001\")", .max_s = kPromptS},
        {.name = "--every without --snapshot",
         .args = {"--plugin", recorder, "--no-audio", "--every", "100"}, .exit_code = 1,
         .line = "vpgls-play: --every spaces the pictures of --snapshot DIR; give --snapshot too "
                 "(try --help)",
         .max_s = kPromptS,
         .check = [](const Outcome &o) { EXPECT_EQ(o.log, ""); }},  // refused before loading
        {.name = "--idle-seconds without --stats",
         .args = {"--plugin", recorder, "--no-audio", "--idle-seconds", "2"}, .exit_code = 1,
         .line = "vpgls-play: --idle-seconds is the idle stretch of --stats; give --stats too "
                 "(try --help)",
         .max_s = kPromptS,
         .check = [](const Outcome &o) { EXPECT_EQ(o.log, ""); }},  // refused before loading
        {.name = "--rate 100001", .args = {"--rate", "100001"}, .exit_code = 1,
         .line = "--rate needs a decimal number of blocks per second from 0.1 to 100000 (got "
                 "\"100001\")",
         .max_s = kPromptS},
        {.name = "WAV with a sample rate of 0",
         .args = {"--plugin", recorder, "--no-audio", zero_rate}, .exit_code = 1,
         .line = "zero-rate.wav: not a decodable audio file: its WAV header gives a sample rate of "
                 "0 Hz",
         .max_s = kPromptS},
        {.name = "control bytes in a file name",
         .args = {"--plugin", recorder, "--no-audio", dir / "a\x1b[31m\nb\x7f.wav"},
         .exit_code = 1, .line = "a\\x1b[31m\\nb\\x7f.wav: no such file", .max_s = kPromptS},
        // Output that cannot be written.
        {.name = "--stats >/dev/full",
         .args = with(play, {"--seconds", "0.3", "--stats", "--idle-seconds", "0"}),
         .stdout_path = "/dev/full", .exit_code = 1,
         .line = "vpgls-play: cannot write to standard output: No space left on device",
         .max_s = 10},
        {.name = "snapshots past a file-size limit (a full disk)",
         .args = {"--plugin", VPGLS_REAL_PLUGIN, "--no-audio", "--seconds", "2", "--every", "100",
                  "--snapshot", snapshots},
         .file_size_limit = 2048, .exit_code = 1, .line = "File too large; no more pictures",
         .max_s = 15,
         .check = [&snapshots](const Outcome &o) {
             // Said when it happened, well before the end; pictures stopped there.
             EXPECT_GE(o.first_err_s, 0);
             EXPECT_LT(o.first_err_s, o.total_s - 0.5);
             EXPECT_LE(FilesIn(snapshots, "vpgls-").size(), 2u);
             EXPECT_TRUE(FilesIn(snapshots, "contact-sheet").empty());
         }},
        // The second picture, at 300 ms, is several times the 4 KB a stdio writer buffers: its
        // failure comes in the middle of the writing, and still names its cause.
        {.name = "a picture larger than a write buffer past the limit",
         .args = {"--plugin", VPGLS_REAL_PLUGIN, "--no-audio", "--seconds", "2", "--every", "300",
                  "--snapshot", snapshots2},
         .file_size_limit = 2048, .exit_code = 1, .line = "File too large; no more pictures",
         .max_s = 15,
         .check = [&snapshots2](const Outcome &o) {
             EXPECT_LT(o.first_err_s, o.total_s - 0.5);
             EXPECT_EQ(FilesIn(snapshots2, "vpgls-").size(), 1u);
         }},
    };
    // clang-format on

    // A file cut to two thirds, in each format libsndfile writes: refused where its header
    // gives its length, from the frames the decoder finds against those the header announces;
    // where the header gives none (XI, PAF, IRCAM), a cut file is a shorter one and plays so.
    // Uncut, each plays.
    struct Cut {
        const char *format;
        int sf_format;
        bool header_gives_length;
        // libsndfile itself refuses a CAF file cut within its first 75 %: "malformed".
        double keep = 2.0 / 3;
    };
    constexpr Cut kCuts[] = {
        {"WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
        {"GSM 6.10 WAV", SF_FORMAT_WAV | SF_FORMAT_GSM610, true},
        {"WAVEX", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, true},
        {"RF64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, true},
        {"W64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, true},
        {"AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true},
        {"8SVX", SF_FORMAT_SVX | SF_FORMAT_PCM_16, true},
        {"AU", SF_FORMAT_AU | SF_FORMAT_PCM_16, true},
        {"CAF", SF_FORMAT_CAF | SF_FORMAT_PCM_16, true, 0.8},
        {"VOC", SF_FORMAT_VOC | SF_FORMAT_PCM_16, true},
        {"WVE", SF_FORMAT_WVE | SF_FORMAT_ALAW, true},
        {"MAT5", SF_FORMAT_MAT5 | SF_FORMAT_PCM_16, true},
        {"XI", SF_FORMAT_XI | SF_FORMAT_DPCM_16, false},
        {"PAF", SF_FORMAT_PAF | SF_FORMAT_PCM_16, false},
        {"IRCAM", SF_FORMAT_IRCAM | SF_FORMAT_PCM_16, false},
    };
    std::deque<std::string> cut_names;
    for (const Cut &cut : kCuts) {
        long frames = 0;
        const std::string whole =
            WriteSndfile(dir / (std::string("whole-") + cut.format), cut.sf_format, 6000, &frames);
        struct stat st {};
        stat(whole.c_str(), &st);
        const std::string cut_path = dir / (std::string("cut-") + cut.format);
        std::ofstream(cut_path, std::ios::binary) << ReadFile(whole).substr(
            0, static_cast<size_t>(static_cast<double>(st.st_size) * cut.keep));
        cut_names.push_back(std::string(cut.format) + " file: plays");
        cases.push_back({.name = cut_names.back().c_str(),
                         .args = {"--plugin", recorder, "--no-audio", "--seconds", "0.1", whole},
                         .max_s = 10,
                         .check = [](const Outcome &o) { EXPECT_GT(LogCount(o, "render"), 0); }});
        if (cut.header_gives_length) {
            cut_names.push_back(std::string(cut.format) + " file cut short: refused");
            cases.push_back({.name = cut_names.back().c_str(),
                             .args = {"--plugin", recorder, "--no-audio", cut_path},
                             .exit_code = 1,
                             .line = "frames its header announces can be decoded",
                             .max_s = kPromptS,
                             .check = [](const Outcome &o) { EXPECT_EQ(o.log, ""); }});
        } else {
            cut_names.push_back(std::string(cut.format) +
                                " file cut short: no length in its header, plays shorter");
            cases.push_back(
                {.name = cut_names.back().c_str(),
                 .args = {"--plugin", recorder, "--no-audio", "--seconds", "0.1", cut_path},
                 .max_s = 10,
                 .check = [](const Outcome &o) { EXPECT_GT(LogCount(o, "render"), 0); }});
        }
    }

    for (const Case &c : cases) {
        if ((kUbsan && c.not_under_ubsan) || (kSanitizer && c.not_under_sanitizer))
            continue;
        if (!RowWanted(c.name))
            continue;
        SCOPED_TRACE(c.name);
        TempDir run_dir;
        const Outcome o = RunCase(c, run_dir / "log");
        EXPECT_EQ(o.exit_code, c.term_signal != 0 ? -1 : c.exit_code) << o.err;
        EXPECT_EQ(o.term_signal, c.term_signal) << o.err;
        const std::vector<std::string> lines = Lines(o.err);
        if (c.line == nullptr) {
            EXPECT_EQ(o.err, "");
        } else if (lines.size() != 1) {
            ADD_FAILURE() << "not one line on stderr:\n" << o.err;
        } else {
            EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
            for (const char ch : lines[0])
                EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << lines[0];
        }
        EXPECT_LE(o.seconds, c.max_s * kTimeScale);
        EXPECT_TRUE(SameSettings(o.before, o.after)) << "terminal settings changed";
        if (c.ready.prefix != nullptr && c.act != Act::kStopCont) {
            EXPECT_TRUE(o.raw_before_act) << "the player never had the terminal in raw mode";
        }
        if (c.check)
            c.check(o);
        std::printf("%-48s exit %3d signal %2d  %.2f s  %s\n", c.name, o.exit_code, o.term_signal,
                    o.seconds, lines.empty() ? "" : lines[0].c_str());
    }
    for (std::thread &t : feeders)
        t.join();
    for (std::thread &t : stream_feeders)
        t.join();
}

// The status line, in place on a terminal: at most 10 times a second however fast the blocks
// come, and gone (the line ended) with the terminal's settings back at the end.
TEST(StatusLine, AtMostTenTimesASecond)
{
    TempDir dir;
    const Case c{.name = "status line",
                 .args = {"--plugin", TestPlugin("recorder"), "--no-audio", "--rate", "400",
                          "--seconds", "2"},
                 .stderr_on_pty = true,
                 .max_s = 10};
    const Outcome o = RunCase(c, dir / "log");
    EXPECT_EQ(o.exit_code, 0);
    const long draws = std::count(o.terminal.begin(), o.terminal.end(), '\r');
    std::printf("%ld status lines in %.2f s\n", draws, o.total_s);
    EXPECT_GE(draws, 2);
    EXPECT_LE(static_cast<double>(draws), 10 * o.total_s + 1);
    EXPECT_NE(o.terminal.find("[playing]"), std::string::npos);
    EXPECT_TRUE(SameSettings(o.before, o.after));
}

// --seconds ends playback on the player's own clock (the --stats figure) whatever the rate:
// blocks of 10 s, of 512 s (a 1 Hz file), and more blocks a second than it can hand over.
TEST(SecondsLimit, PlaybackEndsAtTheLimitWhateverTheRate)
{
    TempDir dir;
    const std::string one_hz = MakeAudio(dir, "wav16", 1, 1, 600, "one-hertz.wav");
    const std::vector<std::vector<std::string>> cases = {
        {"--rate", "0.1", "--seconds", "2"},
        {"--rate", "7", "--seconds", "1.3"},
        {"--seconds", "1.5"},
        {"--rate", "100000", "--seconds", "2"},
        {"--seconds", "2", one_hz},
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(args[1]);
        RunSpec spec;
        spec.args = {"--plugin", TestPlugin("recorder"), "--no-audio",
                     "--stats",  "--idle-seconds",       "0"};
        spec.args.insert(spec.args.end(), args.begin(), args.end());
        const RunResult r = RunProgram(spec);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        double played = -1;
        ASSERT_EQ(std::sscanf(r.out.c_str(), "vpgls-play stats: %lf s of playback", &played), 1)
            << r.out;
        const auto seconds = std::find(args.begin(), args.end(), "--seconds");
        const double limit = std::atof((seconds + 1)->c_str());
        std::printf("%s %s: %.4f s of playback for --seconds %g\n", args[0].c_str(),
                    args[1].c_str(), played, limit);
        // A loose bound for a loaded machine; the figure itself is printed above.
        EXPECT_NEAR(played, limit, 0.25);
    }
}

// Ctrl-Z as under a shell with job control: the player in a process group of its own, the
// foreground one of the terminal, its parent (a stand-in shell) in the same session, so that
// SIGTSTP really stops it. Stopped, the terminal has its settings back; continued (fg), the
// player takes raw mode again and goes on to a clean quit.
TEST(TerminalStop, CtrlZPutsTheTerminalBackAndContinuingTakesRawModeAgain)
{
    TempDir dir;
    const std::string log = dir / "log";
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    tcgetattr(slave, &before);
    int pid_pipe[2];
    ASSERT_EQ(pipe(pid_pipe), 0);
    RunSpec spec;
    spec.args = {"--plugin", TestPlugin("recorder"), "--no-audio", "--rate", "100"};
    spec.env = {{"VPGLS_TEST_LOG", log}};
    const pid_t shell = fork();
    if (shell == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        const pid_t player = fork();
        if (player == 0) {
            setpgid(0, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            ExecChild(spec);
        }
        setpgid(player, player);
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(slave, player);
        (void)!write(pid_pipe[1], &player, sizeof player);
        int status = 0;
        waitpid(player, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status));
    }
    pid_t player = -1;
    ASSERT_EQ(read(pid_pipe[0], &player, sizeof player), static_cast<ssize_t>(sizeof player));
    fcntl(master, F_SETFL, O_NONBLOCK);
    auto drain = [&] {
        char buffer[4096];
        while (read(master, buffer, sizeof buffer) > 0) {
        }
    };
    auto echo_on = [&] {
        termios now{};
        tcgetattr(slave, &now);
        return (now.c_lflag & ECHO) != 0;
    };
    auto type = [&](char key) { EXPECT_EQ(write(master, &key, 1), 1); };
    EXPECT_TRUE(WaitFor(
        [&] {
            drain();
            return CountLines(log, "render") >= 5 && !echo_on();
        },
        30));
    type('\032');  // ^Z
    EXPECT_TRUE(WaitFor(
        [&] {
            drain();
            return ProcessState(player) == 'T';
        },
        10))
        << "not stopped";
    termios stopped{};
    tcgetattr(slave, &stopped);
    EXPECT_TRUE(SameSettings(before, stopped)) << "the terminal stays raw while stopped";
    kill(player, SIGCONT);
    EXPECT_TRUE(WaitFor(
        [&] {
            drain();
            return !echo_on();
        },
        10))
        << "no raw mode after fg";
    const long renders = CountLines(log, "render");
    EXPECT_TRUE(WaitFor(
        [&] {
            drain();
            return CountLines(log, "render") > renders;
        },
        10));
    type('q');
    int status = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            drain();
            return waitpid(shell, &status, WNOHANG) == shell;
        },
        30));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_TRUE(SameSettings(before, after));
    EXPECT_EQ(ReadFile(dir / "err"), "");
    if (waitpid(shell, &status, WNOHANG) == 0) {
        kill(player, SIGKILL);
        kill(shell, SIGKILL);
        waitpid(shell, &status, 0);
    }
    close(pid_pipe[0]);
    close(pid_pipe[1]);
    close(master);
    close(slave);
}

}  // namespace
