// SPDX-License-Identifier: GPL-2.0-or-later
// The stages: the descriptor, start-up/shut-down cycles, random call sequences (a table of
// weighted operations per state of the plug-in) and rounds of faults.
#include "stress_test.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "common.h"
#include "hooks.h"
#include "lines.h"
#include "loader.h"
#include "watch.h"

namespace {

// Drives the plug-in through stages 1, 2, 3 and 5 of the run and books the outcome of each step in
// the report. The descriptor stage has to come first, because it loads the library through
// caller_, which the later stages then start, play and shut down. Each stage sets its number in
// watch, which Report::Check stores with the first failure, and compares the failure total before
// and after to print its own verdict. The flag must_init_ tells the random stage that a fault was
// injected and a clean start-up is due.
struct RandomOp {
    int weight;
    const char *name;
    std::function<void()> action;
};

// Gives back one dlopen reference, marked as an unload for watch while it runs. The library stays
// mapped as long as another handle holds it.
void Unclose(void *handle)
{
    watch::CallScope call(Call::kUnload);
    dlclose(handle);
}

}  // namespace

// One playing cycle with fixed choices, so that every run shuts the plug-in down once while the
// worker's frame is held; it draws nothing from the seed.
void StressTest::HeldFrameCycle()
{
    // Without a successful start-up there is nothing to play or shut down, so the feeder is left
    // alone.
    if (!CleanInit(false))
        return;
    Feeder &feeder = caller_.feeder();
    feeder.SetRate(1000);
    feeder.Open();
    CheckedStart(false);
    // The second argument asks for the shut-down during a held frame; the random stage passes it
    // with a chance of 0.3.
    CheckedCleanup(false, true);
}

