// SPDX-License-Identifier: GPL-2.0-or-later
// vpgls-play: runs a visualisation plug-in the way XMMS does, on the demo signal or a file,
// with sound, keys, snapshots and --stats. This file owns the run from start to exit status.
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "audio.h"
#include "display.h"
#include "monitor.h"
#include "find.h"
#include "options.h"
#include "plugin_file.h"
#include "present.h"
#include "session.h"
#include "signals.h"
#include "source.h"
#include "standard_descriptors.h"
#include "stats.h"
#include "terminal.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitBadInput = 1;
constexpr int kExitStartFailed = 3;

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

constexpr long long kStatusPeriodNs = 100000000LL;  // the status line: 10 times a second at most
constexpr long long kLookPeriodNs = 50000000LL;     // the longest wait between two looks
constexpr long long kGapNs = 200000000LL;           // a look this late may follow a stop
constexpr int kResumeWaitMs = 100;
constexpr long long kEndSlackNs = 40000000LL;  // see EndNs
constexpr long long kMaxLagNs = 500000000LL;   // this far behind, the pacing gives up the lag
constexpr int kMinSoundRate = 8000;            // slower files play silent

class Run {
public:
    Run(const Options &options, BlockSource *source, PluginSession *session, AudioOut *audio,
        Terminal *terminal, StatsRecorder *stats)
        : options_(options), source_(source), session_(session), audio_(audio), terminal_(terminal),
          stats_(stats), block_ns_(1e9 * kBlockFrames / source->sample_rate())
    {
        if (options.seconds > 0) {
            limit_ns_ = static_cast<long long>(options.seconds * 1e9);
            // The blocks that begin before the limit; the last one is cut at the limit.
            limit_blocks_ = std::max(
                1LL, static_cast<long long>(std::ceil(options.seconds * 1e9 / block_ns_ - 1e-6)));
        }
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
        last_look_ns_ = MonotonicNs();
        due_ns_ = static_cast<double>(last_look_ns_);
        resumes_ = ResumeCount();
        while (!quit_ && QuitSignal() == 0) {
            const long long now = Look();
            if (state_ != PlayState::kPlaying) {
                HandleKey(terminal_->WaitForInput(now + kLookPeriodNs));
            } else if (limit_ns_ >= 0 && played_ns_ >= EndNs()) {
                break;
            } else if (!more_blocks_) {
                // The last block lasts its time (without sound; with sound the device drains).
                if (audio_->is_open() || now >= static_cast<long long>(due_ns_))
                    break;
                HandleKey(terminal_->WaitForInput(WakeAt(now)));
            } else if (!audio_->is_open() && now < static_cast<long long>(due_ns_) &&
                       !ArrivedLive()) {
                // A live stream's next block ends the wait when it arrives.
                HandleKey(
                    terminal_->WaitForInput(WakeAt(now), source_->Live() ? source_->WaitFd() : -1));
            } else if (!source_->Ready()) {
                // A stream whose next block has not arrived: it comes when it comes, and
                // the blocks after it keep their own pace from there, without a burst.
                waited_for_source_ = true;
                HandleKey(terminal_->WaitForInput(WakeAt(now), source_->WaitFd()));
            } else {
                HandOver(now);
                HandleKey(terminal_->WaitForInput(-1));
            }
            ShowStatus();
        }
        Look();
        if (stats_ != nullptr)
            stats_->EndPlayback(played_ns_);
    }

