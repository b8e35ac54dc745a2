// vpgls-play: runs a visualisation plug-in the way XMMS does, on the demo signal or a file,
// with sound, keys, snapshots and --stats. This file owns the run from start to exit status.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio.h"
#include "options.h"
#include "present.h"
#include "session.h"
#include "source.h"
#include "stats.h"
#include "terminal.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitBadInput = 1;
constexpr int kExitStartFailed = 3;
constexpr int kExitNoValidator = 127;

std::string ExeDir()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return ".";
    buffer[n] = '\0';
    std::string path(buffer);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string RealPath(const std::string &path)
{
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

bool Exists(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// --validate: the validator lives next to this program.
int ExecValidator(int argc, char **argv)
{
    const std::string validator = ExeDir() + "/vpgls-validate";
    if (access(validator.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "vpgls-play: --validate: the validator is not built (%s does not "
                             "exist); build the vpgls-validate target\n", validator.c_str());
        return kExitNoValidator;
    }
    std::vector<char *> args;
    args.push_back(const_cast<char *>(validator.c_str()));
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(validator.c_str(), args.data());
    std::perror(("vpgls-play: " + validator).c_str());
    return kExitNoValidator;
}

// The built plug-in when this is the built player; otherwise the installed one next to it.
bool FindPlugin(std::string *path, std::string *error)
{
    const std::string exe_dir = ExeDir();
    const std::string built = VPGLS_BUILT_PLUGIN;
    const std::string relative = exe_dir + "/" + VPGLS_PLUGIN_DIR_FROM_BIN + "/libvpgls.so";
    const std::string absolute = std::string(VPGLS_PLUGIN_DIR_ABS) + "/libvpgls.so";
    std::vector<std::string> candidates;
    if (RealPath(exe_dir) == RealPath(VPGLS_BUILD_BIN_DIR))
        candidates = {built, relative, absolute};
    else
        candidates = {relative, absolute, built};
    for (const std::string &c : candidates) {
        if (Exists(c)) {
            *path = RealPath(c);
            return true;
        }
    }
    *error = "vpgls-play: no plug-in found (looked for " + candidates[0] + ", " + candidates[1] +
             " and " + candidates[2] + "); name one with --plugin PATH";
    return false;
}

std::string Clock(double seconds)
{
    if (seconds < 0)
        return "--:--";
    const long total = static_cast<long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

enum class PlayState { kPlaying, kPaused, kStopped };

class Run {
public:
    Run(const Options &options, BlockSource *source, PluginSession *session, AudioOut *audio,
        Terminal *terminal, StatsRecorder *stats)
        : options_(options), source_(source), session_(session), audio_(audio),
          terminal_(terminal), stats_(stats),
          block_ns_(1e9 * kBlockFrames / source->sample_rate())
    {
        if (options.seconds > 0)
            limit_blocks_ = std::max(1LL, std::llround(options.seconds * source->sample_rate() /
                                                       kBlockFrames));
    }

    // Idle time after start-up, for --stats. Returns false when the user quit meanwhile.
    bool Idle(double seconds)
    {
        const long long end = MonotonicNs() + static_cast<long long>(seconds * 1e9);
        while (MonotonicNs() < end) {
            const int key = terminal_->WaitForInput(end);
            if (QuitSignal() != 0 || key == 'q' || key == 'Q')
                return false;
        }
        return true;
    }

    void Play()
    {
        if (stats_ != nullptr)
            stats_->BeginPlayback();
        session_->PlaybackStart();
        state_ = PlayState::kPlaying;
        next_ns_ = static_cast<double>(MonotonicNs());
        while (!quit_ && QuitSignal() == 0) {
            if (state_ == PlayState::kPlaying) {
                if (limit_blocks_ >= 0 && blocks_ >= limit_blocks_) {
                    FinishLastBlock();
                    break;
                }
                if (!audio_->is_open()) {
                    const int key = terminal_->WaitForInput(static_cast<long long>(next_ns_));
                    if (key >= 0 || QuitSignal() != 0) {
                        HandleKey(key);
                        continue;
                    }
                }
                PcmBlock block;
                const int frames = source_->Next(&block);
                if (frames == 0) {
                    FinishLastBlock();
                    break;
                }
                audio_->Play(block, frames);  // paces the run while sound plays
                session_->RenderPcm(block);
                ++blocks_;
                position_frames_ += frames;
                next_ns_ += block_ns_;
                HandleKey(terminal_->WaitForInput(-1));
            } else {
                HandleKey(terminal_->WaitForInput(MonotonicNs() + 200000000LL));
            }
            ShowStatus(false);
        }
        ShowStatus(true);
        if (stats_ != nullptr)
            stats_->EndPlayback();
    }

    long long blocks() const { return blocks_; }

private:
    void FinishLastBlock()
    {
        // Without sound the last block still lasts its time; with sound the device drains it.
        if (!audio_->is_open()) {
            while (QuitSignal() == 0 && MonotonicNs() < static_cast<long long>(next_ns_)) {
                const int key = terminal_->WaitForInput(static_cast<long long>(next_ns_));
                if (key == 'q' || key == 'Q')
                    break;
            }
        }
    }

    void HandleKey(int key)
    {
        switch (key) {
        case ' ':
            if (state_ == PlayState::kPlaying) {
                state_ = PlayState::kPaused;
            } else if (state_ == PlayState::kPaused) {
                state_ = PlayState::kPlaying;
                next_ns_ = static_cast<double>(MonotonicNs());
            }
            break;
        case 's':
        case 'S':
            if (state_ == PlayState::kStopped) {
                session_->PlaybackStart();
                state_ = PlayState::kPlaying;
                next_ns_ = static_cast<double>(MonotonicNs());
            } else {
                session_->PlaybackStop();
                source_->Rewind();
                position_frames_ = 0;
                state_ = PlayState::kStopped;
            }
            break;
        case 'q':
        case 'Q':
            quit_ = true;
            break;
        default:
            break;
        }
        ShowStatus(true);
    }

    void ShowStatus(bool now)
    {
        if (!terminal_->status())
            return;
        const long long t = MonotonicNs();
        if (!now && t - last_status_ns_ < 250000000LL)
            return;
        last_status_ns_ = t;
        const char *state = state_ == PlayState::kPlaying  ? "playing"
                            : state_ == PlayState::kPaused ? "paused"
                                                           : "stopped";
        const double elapsed = static_cast<double>(position_frames_) / source_->sample_rate();
        std::string line = std::string("vpgls-play [") + state + "] " + Clock(elapsed) + " / " +
                           Clock(source_->total_seconds());
        if (!session_->enabled())
            line += " (no visuals)";
        if (terminal_->keys())
            line += "   space: pause  s: stop/start  q: quit";
        terminal_->ShowStatus(line);
    }

    const Options &options_;
    BlockSource *source_;
    PluginSession *session_;
    AudioOut *audio_;
    Terminal *terminal_;
    StatsRecorder *stats_;
    double block_ns_;
    double next_ns_ = 0;
    long long limit_blocks_ = -1;
    long long blocks_ = 0;
    long long position_frames_ = 0;
    long long last_status_ns_ = 0;
    PlayState state_ = PlayState::kStopped;
    bool quit_ = false;
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::string(argv[1]) == "--validate")
        return ExecValidator(argc, argv);

    Options options;
    std::string message;
    switch (ParseOptions(argc, argv, &options, &message)) {
    case ParseOutcome::kExitOk:
        std::fputs(message.c_str(), stdout);
        return kExitOk;
    case ParseOutcome::kExitError:
        std::fprintf(stderr, "%s\n", message.c_str());
        return kExitBadInput;
    case ParseOutcome::kRun:
        break;
    }

    // Before any thread starts (the snapshot writer, libao's, the plug-in's): they all inherit
    // the blocked SIGINT and SIGTERM, which only the main thread takes, in its waits.
    InstallSignalHandlers();

    std::string error;
    std::unique_ptr<BlockSource> source = options.file.empty()
                                              ? MakeDemoSource(options.rate)
                                              : OpenFileSource(options.file, &error);
    if (source == nullptr) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitBadInput;
    }

    std::string plugin_path = options.plugin_path;
    if (plugin_path.empty() && !FindPlugin(&plugin_path, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitBadInput;
    }

    std::unique_ptr<SnapshotWriter> snapshots;
    if (!options.snapshot_dir.empty()) {
        if (!MakeSnapshotDir(options.snapshot_dir, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return kExitBadInput;
        }
        snapshots = std::make_unique<SnapshotWriter>(options.snapshot_dir, options.every_ms);
    }
    std::unique_ptr<StatsRecorder> stats;
    if (options.stats)
        stats = std::make_unique<StatsRecorder>();

    PluginSession session;
    if (!session.Load(plugin_path, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitBadInput;
    }
    session.set_stats(stats.get());
    if (options.verbose)
        std::fprintf(stderr, "vpgls-play: plug-in %s\nvpgls-play: playing %s\n",
                     plugin_path.c_str(), source->Describe().c_str());

    AudioOut audio;
    const bool want_sound = !options.no_audio && options.rate <= 0;
    std::string warning;
    if (want_sound && !audio.Open(static_cast<int>(source->sample_rate()), &warning))
        std::fprintf(stderr, "%s\n", warning.c_str());

    Terminal terminal;
    InstallPresentHooks(snapshots.get(), stats.get());

    const std::set<pid_t> threads_before = ThreadIds();
    if (!session.Init()) {
        session.Shutdown();
        audio.Close();
        terminal.Restore();
        return kExitStartFailed;
    }
    if (stats != nullptr) {
        std::set<pid_t> created;
        for (pid_t tid : ThreadIds())
            if (threads_before.count(tid) == 0)
                created.insert(tid);
        stats->set_plugin_threads(created);
    }

    Run run(options, source.get(), &session, &audio, &terminal, stats.get());
    bool go_on = QuitSignal() == 0;
    if (go_on && stats != nullptr && options.idle_seconds > 0) {
        long long cpu0 = 0;
        for (pid_t tid : stats->plugin_threads())
            cpu0 += std::max(0LL, ThreadCpuNs(tid));
        const long long t0 = MonotonicNs();
        go_on = run.Idle(options.idle_seconds);
        long long cpu1 = 0;
        for (pid_t tid : stats->plugin_threads())
            cpu1 += std::max(0LL, ThreadCpuNs(tid));
        stats->SetIdle(static_cast<double>(MonotonicNs() - t0) / 1e9, cpu1 - cpu0, go_on);
    }
    if (go_on)
        run.Play();

    session.Shutdown();
    audio.Close();
    terminal.Restore();

    int status = kExitOk;
    if (snapshots != nullptr) {
        std::string write_error;
        const std::string sheet = snapshots->Finish(&write_error);
        if (!write_error.empty()) {
            std::fprintf(stderr, "vpgls-play: %s\n", write_error.c_str());
            status = kExitBadInput;
        } else {
            std::printf("vpgls-play: %d pictures in %s%s%s\n", snapshots->written(),
                        snapshots->dir().c_str(), sheet.empty() ? "" : ", contact sheet ",
                        sheet.c_str());
        }
    }
    if (stats != nullptr)
        stats->Report(stdout, PresentedFormat());
    std::fflush(stdout);
    if (QuitSignal() != 0)
        return 128 + QuitSignal();
    return status;
}