// Returns false only when the library cannot be opened, gives no descriptor or fails the player's
// load; load_error_ is then printed. Failed checks do not change the result. The stage opens the
// library through its own handle first, so that it sees the record before the player has written
// to it.
bool StressTest::StageDescriptor()
{
    watch::SetStage(1);
    std::printf("stage 1: descriptor\n");
    const long failed0 = r_->failed();
    void *h = nullptr;
    get_vplugin_info_fn get = nullptr;
    bool opened;
    {
        // The inner block ends the scope right after the load, so that the printing below is not
        // taken for part of the call.
        watch::CallScope call(Call::kLoad);
        opened = OpenPluginLibrary(o_.plugin, &h, &get, &load_error_);
    }
    if (!opened) {
        std::printf("  %s\n", load_error_.c_str());
        return false;
    }
    auto get_record = [get] {
        watch::CallScope call(Call::kGetInfo);
        return get();
    };
    VisPlugin *vp = get_record();
    if (vp == nullptr) {
        load_error_ = "not a plug-in: get_vplugin_info returned no descriptor";
        std::printf("  %s\n", load_error_.c_str());
        Unclose(h);
        return false;
    }
    // This must run before caller_.Load, which hands out the same record with the player's slots
    // filled.
    r_->Check(vp->handle == nullptr && vp->filename == nullptr && vp->xmms_session == 0 &&
                  vp->disable_plugin == nullptr,
              "descriptor.player-slots-empty",
              "the player's slots are not empty before it fills them");
    // Its description, channels and empty configure slot are the plug-in tests' (Descriptor.*).
    // The optional slots are called only when filled, as the player does.
    std::printf("  optional slots: about %s, configure %s, render_freq %s\n",
                vp->about ? "filled" : "empty (not called)",
                vp->configure ? "filled (not called)" : "empty",
                vp->render_freq ? "filled" : "empty (not called)");
    // The record's own address gives the base address of the plug-in's library, against which each
    // slot is compared.
    Dl_info self{};
    dladdr(vp, &self);
    const struct {
        const char *name;
        void *fn;
    } slots[] = {
        {"init", reinterpret_cast<void *>(vp->init)},
        {"cleanup", reinterpret_cast<void *>(vp->cleanup)},
        {"about", reinterpret_cast<void *>(vp->about)},
        {"playback_start", reinterpret_cast<void *>(vp->playback_start)},
        {"playback_stop", reinterpret_cast<void *>(vp->playback_stop)},
        {"render_pcm", reinterpret_cast<void *>(vp->render_pcm)},
        {"render_freq", reinterpret_cast<void *>(vp->render_freq)},
    };
    for (const auto &slot : slots) {
        Dl_info info{};
        // An empty slot fails as well as one that points into another library. All seven slots
        // share one check name, so if all seven failed, the report would count 7 and keep the
        // details of the first 5.
        const bool inside =
            slot.fn != nullptr && dladdr(slot.fn, &info) != 0 && info.dli_fbase == self.dli_fbase;
        r_->Check(inside, "descriptor.operations",
                  Fmt("the %s slot is %s", slot.name,
                      slot.fn ? "outside the plug-in" : "empty, which this plug-in fills"));
    }
    r_->Check(dlsym(h, "vpgls_vtable") == vp, "descriptor.exported-record",
              "vpgls_vtable is not the record get_vplugin_info returns");
    r_->Check(get_record() == vp, "descriptor.same-record",
              "a second call returned another record");

    std::string error;
    // This is the player's own load, on top of the handle h; h has to be given back on failure
    // too.
    if (!caller_.Load(&error)) {
        load_error_ = error;
        std::printf("  %s\n", load_error_.c_str());
        Unclose(h);
        return false;
    }
    caller_.vp()->xmms_session = kPlayerSession;
    // Asking for the record again after the player has written to it shows whether
    // get_vplugin_info hands back the same record or resets its fields.
    VisPlugin *again = get_record();
    r_->Check(again == vp && caller_.vp() == vp, "descriptor.same-record",
              "the player's load gave another record");
    r_->Check(again->handle == caller_.dl_handle() && again->filename != nullptr &&
                  o_.plugin == again->filename && again->xmms_session == kPlayerSession &&
                  again->disable_plugin != nullptr,
              "descriptor.player-writes-stay", "what the player wrote into the record is gone");
    // The copy is taken after the player's writes, so it includes the handle, file name and
    // session.
    snapshot_ = *vp;
    Unclose(h);  // the player's own handle keeps the library loaded

    EmptyCallbacks();  // before any start-up, as the player may call about at any time
    // Failures are the growth of the grand total during this stage, under whatever name, while
    // passes are counted by the descriptor prefix. Failures from EmptyCallbacks are therefore
    // included.
    const long failed = r_->failed() - failed0;
    std::printf("  %ld checks, %s\n", r_->PassedUnder("descriptor.") + failed,
                failed == 0 ? "all held" : "SOME FAILED");
    return true;
}