    long long blocks() const { return blocks_; }

private:
    // Advances the playback clocks to now. After a stop (SIGSTOP or Ctrl-Z) and continue the
    // time since the last look is not counted and the pacing goes on from where it was, as an
    // output device does: no burst of the blocks of the stopped time.
    long long Look()
    {
        long long now = MonotonicNs();
        long resumes = ResumeCount();
        if (resumes == resumes_ && now - last_look_ns_ > kGapNs) {
            // Far longer than a wait: perhaps stopped, with the SIGCONT not taken yet.
            WaitForResume(resumes_, kResumeWaitMs);
            resumes = ResumeCount();
            now = MonotonicNs();
        }
        if (resumes != resumes_) {
            resumes_ = resumes;
            due_ns_ += static_cast<double>(now - last_look_ns_);
        } else if (state_ == PlayState::kPlaying) {
            played_ns_ += now - last_look_ns_;
            position_ns_ += now - last_look_ns_;
        }
        last_look_ns_ = now;
        return now;
    }

    // A live stream's block that arrived after the one before was handed over: its arrival
    // is its time, and waiting for the schedule would only add latency. A stream that is
    // ahead (a file through a pipe) keeps the schedule of its rate.
    bool ArrivedLive() const { return source_->Live() && source_->Ready(); }

    // The next time to look: the next block, the limit, or the next status line.
    long long WakeAt(long long now) const
    {
        // Waiting for a stream, the due time may be past: the stream's descriptor wakes it.
        long long at = waited_for_source_
                           ? now + kLookPeriodNs
                           : std::min(static_cast<long long>(due_ns_), now + kLookPeriodNs);
        if (limit_ns_ >= 0)
            at = std::min(at, now + (EndNs() - played_ns_));
        return at;
    }

    // --seconds ends playback at the limit once the blocks that begin before it are handed
    // over; a block due just before the limit and handed a little late still goes, within
    // kEndSlackNs, so that the count does not depend on how promptly the process woke up.
    // A run that is behind its blocks anyway ends at the limit.
    long long EndNs() const
    {
        const bool all_handed = !more_blocks_ || (limit_blocks_ >= 0 && blocks_ >= limit_blocks_);
        const bool behind = MonotonicNs() - static_cast<long long>(due_ns_) > kEndSlackNs;
        return limit_ns_ + (all_handed || behind ? 0 : kEndSlackNs);
    }

    void HandOver(long long now)
    {
        if (limit_blocks_ >= 0 && blocks_ >= limit_blocks_) {
            more_blocks_ = false;
            return;
        }
        PcmBlock block;
        const int frames = source_->Next(&block);
        if (frames == 0) {
            more_blocks_ = false;
            return;
        }
        if (waited_for_source_ || ArrivedLive()) {
            // The pace is the stream's own: from this block's arrival on.
            waited_for_source_ = false;
            due_ns_ = static_cast<double>(now);
        }
        if (!audio_->is_open() && now - static_cast<long long>(due_ns_) > kMaxLagNs) {
            // The machine cannot hand over blocks this fast: the lag is given up, not caught
            // up in a burst, and the user hears of it once.
            if (!said_behind_) {
                said_behind_ = true;
                char line[200];
                std::snprintf(line, sizeof line,
                              "vpgls-play: cannot keep up with %.6g blocks a second here (about "
                              "%.0f a second handed over); playing on as fast as it can",
                              1e9 / block_ns_,
                              static_cast<double>(blocks_) * 1e9 /
                                  static_cast<double>(std::max(1LL, played_ns_)));
                Say(line);
            }
            due_ns_ = static_cast<double>(now);
        }
        audio_->Play(block, frames);  // paces the run while sound plays
        session_->RenderPcm(block);
        ++blocks_;
        due_ns_ += block_ns_;
    }

    void HandleKey(int key)
    {
        switch (key) {
        case ' ':
            if (state_ == PlayState::kPlaying) {
                state_ = PlayState::kPaused;
            } else if (state_ == PlayState::kPaused) {
                state_ = PlayState::kPlaying;
                due_ns_ = static_cast<double>(MonotonicNs());
            }
            break;
        case 's':
        case 'S':
            if (state_ == PlayState::kStopped) {
                session_->PlaybackStart();
                state_ = PlayState::kPlaying;
                more_blocks_ = true;
                due_ns_ = static_cast<double>(MonotonicNs());
            } else {
                session_->PlaybackStop();
                source_->Rewind();
                position_ns_ = 0;
                state_ = PlayState::kStopped;
            }
            break;
        case 'q':
        case 'Q': quit_ = true; break;
        default: return;
        }
        status_changed_ = true;
    }

