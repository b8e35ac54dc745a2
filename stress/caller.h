// SPDX-License-Identifier: GPL-2.0-or-later
// The stress test's player side: loads the plug-in on the host kit's PluginHost, calls its
// operations one at a time from the main or a second player thread, feeds PCM from a third,
// taps stderr, and checks each disable request before the host kit's answer.
#ifndef VPGLS_STRESS_CALLER_H
#define VPGLS_STRESS_CALLER_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "interpose.h"
#include "plugin_host.h"
#include "report.h"
#include "stderr_tap.h"
#include "watch.h"

// The PCM hand-offs of a second player thread, paced at a rate up to 10 kHz. Closed, it hands
// off nothing; Close() and SetRate(0) return only once no hand-off is in progress.
class Feeder {
public:
    Feeder();
    ~Feeder();
    void Attach(VisPlugin *vp);
    void Open();
    void Close();
    void SetRate(int per_second);
    int rate() const { return rate_.load(); }
    bool open() const;
    // Hand-offs begun from any thread (counted before the call).
    long blocks() const { return blocks_.load(); }
    void CountBlock() { blocks_.fetch_add(1); }
    // Durations of the hand-offs, all and those made while a frame was in progress.
    void TakeDurations(Series *all, Series *during_frame);

private:
    void Run();
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    VisPlugin *vp_ = nullptr;
    bool open_ = false;
    bool quit_ = false;
    std::atomic<int> rate_{0};
    std::atomic<long> blocks_{0};
    Series all_;
    Series during_frame_;
    std::mt19937 rng_;
};

// A second player thread that runs one operation at a time, synchronously for the caller.
class SecondCaller {
public:
    SecondCaller();
    ~SecondCaller();
    void Run(const std::function<void()> &job);
    // Begins a job and returns at once; Wait (timeout_ms < 0: without a limit) tells whether it
    // has returned. No other job begins until it has.
    void Begin(const std::function<void()> &job);
    bool Wait(int timeout_ms);
    bool Done();

private:
    void Loop();
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::function<void()> job_;
    bool has_job_ = false;
    bool quit_ = false;
};

struct DisableRecord {
    long stderr_offset = 0;  // bytes on the tap when the request came
    bool on_worker = false;  // made on the plug-in's worker thread
};

class Caller {
public:
    explicit Caller(const std::string &path);
    ~Caller();
    bool Load(std::string *error);
    // Where the disable answer reports a request it refuses.
    void set_report(Report *report) { report_ = report; }
    // Calls one slot of the descriptor on this thread, watched; an empty slot is skipped.
    static void Invoke(Call which, void (*fn)());
    // Standard output is still what it was when the run began (checked after every call).
    void CheckStdoutKept();
    void Unload();
    bool loaded() const { return host_.vp() != nullptr; }
    VisPlugin *vp() const { return host_.vp(); }
    void *dl_handle() const { return host_.dl_handle(); }

    // Runs an operation on this thread or on the second player thread.
    void RunOn(bool other, const std::function<void()> &op);
    // An operation on the second player thread while this one goes on (it must call nothing
    // into the plug-in meanwhile): begun, returned yet, waited for (timeout_ms < 0: no limit).
    void BeginOnOther(const std::function<void()> &op) { second_.Begin(op); }
    bool OtherReturned() { return second_.Done(); }
    bool WaitOther(int timeout_ms) { return second_.Wait(timeout_ms); }

    // Start-up with an optional injected fault, retrying (and counting) a start-up that failed
    // only because the X server refused the connection.
    struct InitOutcome {
        std::string text;  // what start-up wrote to stderr
        int disables = 0;  // disable requests it made
        std::vector<DisableRecord> records;
        long mark = 0;  // tap offset at its beginning
        double ms = 0;
        int refusals = 0;
    };
    InitOutcome Init(Fault fault, bool other);
    double Cleanup(bool other);  // milliseconds
    void Start(bool other);
    void Stop(bool other);
    // One hand-off from this thread with the given first samples (the feeder must be closed).
    double HandOff(gint16 left, gint16 right);

    bool running() const { return host_.running(); }
    bool playing() const { return host_.playing(); }
    // A start-up was made since the library was loaded: the plug-in has loaded the part of it
    // that holds SDL, which every shut-down from then on shuts down.
    bool started_since_load() const { return started_since_load_; }
    int answers() const { return host_.answers(); }
    bool WaitAnswered(int n, int timeout_ms) { return host_.WaitAnswered(n, timeout_ms); }
    std::vector<DisableRecord> DisablesSince(size_t first) const;
    size_t disable_count() const;

    Feeder &feeder() { return feeder_; }
    StderrTap &tap() { return tap_; }
    static int refusals_total() { return PluginHost::refusals_total(); }

private:
    // Records a disable request and checks it; false leaves it unanswered.
    bool OnRequest(VisPlugin *named);
    std::string path_;
    PluginHost host_;
    Feeder feeder_;
    SecondCaller second_;
    StderrTap tap_;
    mutable std::mutex disable_mutex_;
    std::vector<DisableRecord> records_;
    bool requested_ = false;  // a disable request came since the latest start-up
    bool started_since_load_ = false;
    Report *report_ = nullptr;
    std::string stdout_id_;
};

#endif  // VPGLS_STRESS_CALLER_H