void StressTest::StageCycles()
{
    watch::SetStage(2);
    std::printf("stage 2: %d start-up/shut-down cycles\n", o_.cycles);
    std::fflush(stdout);
    const long failed0 = r_->failed();
    static const int kRates[] = {38, 86, 100, 1000, 10000};
    for (int i = 0; i < o_.cycles; ++i) {
        // The library is reloaded before cycles 8, 16 and so on, never before the first: 20 cycles
        // give two reloads.
        if (i > 0 && i % 8 == 0)
            Reload();
        // A cycle whose start-up failed counts as neither idle nor playing, so the two figures
        // printed below can add up to less than the number of cycles.
        if (!CleanInit(Other()))
            continue;
        // Kind 0 stays idle, kind 1 plays and stops before the shut-down, kind 2 is shut down
        // without a stop.
        const int kind = Uniform(0, 2);
        Feeder &feeder = caller_.feeder();
        if (kind == 0) {
            ++cycles_idle_;
            if (Chance(0.5)) {  // blocks while idle make no frame
                feeder.SetRate(kRates[Uniform(0, 4)]);
                feeder.Open();
            }
            SleepMs(Uniform(0, 40));
            if (Chance(0.3))
                CheckedStop(Other());  // stop without a start
            CheckedCleanup(Other());
            continue;
        }
        ++cycles_playing_;
        feeder.SetRate(kRates[Uniform(0, 4)]);
        feeder.Open();
        // Either 20 to 50 ms in microseconds or 0. It is set before the start, so that the first
        // frame already has it.
        hooks::SetFrameStretchUs(Chance(0.4) ? Uniform(20, 50) * 1000 : 0);
        CheckedStart(Other());
        PlayFor(Uniform(50, 250));
        if (Chance(0.4))
            Probe();
        if (Chance(0.3))
            Silence(Uniform(40, 120));
        PlayFor(Uniform(0, 60));
        if (Chance(0.4))
            StopRightAfterStart();
        if (kind == 1)
            CheckedStop(Other());
        CheckedCleanup(Other());  // kind 2: shut-down while playing
        // The stretch is a global setting of the hooks; without the reset, the next cycle and the
        // next stage would inherit it.
        hooks::SetFrameStretchUs(0);
    }
    MeasureMemory(&rss_after_cycles_, &heap_after_cycles_);
    const long failed = r_->failed() - failed0;
    std::printf("  %ld idle, %ld playing (PCM flowing), %ld reloads of the library; %s\n",
                cycles_idle_, cycles_playing_, reloads_,
                failed == 0 ? "every check held" : "SOME CHECKS FAILED");
    std::printf("  shut-down idle:    %s\n", shutdown_idle_.Summary().c_str());
    std::printf("  shut-down playing: %s\n", shutdown_playing_.Summary().c_str());
    if (o_.check_memory)
        std::printf("  memory: resident %ld KiB -> %ld KiB, heap in use %ld KiB -> %ld KiB\n",
                    rss_before_, rss_after_cycles_, heap_before_, heap_after_cycles_);
}

// One operation of the table, each as likely as its weight.
template <typename Op>
const Op &StressTest::Pick(const std::vector<Op> &table)
{
    // The table must not be empty. With the idle table, whose weights add up to 100, a draw of 50
    // is not below 45 and becomes 5, which is below 7, so the second entry, playback stop, is
    // picked.
    int total = 0;
    for (const Op &op : table)
        total += op.weight;
    int draw = Uniform(0, total - 1);
    for (const Op &op : table) {
        if (draw < op.weight)
            return op;
        draw -= op.weight;
    }
    // Not reached while the draw is below the total, since the weights then use it up inside the
    // loop.
    return table.back();
}

