// SPDX-License-Identifier: GPL-2.0-or-later
// The monitor source: the server asked once for the source's name and rate (main thread),
// then a recording thread reads blocks into a short queue that the main thread takes from,
// woken through a pipe.
#include "monitor.h"

#include <fcntl.h>
#include <pthread.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>
#include <pulse/introspect.h>
#include <pulse/context.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

constexpr char kClientName[] = "vpgls-play";
constexpr char kDefaultMonitor[] = "@DEFAULT_MONITOR@";
// Blocks waiting for the player at most: a stopped or paused run keeps only the newest.
constexpr size_t kMaxQueued = 8;
// Counts passes of the connection loop in AskServer, each sleeping 1 ms, so 5000 passes take about
// five seconds or a little more. Only connecting is bounded by it, not the query that follows.
constexpr int kServerWaitMs = 5000;

// Filled in by the callback inside AskServer. found stays false when the server knows no such
// source, and done marks the closing call of the list.
struct SourceFacts {
    std::string name;
    std::string description;
    unsigned rate = 0;
    bool done = false;
    bool found = false;
};

// The source's real name and rate, from the server; false with the reason in *why.
bool AskServer(const std::string &wanted, SourceFacts *facts, std::string *why)
{
    // The loop is driven by hand on the calling thread: callbacks run only inside
    // pa_mainloop_iterate, so facts needs no lock and outlives the query.
    pa_mainloop *loop = pa_mainloop_new();
    if (loop == nullptr) {
        *why = "cannot make libpulse's main loop";
        return false;
    }
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), kClientName);
    bool ok = false;
    if (context != nullptr &&
        pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        int waited = 0;
        pa_context_state_t state;
        // Iterating without blocking and then sleeping lets the wait be counted. A refused
        // connection leaves the good states and ends the loop at once, without using up the limit.
        while ((state = pa_context_get_state(context)) != PA_CONTEXT_READY &&
               PA_CONTEXT_IS_GOOD(state) && waited < kServerWaitMs) {
            pa_mainloop_iterate(loop, 0, nullptr);
            usleep(1000);
            ++waited;
        }
        if (state == PA_CONTEXT_READY) {
            pa_operation *op = pa_context_get_source_info_by_name(
                context, wanted.c_str(),
                [](pa_context *, const pa_source_info *info, int eol, void *data) {
                    SourceFacts *f = static_cast<SourceFacts *>(data);
                    // The closing call carries no source: eol is positive at the end of the list
                    // and negative on an error. Either way done is set, and after an error found
                    // is still false.
                    if (eol != 0) {
                        f->done = true;
                        return;
                    }
                    if (info != nullptr) {
                        f->found = true;
                        f->name = info->name != nullptr ? info->name : "";
                        f->description = info->description != nullptr ? info->description : "";
                        f->rate = info->sample_spec.rate;
                    }
                },
                facts);
            // This iteration blocks until something happens. The wait ends with the closing
            // callback, with an operation no longer running (as when the connection drops), or
            // with a failing loop.
            while (op != nullptr && !facts->done &&
                   pa_operation_get_state(op) == PA_OPERATION_RUNNING &&
                   pa_mainloop_iterate(loop, 1, nullptr) >= 0) {
            }
            if (op != nullptr)
                pa_operation_unref(op);
            ok = true;
            // A rate of 0 is refused along with a missing source, because the player divides by
            // the rate to get the duration of a block.
            if (!facts->found || facts->rate == 0) {
                *why = wanted == kDefaultMonitor
                           ? "the sound server has no default output to monitor"
                           : "the sound server has no source \"" + wanted +
                                 "\" (pactl list short sources lists those it has)";
                ok = false;
            }
        } else {
            *why = std::string("no sound server answers (PulseAudio, or PipeWire's PulseAudio "
                               "server): ") +
                   pa_strerror(pa_context_errno(context));
        }
        pa_context_disconnect(context);
    } else {
        *why = std::string("no sound server answers (PulseAudio, or PipeWire's PulseAudio "
                           "server): ") +
               (context != nullptr ? pa_strerror(pa_context_errno(context)) : "no context");
    }
    if (context != nullptr)
        pa_context_unref(context);
    // The context works through this loop's API, so the loop is freed only after the context is
    // released.
    pa_mainloop_free(loop);
    return ok;
}

// Shared by two threads: the recorder appends blocks under mutex_, and the main thread takes them
// with Next. The pipe only wakes a waiting main thread; whether there is a block is decided by
// queue_, not by the number of bytes in the pipe.
class MonitorSource : public BlockSource {
public:
    MonitorSource(pa_simple *stream, SourceFacts facts, int wake_read, int wake_write)
        : stream_(stream), facts_(std::move(facts)), wake_read_(wake_read), wake_write_(wake_write)
    {
    }
    ~MonitorSource() override
    {
        // The recorder uses the stream and the pipe until it returns, so it is joined before they
        // are released. It sees the flag only between reads, so the join can last until the
        // current read ends.
        stop_.store(true);
        if (started_)
            pthread_join(thread_, nullptr);
        pa_simple_free(stream_);
        close(wake_read_);
        close(wake_write_);
    }
    MonitorSource(const MonitorSource &) = delete;
    MonitorSource &operator=(const MonitorSource &) = delete;