    void ShowStatus()
    {
        if (!terminal_->status())
            return;
        const long long t = MonotonicNs();
        if (last_status_ns_ != 0 && t - last_status_ns_ < kStatusPeriodNs)
            return;
        const char *state = state_ == PlayState::kPlaying  ? "playing"
                            : state_ == PlayState::kPaused ? "paused"
                                                           : "stopped";
        double elapsed = static_cast<double>(position_ns_) / 1e9;
        if (source_->total_seconds() >= 0)
            elapsed = std::min(elapsed, source_->total_seconds());
        std::string line = std::string("vpgls-play [") + state + "] " + Clock(elapsed) + " / " +
                           Clock(source_->total_seconds());
        if (!session_->enabled())
            line += " (no visuals)";
        if (terminal_->keys())
            line += "   space: pause  s: stop/start  q: quit";
        if (line == last_status_ && !status_changed_)
            return;
        last_status_ns_ = t;
        last_status_ = line;
        status_changed_ = false;
        terminal_->ShowStatus(line);
    }

    const Options &options_;
    BlockSource *source_;
    PluginSession *session_;
    AudioOut *audio_;
    Terminal *terminal_;
    StatsRecorder *stats_;
    double block_ns_;
    double due_ns_ = 0;        // when the next block is due, without sound
    long long limit_ns_ = -1;  // --seconds
    long long limit_blocks_ = -1;
    long long blocks_ = 0;
    long long played_ns_ = 0;    // time spent playing, for --seconds
    long long position_ns_ = 0;  // since the last start, for the status line
    long long last_look_ns_ = 0;
    long resumes_ = 0;
    bool more_blocks_ = true;
    bool waited_for_source_ = false;  // the stream kept the next block waiting
    bool said_behind_ = false;
    long long last_status_ns_ = 0;
    std::string last_status_;
    bool status_changed_ = false;
    PlayState state_ = PlayState::kStopped;
    bool quit_ = false;
};

// Stdout could not take what was written (a full disk, /dev/full, a closed pipe).
bool StdoutFailed()
{
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0)
        return false;
    Say(std::string("vpgls-play: cannot write to standard output: ") +
        (errno != 0 ? std::strerror(errno) : "write error"));
    return true;
}