// Repeats one operation and a pause until the time is up, choosing from the table that fits the
// plug-in's present state. The clock is read only between operations, so the stage can overrun by
// one operation and its pause. The actions capture local variables by reference, so the tables
// must not outlive this call.
void StressTest::StageRandom()
{
    watch::SetStage(3);
    std::printf("stage 3: random call sequences for %.0f s\n", o_.seconds);
    std::fflush(stdout);
    const long failed0 = r_->failed();
    const long ops0 = ops_;
    static const int kRates[] = {38, 86, 100, 500, 1000, 5000, 10000};
    const Clock::time_point t0 = Clock::now();
    const Clock::time_point end =
        t0 + std::chrono::milliseconds(static_cast<long>(o_.seconds * 1000));
    std::map<std::string, long> tally;
    Feeder &feeder = caller_.feeder();
    // What may happen next, by the plug-in's state: {weight, name, action}; the weights of a
    // state add up to 100.
    const std::vector<RandomOp> stopped = {
        {70, "start-up",
         [&] {
             // Blocks flow only after a successful start-up, and then in 60% of cases; otherwise
             // playback can begin with the feeder closed.
             if (CleanInit(Other()) && Chance(0.6)) {
                 feeder.SetRate(kRates[Uniform(0, 6)]);
                 feeder.Open();
             }
         }},
        {15, "start-up with a fault",
         [&] { FaultInit(kStartupFaults[Uniform(0, kStartupFaultCount - 1)].fault, Other()); }},
        {6, "shut-down again", [&] { CheckedCleanup(Other()); }},
        {5, "reload", [&] { Reload(); }},
        {4, "about", [&] { EmptyCallbacks(); }},
    };
    const std::vector<RandomOp> idle = {
        {45, "playback start",
         [&] {
             // In the other 70% the stretch set by an earlier operation stays in force.
             if (Chance(0.3))
                 hooks::SetFrameStretchUs(Chance(0.5) ? Uniform(20, 50) * 1000 : 0);
             CheckedStart(Other());
         }},
        {7, "playback stop", [&] { CheckedStop(Other()); }},
        {15, "shut-down", [&] { CheckedCleanup(Other()); }},
        {18, "PCM rate",
         [&] {
             feeder.SetRate(kRates[Uniform(0, 6)]);
             if (Chance(0.8))
                 feeder.Open();
             else
                 feeder.Close();
         }},
        {8, "hand-offs from the player's thread",
         [&] {
             // The feeder is closed so that only this thread hands off blocks, and is reopened
             // only if it was open before, which leaves its state unchanged.
             const bool was_open = feeder.open();
             feeder.Close();
             for (int k = Uniform(1, 5); k > 0; --k) {
                 caller_.HandOff(static_cast<gint16>(Uniform(-32768, 32767)),
                                 static_cast<gint16>(Uniform(-32768, 32767)));
                 ++main_handoffs_;
             }
             if (was_open)
                 feeder.Open();
         }},
        {7, "about", [&] { EmptyCallbacks(); }},
    };
    const std::vector<RandomOp> playing = {
        {30, "playback stop", [&] { CheckedStop(Other()); }},
        {6, "playback start again", [&] { CheckedStart(Other()); }},
        {10, "shut-down while playing",
         [&] {
             // Drawn in a statement of its own, because C++ leaves the order of evaluating
             // arguments open; two draws in one call could take their values from the seed in
             // either order.
             const bool other = Other();
             CheckedCleanup(other, Chance(0.3));
         }},
        {16, "PCM rate",
         [&] {
             feeder.SetRate(kRates[Uniform(0, 6)]);
             feeder.Open();
         }},
        {6, "PCM silence", [&] { Silence(Uniform(30, 150)); }},
        {8, "known blocks", [&] { Probe(); }},
        {3, "entry allocation fault", [&] { EntryFault(); }},
        {6, "stop right after start", [&] { StopRightAfterStart(); }},
        {3, "slow frames",
         [&] { hooks::SetFrameStretchUs(Chance(0.5) ? Uniform(20, 50) * 1000 : 0); }},
        {2, "about", [&] { EmptyCallbacks(); }},
        {10, "play on", [] {}},
    };
    while (Clock::now() < end) {
        // No operation can go on without the library, for example when a reload did not succeed.
        if (!caller_.loaded())
            break;
        const RandomOp *op;
        // The flag is cleared before the action runs, so that a new fault can set it again.
        if (must_init_) {
            must_init_ = false;
            // Relies on the clean start-up being the first entry of the stopped table; keep it
            // there when changing the table.
            op = &stopped[0];  // a fault came: a clean start-up, drawn from nothing
        } else {
            // The state is asked anew each time, as the last operation may have changed it or
            // failed to. Not running gives stopped, running without playback gives idle, both give
            // playing.
            op = &Pick(!caller_.running() ? stopped : !caller_.playing() ? idle : playing);
        }
        op->action();
        const std::string name = op->name;
        ++tally[name];
        const int pause = Uniform(0, 99);
        // Draws of 0 to 49 go on at once, 50 to 84 wait up to 20 ms, 85 to 99 wait 20 to 150 ms. A
        // draw of 60 therefore gives a short pause.
        if (pause >= 50)
            SleepMs(pause < 85 ? Uniform(0, 20) : Uniform(20, 150));
    }
    // If the last operation was a fault, the loop ended before the start-up that was due, so the
    // shut-down runs even when the plug-in is not running.
    if (caller_.running() || must_init_)
        CheckedCleanup(false);
    hooks::SetFrameStretchUs(0);
    random_seconds_ = std::chrono::duration<double>(Clock::now() - t0).count();
    const long failed = r_->failed() - failed0;
    std::printf("  %ld operations in %.1f s; %s\n", ops_ - ops0, random_seconds_,
                failed == 0 ? "every check held" : "SOME CHECKS FAILED");
    std::string line = "   ";
    for (const auto &entry : tally) {
        const std::string item = Fmt(" %s %ld;", entry.first.c_str(), entry.second);
        // The line is printed before an item that would take it past 100 characters, so items are
        // never split.
        if (line.size() + item.size() > 100) {
            std::printf("%s\n", line.c_str());
            line = "   ";
        }
        line += item;
    }
    std::printf("%s\n", line.c_str());
}