    bool Start(std::string *error)
    {
        const int failure = pthread_create(&thread_, nullptr, &MonitorSource::Record, this);
        if (failure != 0) {
            *error = std::string("vpgls-play: --monitor: cannot start the thread that records: ") +
                     std::strerror(failure);
            return false;
        }
        started_ = true;
        return true;
    }

    bool Ready() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The end counts as ready too: the player then calls Next, gets 0 and finishes instead of
        // waiting for a block that will not come.
        return !queue_.empty() || ended_;
    }
    int WaitFd() const override { return wake_read_; }
    bool Live() const override { return true; }

    int Next(PcmBlock *block) override
    {
        char drained[64];
        // Empties the pipe before looking at the queue; the non-blocking read end stops the loop.
        // Blocks may remain queued with no byte left, so Ready has to be asked before waiting on
        // the descriptor again.
        while (read(wake_read_, drained, sizeof drained) > 0) {
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // The player takes 0 as the end of the stream, so Next is to be called only after Ready
        // said true. Blocks queued before a failure are still handed out first, since ended_ is
        // not looked at here.
        if (queue_.empty())
            return 0;
        *block = queue_.front();
        queue_.pop_front();
        return kBlockFrames;
    }
    // What the desktop plays goes on while stopped: a start takes it up where it is.
    void Rewind() override {}
    double sample_rate() const override { return facts_.rate; }
    double total_seconds() const override { return -1; }
    std::string Describe() const override
    {
        return "the sound server's source " + facts_.name +
               (facts_.description.empty() ? "" : " (" + facts_.description + ")") + " at " +
               std::to_string(facts_.rate) + " Hz";
    }
    std::string EndProblem() const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return problem_;
    }

private:
    static void *Record(void *self)
    {
        static_cast<MonitorSource *>(self)->RecordLoop();
        return nullptr;
    }
    void RecordLoop()
    {
        gint16 interleaved[kBlockFrames * kPcmChannels];
        while (!stop_.load()) {
            int error = 0;
            if (pa_simple_read(stream_, interleaved, sizeof interleaved, &error) < 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                // Said once, at the end, with status 1; the run ends as at a stream's end.
                try {
                    // Building the text can run out of memory, and an exception leaving the thread
                    // would end the process. ended_ is set after the try, so playback finishes
                    // even if the line is lost.
                    problem_ = std::string("vpgls-play: --monitor: the sound server stopped "
                                           "sending: ") +
                               pa_strerror(error);
                } catch (...) {
                }
                ended_ = true;
                break;
            }
            PcmBlock block;
            for (int i = 0; i < kBlockFrames; ++i) {
                // Samples alternate between the channels: frame 3 takes elements 6 and 7.
                block.data[0][i] = interleaved[2 * i];
                block.data[1][i] = interleaved[2 * i + 1];
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // With 8 blocks waiting, a ninth pushes out the oldest, so the recorder does not
                // wait for the player and the delay stays bounded.
                if (queue_.size() >= kMaxQueued)
                    queue_.pop_front();
                queue_.push_back(block);
            }
            // Sent after the block is queued, so a woken main thread finds it. If the pipe is full
            // the write fails harmlessly: the descriptor is readable already.
            const char byte = 1;
            (void)!write(wake_write_, &byte, 1);
        }
        // Wakes a main thread waiting on the pipe after a failed read, when no further block will
        // do so.
        const char byte = 1;
        (void)!write(wake_write_, &byte, 1);
    }

    pa_simple *stream_;
    SourceFacts facts_;
    int wake_read_;
    int wake_write_;
    pthread_t thread_{};
    bool started_ = false;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;  // the queue, the end and its line: recorder and main thread
    std::deque<PcmBlock> queue_;
    bool ended_ = false;
    std::string problem_;
};

}  // namespace

std::unique_ptr<BlockSource> OpenMonitorSource(const std::string &source, std::string *error)
{
    const std::string wanted = source.empty() ? kDefaultMonitor : source;
    SourceFacts facts;
    std::string why;
    if (!AskServer(wanted, &facts, &why)) {
        *error = "vpgls-play: --monitor: " + why;
        return nullptr;
    }
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16NE;
    spec.channels = kPcmChannels;
    // Recording at the source's own rate, under the name the server returned, keeps the stream on
    // the source that was asked about, even if the default changes in between.
    spec.rate = facts.rate;
    // The server sends a block at a time: each comes as soon as it is recorded.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.fragsize = kBlockFrames * kPcmChannels * sizeof(gint16);
    int failure = 0;
    pa_simple *stream = pa_simple_new(nullptr, kClientName, PA_STREAM_RECORD, facts.name.c_str(),
                                      "what the desktop plays, for the scope", &spec, nullptr,
                                      &attributes, &failure);
    if (stream == nullptr) {
        *error = "vpgls-play: --monitor: cannot record " + facts.name + ": " + pa_strerror(failure);
        return nullptr;
    }
    int wake[2];
    // Both ends must be non-blocking: Next drains until nothing is left, and the recorder must not
    // hang on a full pipe.
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        pa_simple_free(stream);
        *error = std::string("vpgls-play: --monitor: cannot make a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    // From here the object owns the stream and both descriptors. If Start fails, its destructor
    // releases them, and started_ keeps it from joining a thread that does not exist.
    auto monitor = std::make_unique<MonitorSource>(stream, facts, wake[0], wake[1]);
    if (!monitor->Start(error))
        return nullptr;
    return monitor;
}