// The whole run; main() only adds the answer to a lack of memory.
int RunPlayer(int argc, char **argv)
{
    // Before any descriptor of the player's own: a closed standard input or output would
    // otherwise be the next one it opens.
    if (!ReserveStandardDescriptors())
        return kExitBadInput;
    // Before any thread starts (the snapshot writer, libao's, the plug-in's): they all inherit
    // the blocked signals, which only the watcher takes.
    std::string message;
    if (!StartSignalWatcher(&message)) {
        Say(message);
        return kExitBadInput;
    }

    Options options;
    switch (ParseOptions(argc, argv, &options, &message)) {
    case ParseOutcome::kExitOk:
        std::fputs(message.c_str(), stdout);
        return StdoutFailed() ? kExitBadInput : kExitOk;
    case ParseOutcome::kExitError: Say(message); return kExitBadInput;
    case ParseOutcome::kRun: break;
    }

    // The file first: a missing or undecodable file is the cause to name, display or not.
    std::string error;
    std::unique_ptr<BlockSource> source =
        options.monitor      ? OpenMonitorSource(options.monitor_source, &error)
        : options.file_given ? OpenFileSource(options.file, options.raw, &error)
                             : MakeDemoSource(options.rate);
    if (source == nullptr) {
        Say(error);
        return kExitBadInput;
    }

    if (!ChooseVideoDriver(&error)) {
        Say(error);
        return kExitBadInput;
    }

    std::string plugin_path = PluginFilePath(options.plugin_path);
    if (options.plugin_path.empty() && !FindPlugin(&plugin_path, &error)) {
        Say("vpgls-play: " + error);
        return kExitBadInput;
    }

    std::unique_ptr<SnapshotWriter> snapshots;
    if (!options.snapshot_dir.empty()) {
        if (!MakeSnapshotDir(options.snapshot_dir, &error)) {
            Say(error);
            return kExitBadInput;
        }
        snapshots = std::make_unique<SnapshotWriter>(options.snapshot_dir, options.every_ms);
        if (!snapshots->Start(&error)) {
            Say(error);
            return kExitBadInput;
        }
    }
    std::unique_ptr<StatsRecorder> stats;
    if (options.stats)
        stats = std::make_unique<StatsRecorder>();

    PluginSession session;
    if (!session.Load(plugin_path, &error)) {
        Say(error);
        return kExitBadInput;
    }
    session.set_stats(stats.get());
    if (options.verbose) {
        Say("vpgls-play: plug-in " + plugin_path);
        Say("vpgls-play: playing " + source->Describe());
    }

    AudioOut audio;
    // The desktop's own sound is playing already; played again it would come back into the
    // monitor.
    bool want_sound = !options.no_audio && options.rate <= 0 && !options.monitor;
    if (want_sound && source->sample_rate() < kMinSoundRate) {
        Say("vpgls-play: " + (options.file == "-" ? std::string("standard input") : options.file) +
            " is sampled at " + std::to_string(static_cast<long>(source->sample_rate())) +
            " Hz, below what a sound device takes (" + std::to_string(kMinSoundRate) +
            " Hz); playing silent");
        want_sound = false;
    }
    std::string warning;
    if (want_sound && !audio.Open(static_cast<int>(source->sample_rate()), &warning))
        Say(warning);

    Terminal terminal;
    InstallPresentHooks(snapshots.get(), stats.get());

    // From here a quit signal asks for playback stop and shut-down first.
    SetOrderlyQuit(true);
    const std::set<pid_t> threads_before = ThreadIds();
    if (!session.Init()) {
        session.Shutdown();
        SetOrderlyQuit(false);
        audio.Close();
        terminal.Restore();
        return QuitSignal() != 0 ? 128 + QuitSignal() : kExitStartFailed;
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
    SetOrderlyQuit(false);
    audio.Close();
    terminal.Restore();

    int status = kExitOk;
    if (snapshots != nullptr) {
        std::string write_error;
        const std::string sheet = snapshots->Finish(&write_error);
        if (!write_error.empty()) {
            if (!snapshots->error_said())
                Say("vpgls-play: " + write_error);
            status = kExitBadInput;
        } else {
            const std::string line = "vpgls-play: " + std::to_string(snapshots->written()) +
                                     " pictures in " + snapshots->dir() +
                                     (sheet.empty() ? "" : ", contact sheet " + sheet);
            std::printf("%s\n", Printable(line).c_str());
        }
    }
    const std::string problem = source->EndProblem();
    if (!problem.empty()) {
        Say(problem);
        status = kExitBadInput;
    }
    if (stats != nullptr)
        stats->Report(stdout, PresentedFormat());
    if (StdoutFailed())
        status = kExitBadInput;
    if (QuitSignal() != 0)
        return 128 + QuitSignal();
    return status;
}

}  // namespace

int main(int argc, char **argv)
{
    // What the input can make large is bounded or refused with its own line; this takes what
    // is left (a small allocation under a tight limit) to one line and status 1, not an abort.
    // The plug-in's callers into the player catch their own (present.cpp, session.cpp).
    try {
        return RunPlayer(argc, argv);
    } catch (const std::bad_alloc &) {
        RestoreTerminalNow();
        SayFixed("vpgls-play: out of memory; ending");
        return kExitBadInput;
    }
}