// Each round goes through all nine faults once in shuffled order, and each fault is followed by a
// full clean cycle that must draw a frame. Two rounds make 18 such pairs, unless a start-up fails.
void StressTest::StageFaults()
{
    watch::SetStage(5);
    std::printf("stage 5: %d rounds of faults at every start-up step and the worker's entry "
                "allocation\n",
                o_.fault_rounds);
    std::fflush(stdout);
    const long failed0 = r_->failed();
    const long faults0 = faults_;
    std::vector<int> order;
    for (int i = 0; i <= 8; ++i)  // 0 to 7 the start-up steps, 8 the entry
        order.push_back(i);
    Feeder &feeder = caller_.feeder();
    for (int round = 0; round < o_.fault_rounds; ++round) {
        std::shuffle(order.begin(), order.end(), rng_);
        for (int which : order) {
            // The entry fault needs a plug-in that is already playing, so this branch starts one
            // first; the others strike during the start-up itself.
            if (which == 8) {
                if (!CleanInit(Other()))
                    continue;
                feeder.SetRate(Uniform(200, 2000));
                feeder.Open();
                CheckedStart(Other());
                PlayFor(Uniform(10, 60));
                EntryFault();
            } else {
                // The number is used directly as an index, so kStartupFaults must have entries 0
                // to 7, and the loop that fills order must change with it.
                FaultInit(kStartupFaults[which].fault, Other());
            }
            // The start-up that the flag asks for follows right here, so the flag must not linger.
            must_init_ = false;
            // A clean start-up after: the window, the logo, and frames again.
            if (!CleanInit(Other()))
                continue;
            feeder.SetRate(Uniform(200, 2000));
            feeder.Open();
            CheckedStart(Other());
            // Read after the start, so that frames begun earlier do not satisfy the check.
            const long f0 = hooks::FramesBegun();
            const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(Ms(2000));
            // Ends at the first new frame or at the deadline; the check then reads the counter
            // again, so a frame that begins during the last sleep still counts.
            while (hooks::FramesBegun() == f0 && Clock::now() < deadline)
                SleepMs(2);
            r_->Check(hooks::FramesBegun() > f0, "fault.clean-start-up-after",
                      "no frame was drawn after the start-up that followed a fault");
            // The other half is shut down while still playing.
            if (Chance(0.5))
                CheckedStop(Other());
            CheckedCleanup(Other());
        }
    }
    const long failed = r_->failed() - failed0;
    std::printf("  %ld faults injected here; %s\n", faults_ - faults0,
                failed == 0 ? "every check held" : "SOME CHECKS FAILED");
    std::string line = "   ";
    // These are the report's running counts and not just this stage's, unlike the figure above; a
    // fault without an entry prints as 0.
    for (const StartupFault &f : kStartupFaults)
        line += Fmt(" %s %ld;", f.name, r_->CountOf(std::string("fault.") + f.name));
    line += Fmt(" entry %ld (all stages)", r_->CountOf("fault.entry"));
    std::printf("%s\n", line.c_str());
}
