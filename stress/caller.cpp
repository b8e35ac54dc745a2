// SPDX-License-Identifier: GPL-2.0-or-later
// The player's side of the stress test: loading, the calling threads, the PCM feeder, the stderr
// tap and the disable answer.
#include "caller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "hooks.h"
#include "startup.h"
#include "watch.h"

namespace {

using Clock = std::chrono::steady_clock;

// The live Caller, set by its constructor and cleared by its destructor after the unload. Invoke
// is static and has no instance of its own, so it reaches the standard-output check through this
// pointer.
Caller *g_caller = nullptr;

double MsSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Identity of what fd 1 is open on, "" when it is closed.
std::string StdoutIdentity()
{
    struct stat st {};
    if (fstat(1, &st) != 0)
        return std::string();
    // Device and inode together name the open file, so a descriptor 1 that was closed and reopened
    // on another file gives a different string.
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

void SleepUs(long us)
{
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

// Tells a loop thread waiting on cv to quit, and waits for it to end.
void EndLoop(std::mutex &mutex, std::condition_variable &cv, bool *quit, std::thread *thread)
{
    {
        // The loops test the flag under this same mutex, so the notification cannot fall between a
        // loop's test and its sleep.
        std::lock_guard<std::mutex> lock(mutex);
        *quit = true;
    }
    cv.notify_all();
    thread->join();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Feeder::Feeder() : rng_(12345u)
{
    // Started in the body, not the initialiser list: thread_ is declared before the mutex, the
    // condition variable and the flags that Run uses.
    thread_ = std::thread([this] { Run(); });
}

Feeder::~Feeder()
{
    EndLoop(mutex_, cv_, &quit_, &thread_);
}

// Leaves the feeder closed as well, so a newly attached record gets no PCM before Open.
void Feeder::Attach(VisPlugin *vp)
{
    std::lock_guard<std::mutex> lock(mutex_);
    vp_ = vp;
    open_ = false;
}

void Feeder::Open()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
    }
    cv_.notify_all();
}

// Run holds the mutex across render_pcm, so taking it here waits for a hand-off in progress to
// return.
void Feeder::Close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
}

bool Feeder::open() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

void Feeder::SetRate(int per_second)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rate_.store(per_second);
    }
    cv_.notify_all();
}

// Both series are handed over and reset in one locked step, so a second call passes on only the
// hand-offs made since the first.
void Feeder::TakeDurations(Series *all, Series *during_frame)
{
    std::lock_guard<std::mutex> lock(mutex_);
    all->Merge(all_);
    during_frame->Merge(during_frame_);
    all_ = Series();
    during_frame_ = Series();
}

void Feeder::Run()
{
    // OnRequest takes a request from a thread without this mark for the worker's.
    hooks::MarkPlayerThread();
    gint16 block[kPcmChannels][kPcmSamples];
    // Noise over the whole 16-bit range: a remainder of 0 gives -32768 and 65535 gives 32767. The
    // fixed seed repeats the same sequence on every run.
    for (int c = 0; c < kPcmChannels; ++c)
        for (int i = 0; i < kPcmSamples; ++i)
            block[c][i] = static_cast<gint16>(static_cast<int>(rng_() % 65536u) - 32768);
    for (;;) {
        long pause_us;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock,
                     [this] { return quit_ || (open_ && rate_.load() > 0 && vp_ != nullptr); });
            if (quit_)
                return;
            // Only the first sample of each channel is renewed per block; the rest keeps the noise
            // filled in above.
            block[0][0] = static_cast<gint16>(static_cast<int>(rng_() % 65536u) - 32768);
            block[1][0] = static_cast<gint16>(static_cast<int>(rng_() % 65536u) - 32768);
            blocks_.fetch_add(1);
            // Sampled on both sides of the call: a frame that ended during it is caught here, one
            // that began during it and still runs is caught below. One that both began and ended
            // inside the call is not counted.
            const bool frame_before = hooks::FrameInProgress();
            const Clock::time_point t0 = Clock::now();
            {
                watch::CallScope call(Call::kRenderPcm);
                vp_->render_pcm(block);
            }
            const double ms = MsSince(t0);
            all_.Add(ms);
            if (frame_before || hooks::FrameInProgress())
                during_frame_.Add(ms);
            // Still under the lock that SetRate stores under, so this is the rate the wait found
            // above zero and the division cannot meet a 0. At 10000 a second the pause is 100 us.
            pause_us = 1000000L / rate_.load();
        }
        // Slept without the lock, so that Close, Attach and SetRate need not wait out the pause.
        // The pause comes on top of the hand-off's own time, so the real rate stays somewhat below
        // the one set.
        SleepUs(pause_us);
    }
}

// ---------------------------------------------------------------------------------------------

SecondCaller::SecondCaller()
{
    thread_ = std::thread([this] { Loop(); });
}

SecondCaller::~SecondCaller()
{
    EndLoop(mutex_, cv_, &quit_, &thread_);
}

void SecondCaller::Run(const std::function<void()> &job)
{
    Begin(job);
    Wait(-1);
}

// Waits for the previous job to end before it stores the new one. The function is copied, but
// whatever it captured by reference must live until the job has returned.
void SecondCaller::Begin(const std::function<void()> &job)
{
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return !has_job_; });
    job_ = job;
    has_job_ = true;
    // The loop, Begin and Wait sleep on the same condition variable with different tests, so
    // waking a single thread could pick one that has nothing to do.
    cv_.notify_all();
}

bool SecondCaller::Wait(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (timeout_ms < 0) {
        cv_.wait(lock, [this] { return !has_job_; });
        return true;
    }
    // False means that the job still runs; has_job_ stays set, and the next Begin waits for it.
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return !has_job_; });
}

bool SecondCaller::Done()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return !has_job_;
}

void SecondCaller::Loop()
{
    hooks::MarkPlayerThread();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return quit_ || has_job_; });
        // Quitting goes before a pending job: one that was begun but not yet picked up is dropped,
        // while one already running ends first.
        if (quit_)
            return;
        // Run unlocked, so that Done and a timed Wait can answer meanwhile. has_job_ stays true
        // until the job has returned, which keeps Begin from replacing it early.
        std::function<void()> job = job_;
        lock.unlock();
        job();
        lock.lock();
        has_job_ = false;
        cv_.notify_all();
    }
}

// ---------------------------------------------------------------------------------------------

Caller::Caller(const std::string &path) : path_(path), stdout_id_(StdoutIdentity())
{
    g_caller = this;
    PluginHost::Hooks h;
    h.on_request = [this](VisPlugin *named) { return OnRequest(named); };
    // The calls the host makes for its answer go through Invoke too, so they are watched and
    // followed by the standard-output check like the test's own.
    h.call = [](PluginHost::Slot slot, void (*fn)()) {
        hooks::AnswerScope answering;
        Invoke(slot == PluginHost::Slot::kCleanup ? Call::kCleanup : Call::kPlaybackStop, fn);
    };
    host_.set_hooks(std::move(h));
    hooks::Install();
    hooks::MarkPlayerThread();
}

Caller::~Caller()
{
    // Done in the body, while the feeder, the second thread and the tap still exist.
    Unload();
    g_caller = nullptr;
}

bool Caller::Load(std::string *error)
{
    bool loaded;
    {
        watch::CallScope call(Call::kLoad);
        loaded = host_.Load(path_, error);
    }
    if (!loaded)
        return false;
    feeder_.Attach(host_.vp());
    started_since_load_ = false;
    return true;
}

void Caller::Unload()
{
    if (host_.vp() == nullptr)
        return;
    // The feeder must let go before the library does: once these return, no hand-off is in
    // progress and its thread has no record left to call through.
    feeder_.Close();
    feeder_.Attach(nullptr);
    watch::CallScope call(Call::kUnload);
    host_.Unload();
}

// Returns only after op has ended, on either thread, so a time taken around it covers the whole
// operation and op may refer to the caller's locals.
void Caller::RunOn(bool other, const std::function<void()> &op)
{
    if (other)
        second_.Run(op);
    else
        op();
}

// The fault is armed once, before the first attempt, not again for a retry. mark stays at the
// start of the first attempt, while ms, disables and records are those of the last one.
Caller::InitOutcome Caller::Init(Fault fault, bool other)
{
    InitOutcome out;
    out.mark = tap_.Mark();
    started_since_load_ = true;
    feeder_.Close();  // no PCM before start-up has finished
    if (fault != Fault::kNone)
        ArmFault(fault);
    size_t before = 0;
    size_t requests = 0;
    VisPlugin *vp = host_.vp();
    auto attempt = [&] {
        const long mark = tap_.Mark();
        {
            std::lock_guard<std::mutex> lock(disable_mutex_);
            before = records_.size();
            // Each attempt counts as a start-up of its own; without this reset a retry's first
            // request would be refused as a second one.
            requested_ = false;
        }
        const Clock::time_point t0 = Clock::now();
        RunOn(other, [vp] { Invoke(Call::kInit, vp->init); });
        out.ms = MsSince(t0);
        std::string text = tap_.Since(mark);
        requests = disable_count() - before;
        return text;
    };
    const PluginHost::Startup s =
        host_.Init(attempt, [&] { RunOn(other, [vp] { Invoke(Call::kCleanup, vp->cleanup); }); });
    out.text = s.text;
    out.disables = static_cast<int>(requests);
    out.records = DisablesSince(before);
    out.refusals = s.refusals;
    // A request left unanswered (refused) leaves the plug-in running.
    host_.set_running(!s.answered);
    host_.set_playing(false);
    return out;
}

double Caller::Cleanup(bool other)
{
    feeder_.Close();  // no PCM once shut-down has begun
    VisPlugin *vp = host_.vp();
    // With other set, the time also includes handing the job to the second thread and hearing back
    // from it.
    const Clock::time_point t0 = Clock::now();
    RunOn(other, [vp] { Invoke(Call::kCleanup, vp->cleanup); });
    const double ms = MsSince(t0);
    host_.set_running(false);
    host_.set_playing(false);
    return ms;
}

void Caller::Start(bool other)
{
    VisPlugin *vp = host_.vp();
    RunOn(other, [vp] { Invoke(Call::kPlaybackStart, vp->playback_start); });
    host_.set_playing(true);
}

void Caller::Stop(bool other)
{
    // Cleared before the call, whereas Start sets it after its own, so playing() is true only
    // between a start that has returned and the beginning of the stop.
    host_.set_playing(false);
    VisPlugin *vp = host_.vp();
    RunOn(other, [vp] { Invoke(Call::kPlaybackStop, vp->playback_stop); });
}

double Caller::HandOff(gint16 left, gint16 right)
{
    gint16 block[kPcmChannels][kPcmSamples];
    FillBlock(block, left, right);
    feeder_.CountBlock();
    const Clock::time_point t0 = Clock::now();
    {
        watch::CallScope call(Call::kRenderPcm);
        // Called directly because Invoke takes only functions without arguments; hence the
        // separate watch scope.
        host_.vp()->render_pcm(block);
    }
    return MsSince(t0);
}

// Returns a copy, so the caller can read it while another thread adds a record. With 3 records,
// first = 1 gives the last two, and first = 3 or more gives none.
std::vector<DisableRecord> Caller::DisablesSince(size_t first) const
{
    std::lock_guard<std::mutex> lock(disable_mutex_);
    if (first >= records_.size())
        return {};
    return std::vector<DisableRecord>(records_.begin() + static_cast<long>(first), records_.end());
}

size_t Caller::disable_count() const
{
    std::lock_guard<std::mutex> lock(disable_mutex_);
    return records_.size();
}

void Caller::Invoke(Call which, void (*fn)())
{
    if (fn == nullptr)
        return;  // an empty slot is not called, as the player does not
    watch::CallScope call(which);
    fn();
    if (g_caller != nullptr)
        g_caller->CheckStdoutKept();
}

void Caller::CheckStdoutKept()
{
    const std::string now = StdoutIdentity();
    // Without a report the old identity is kept, so a change made before set_report shows up at
    // the first check after it.
    if (report_ == nullptr || now == stdout_id_)
        return;
    report_->Check(false, "process.stdout-kept",
                   now.empty() ? "the plug-in closed standard output"
                               : "the plug-in replaced standard output");
    // The new identity becomes the reference, so one change is reported once and not again after
    // each later call.
    stdout_id_ = now;
}

// Answered as the player does, once per start-up and only for the plug-in's own record: a
// request naming anything else, or a second one, is reported and left unanswered.
bool Caller::OnRequest(VisPlugin *named)
{
    VisPlugin *vp = host_.vp();
    DisableRecord record;
    record.stderr_offset = tap_.Mark();
    record.on_worker = !hooks::OnPlayerThread();
    bool again;
    {
        // Testing and setting requested_ in one locked step lets only one of two simultaneous
        // requests find it false. The record is stored before the checks, so refused requests
        // count in disable_count too.
        std::lock_guard<std::mutex> lock(disable_mutex_);
        records_.push_back(record);
        again = requested_;
        requested_ = true;
    }
    // Without a report the same two rules still decide the answer; only nothing is recorded.
    if (report_ != nullptr) {
        if (!report_->Check(named == vp && vp != nullptr, "disable.names-the-plug-in",
                            named == nullptr ? "the disable request named a null pointer, "
                                               "not the plug-in's record"
                                             : "the disable request named another record "
                                               "than the plug-in's"))
            return false;
        if (!report_->Check(!again, "disable.once-per-start-up",
                            "a second disable request came before the next start-up"))
            return false;
    } else if (named != vp || vp == nullptr || again) {
        return false;
    }
    // The player takes the plug-in off its list first, so no more PCM reaches it.
    if (record.on_worker)
        feeder_.Close();
    // A request from a player thread leaves the feeder alone: closing it on the feeder's own
    // thread, inside render_pcm, would lock a mutex that thread already holds.
    return true;
}
