// SPDX-License-Identifier: GPL-2.0-or-later
// The checked operations on the plug-in (start-up clean or with a fault, shut-down, playback
// start and stop, known blocks, reload) and the checks made around every one of them.
#include "stress_test.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common.h"
#include "hooks.h"
#include "lines.h"
#include "watch.h"

// Drives the plug-in one operation at a time, with BeforeOp and AfterOp around each. AfterOp notes
// the present and wake counts, and the next BeforeOp compares them, so what goes wrong between two
// operations is reported when the next one begins. An operation that expects stderr text moves
// tap_seen_ past it, or that next check would fail. Questions of order between the worker and the
// player's threads are settled by holding the worker's frames at their start, and each path that
// holds them must let them go again.
void StressTest::BeforeOp()
{
    if (idle_open_) {
        // The operation before may have woken the worker (a playback stop, the first pass after
        // a start-up) only just after it returned: a stretch's first wake is that one's.
        idle_open_ = false;
        idle_seconds_ += std::chrono::duration<double>(Clock::now() - idle_since_).count();
        // One wake is forgiven and the result kept at zero or more: a count going from 40 to 44
        // adds 3, and an unchanged count adds 0, not -1.
        idle_wakes_ += std::max(0L, hooks::Waits().wakes - idle_wakes0_ - 1);
        ++idle_stretches_;
    }
    ++ops_;
    watch::Beat();
    caller_.CheckStdoutKept();
    const PresentLog p = Presents();
    // Set by AfterOp when the plug-in was left stopped or shut down. From then on no picture may
    // appear, so the totals must be exactly those noted.
    if (quiet_) {
        r_->Check(p.total == quiet_total_, "stop.no-frame-until-start",
                  Fmt("%d picture(s) presented while the plug-in was %s", p.total - quiet_total_,
                      caller_.running() ? "idle (stopped)" : "not running"));
        r_->Check(
            p.while_barred == quiet_barred_, "stop.no-worker-present",
            Fmt("%d present(s) from another thread while stopped", p.while_barred - quiet_barred_));
    }
    // Lifted before the operation, because a playback start lets the worker present again.
    BarOtherPresents(false);
    quiet_ = false;
    // tap_seen_ is the stderr position up to which everything has been accounted for. It moves on
    // even when the check fails, so one stray line is reported once and not at every later
    // operation.
    const long now = caller_.tap().Mark();
    r_->Check(now == tap_seen_, "stderr.nothing-without-a-fault",
              "unexpected output on stderr: " + Quote(caller_.tap().Since(tap_seen_)));
    tap_seen_ = now;
    // After an unload, or a reload that failed, there is no record to read.
    if (caller_.loaded())
        CheckDescriptorKept("between operations");
    // Taking the durations empties the list in hooks, so each frame enters the figures once.
    for (double ms : hooks::TakeFrameDurations())
        frames_.Add(ms);
}

void StressTest::AfterOp()
{
    // Quiet unless the plug-in is both running and playing. Totals are noted before other threads
    // are barred, and the next BeforeOp measures against them.
    if (!(caller_.running() && caller_.playing())) {
        const PresentLog p = Presents();
        quiet_ = true;
        quiet_total_ = p.total;
        quiet_barred_ = p.while_barred;
        BarOtherPresents(true);
    }
    // An idle stretch needs a worker that could wake, so a plug-in that has been shut down opens
    // none.
    if (caller_.running() && !caller_.playing()) {
        idle_open_ = true;
        idle_since_ = Clock::now();
        idle_wakes0_ = hooks::Waits().wakes;
    }
}

// Compares the live record with snapshot_, taken at load. Texts and callbacks are compared by
// address: a string replaced by an equal copy elsewhere counts as a change.
void StressTest::CheckDescriptorKept(const char *when)
{
    const VisPlugin *vp = caller_.vp();
    const VisPlugin &was = snapshot_;
    // Field by field: the record has padding, which nobody owns.
    const bool same = vp->handle == was.handle && vp->filename == was.filename &&
                      vp->xmms_session == was.xmms_session && vp->description == was.description &&
                      vp->num_pcm_chs_wanted == was.num_pcm_chs_wanted &&
                      vp->num_freq_chs_wanted == was.num_freq_chs_wanted && vp->init == was.init &&
                      vp->cleanup == was.cleanup && vp->about == was.about &&
                      vp->configure == was.configure && vp->disable_plugin == was.disable_plugin &&
                      vp->playback_start == was.playback_start &&
                      vp->playback_stop == was.playback_stop && vp->render_pcm == was.render_pcm &&
                      vp->render_freq == was.render_freq;
    r_->Check(same, "descriptor.unchanged", Fmt("the descriptor record changed %s", when));
    // The changed record becomes the reference, so one change is reported once.
    if (!same)
        snapshot_ = *vp;
}

// Each entry of signals_ belongs to the entry of kSignals with the same index. The handlers are
// compared as plain addresses.
void StressTest::CheckSignalsKept(const char *when)
{
    for (size_t i = 0; i < signals_.size(); ++i) {
        struct sigaction sa {};
        // With a null new action sigaction only reads the disposition and leaves it as it is.
        sigaction(kSignals[i], nullptr, &sa);
        r_->Check(reinterpret_cast<void *>(sa.sa_handler) == signals_[i].handler &&
                      (sa.sa_flags & ~kRestorerFlag) == signals_[i].flags,
                  "signals.untouched",
                  Fmt("the disposition of %s changed %s: handler %p flags %#x, before %p %#x",
                      strsignal(kSignals[i]), when, reinterpret_cast<void *>(sa.sa_handler),
                      static_cast<unsigned>(sa.sa_flags), signals_[i].handler,
                      static_cast<unsigned>(signals_[i].flags)));
    }
}

// For use once a shut-down should be complete, whether asked for by the player or made in answer
// to a disable request. It checks the window, the video subsystem, the logo surface and the worker
// thread.
void StressTest::CheckReleased(const char *when)
{
    r_->Check(Window() == nullptr, "shutdown.window-closed",
              Fmt("a window is still open %s", when));
    r_->Check(SDL_WasInit(SDL_INIT_VIDEO) == 0, "shutdown.display-shut-down",
              Fmt("the video subsystem still runs %s", when));
    r_->Check(LogoSurfacesAlive() == 0, "shutdown.logo-released",
              Fmt("%d logo surface(s) still allocated %s", LogoSurfacesAlive(), when));
    // These counts run from the start of the run and are not reset here, so after a first misuse
    // every later call of this check fails too.
    const Misuse m = Misuses();
    r_->Check(m.after_quit == 0 && m.freed_surface == 0 && m.destroyed_lock == 0 &&
                  m.held_lock_destroyed == 0,
              "shutdown.nothing-released-touched",
              Fmt("%s: so far %d draws, presents or event reads after SDL_Quit, %d blits from "
                  "freed surfaces, %d locks or unlocks of destroyed mutexes, %d mutexes "
                  "destroyed while held",
                  when, m.after_quit, m.freed_surface, m.destroyed_lock, m.held_lock_destroyed));
    // The threads that ran the plug-in's worker loop since the last shut-down: one at most, and
    // ended by now (joined, or returned after a shut-down on its own thread).
    const std::vector<int> workers = hooks::TakeWorkerThreads();
    // Taking the list empties it, so the next call sees just the threads of the next run. None at
    // all is fine: a start-up that failed early may not have had a worker.
    r_->Check(workers.size() <= 1, "startup.one-worker",
              Fmt("%zu threads ran the worker loop in one run of the plug-in", workers.size()));
    for (int tid : workers)
        r_->Check(WaitThreadGone(tid, Ms(1000)), "shutdown.worker-ended",
                  Fmt("the worker thread %d still runs 1 s %s", tid, when));
}

// Compares a picture with the first logo screen of the run. When there is no such screen yet, the
// picture itself becomes the reference and passes, unless a logo file is named to judge it by.
bool StressTest::LogoCheck(const Picture &picture, const char *name, const char *when)
{
    if (logo_.w == 0) {
        // The first logo screen becomes the reference; checked against the logo picture once,
        // when one is named.
        logo_ = picture;
        if (o_.logo_file.empty())
            return true;
        // Built for the open window, so the first logo check has to come while there is one.
        const Picture expected = ExpectedLogoScreen(o_.logo_file, Window());
        std::string first;
        const long differ = DiffPixels(picture, expected, &first);
        logo_checked_by_file_ = true;
        return r_->Check(differ == 0, "startup.logo-matches-file",
                         Fmt("%ld pixels of the logo screen differ from %s, first at %s", differ,
                             o_.logo_file.c_str(), first.c_str()));
    }
    std::string first;
    const long differ = DiffPixels(picture, logo_, &first);
    return r_->Check(differ == 0, name,
                     Fmt("%s the window does not show the logo: %ld pixels differ, first at %s",
                         when, differ, first.c_str()));
}

// Start-up without a fault, which must write nothing, ask for nothing and present the logo exactly
// once. Returns false when it wrote something or asked to be disabled; the plug-in is then left
// shut down. Failures of the later checks are recorded but still return true.
bool StressTest::CleanInit(bool other)
{
    BeforeOp();
    const PresentLog p0 = Presents();
    const Caller::InitOutcome out = caller_.Init(Fault::kNone, other);
    startup_.Add(out.ms);
    ++startups_;
    // Text from start-up is judged on the next line; without this the next BeforeOp would report
    // it a second time.
    tap_seen_ = caller_.tap().Mark();
    const bool ok = r_->Check(out.text.empty() && out.disables == 0, "startup.clean",
                              Fmt("start-up wrote %s and made %d disable request(s)",
                                  Quote(out.text).c_str(), out.disables));
    // The window, caption and logo checks make no sense after a failed start-up, but AfterOp still
    // runs to keep the pair whole.
    if (!ok) {
        if (caller_.running())
            caller_.Cleanup(other);  // a refused disable request left it running
        AfterOp();
        return false;
    }
    SDL_Surface *w = Window();
    r_->Check(w != nullptr && w->w == 240 && w->h == 240, "startup.window-240x240",
              w == nullptr ? "no window" : Fmt("the window is %dx%d", w->w, w->h));
    // SDL fills in pointers to strings it owns, so they are not freed here; either may be null.
    char *title = nullptr;
    char *icon = nullptr;
    SDL_WM_GetCaption(&title, &icon);
    r_->Check(
        title != nullptr && std::strcmp(title, "Vendrake Pairglass - vpgls") == 0 &&
            icon != nullptr && icon[0] == '\0',
        "startup.caption",
        Fmt("caption \"%s\", icon title \"%s\"", title ? title : "(none)", icon ? icon : "(none)"));
    const Picture pic = LastPresent();
    const PresentLog p1 = Presents();
    r_->Check(p1.total == p0.total + 1, "startup.one-present",
              Fmt("start-up presented %d pictures", p1.total - p0.total));
    // The logo screen is compared with a picture made for the window, so without a window this is
    // skipped; the missing window has already been reported.
    if (w != nullptr)
        LogoCheck(pic, "startup.logo", "after start-up");
    r_->Check(LogoSurfacesAlive() == 1, "startup.one-logo-surface",
              Fmt("%d logo surfaces allocated after start-up", LogoSurfacesAlive()));
    CheckSignalsKept("by start-up");
    AfterOp();
    return true;
}

// Start-up with one step made to fail. The plug-in must write exactly the line for that step, then
// make one disable request on the calling thread, and the answer to it must leave everything
// released.
void StressTest::FaultInit(Fault fault, bool other)
{
    const StartupFault &info = FaultInfo(fault);
    const std::string name = std::string("fault.") + info.name;
    BeforeOp();
    const PresentLog p0 = Presents();
    const Caller::InitOutcome out = caller_.Init(fault, other);
    ++faults_;
    ++startups_;
    ++r_->count(name);
    const std::string line = ErrorLine(info.message);
    r_->Check(out.text == line, name + ".one-error-line",
              "start-up wrote " + Quote(out.text) + " instead of " + Quote(line));
    r_->Check(out.disables == 1, name + ".one-disable-request",
              Fmt("%d disable requests", out.disables));
    // Guarded because a missing request, reported just above, leaves no record to look at.
    if (!out.records.empty()) {
        // The request's offset equals the end of stderr: the line was complete before the request,
        // and nothing was written after it.
        r_->Check(out.records[0].stderr_offset == caller_.tap().Mark(), name + ".line-then-request",
                  "the disable request did not come right after the error line");
        r_->Check(!out.records[0].on_worker, name + ".request-on-caller",
                  "the request came from another thread than start-up's");
    }
    // Has to be asked before the fault is disarmed on the next line, which would hide that the
    // step was not reached.
    r_->Check(!FaultPending(), name + ".step-reached", "the faulty step was never called");
    ArmFault(Fault::kNone);
    const PresentLog p1 = Presents();
    // Steps after the logo leave exactly one picture, the logo; steps before it must leave none.
    if (info.logo_shown) {
        r_->Check(p1.total == p0.total + 1, name + ".logo-left-on-screen",
                  Fmt("%d presents; the logo should have been shown once", p1.total - p0.total));
        LogoCheck(LastPresent(), "fault.logo-left-on-screen", "after a failure past the logo step");
    } else {
        r_->Check(p1.total == p0.total, name + ".nothing-presented",
                  Fmt("%d presents before the logo step failed", p1.total - p0.total));
    }
    CheckReleased("after a failed start-up and the answer's shut-down");
    CheckSignalsKept("by a failed start-up");
    // The error line was expected, so it is marked as seen for the next BeforeOp.
    tap_seen_ = caller_.tap().Mark();
    must_init_ = true;
    AfterOp();
}

// Makes an allocation fail in the worker during playback. The worker itself must then report the
// error and ask to be disabled, and the answer runs playback stop and shut-down on the worker's
// own thread.
void StressTest::EntryFault()
{
    BeforeOp();
    ++faults_;
    ++r_->count("fault.entry");
    // The worker allocates an entry when a fresh block reaches it, so a feeder that is silent or
    // slow is raised to 200 to 2000 blocks per second. The rate is not put back afterwards.
    if (caller_.feeder().rate() < 100)
        caller_.feeder().SetRate(Uniform(200, 2000));
    caller_.feeder().Open();
    const long mark = caller_.tap().Mark();
    const size_t d0 = caller_.disable_count();
    const int a0 = caller_.answers();
    const hooks::JoinLog j0 = hooks::Joins();
    // Armed after all the starting counts are read, because the worker may hit the fault at once.
    ArmFault(Fault::kAlloc);
    const bool answered = caller_.WaitAnswered(a0 + 1, Ms(5000));
    r_->Check(answered, "fault.entry.disable-request",
              Fmt("no disable request answered within %d ms of an entry allocation fault, PCM at "
                  "%d blocks/s",
                  Ms(5000), caller_.feeder().rate()));
    // The fault must not stay armed, or an allocation in some later operation would fail instead.
    // The plug-in was not shut down, so must_init_ is left alone.
    if (!answered) {
        ArmFault(Fault::kNone);
        AfterOp();
        return;
    }
    const std::string text = caller_.tap().Since(mark);
    const std::vector<DisableRecord> records = caller_.DisablesSince(d0);
    const std::string line = ErrorLine(kEntryMessage);
    r_->Check(text == line, "fault.entry.one-error-line",
              "the worker wrote " + Quote(text) + " instead of " + Quote(line));
    r_->Check(records.size() == 1, "fault.entry.one-disable-request",
              Fmt("%zu disable requests", records.size()));
    if (!records.empty()) {
        r_->Check(records[0].on_worker, "fault.entry.request-on-worker",
                  "the request came from a player thread");
        // The request must come exactly one line after the mark: from 500, with a line of 40
        // characters, at 540.
        r_->Check(records[0].stderr_offset == mark + static_cast<long>(line.size()),
                  "fault.entry.line-then-request",
                  "the disable request did not come right after the error line");
    }
    r_->Check(!FaultPending(), "fault.entry.step-reached", "no entry was allocated");
    ArmFault(Fault::kNone);
    const hooks::JoinLog j1 = hooks::Joins();
    // The shut-down ran on the worker's own thread, where waiting for the worker would mean
    // waiting for itself.
    r_->Check(j1.self_joins == j0.self_joins, "shutdown.never-joins-itself",
              "shut-down on the worker thread waited for the worker itself");
    LogoCheck(LastPresent(), "stop.logo", "after the answer's playback stop on the worker");
    CloseInterval();
    CheckReleased("after the worker's disable request was answered");
    tap_seen_ = caller_.tap().Mark();
    must_init_ = true;
    AfterOp();
}

void StressTest::CheckedCleanup(bool other, bool during_frame)
{
    BeforeOp();
    const bool was_running = caller_.running();
    const bool was_playing = caller_.playing();
    const size_t d0 = caller_.disable_count();
    bool held = false;
    if (during_frame && was_running && was_playing && caller_.feeder().open() &&
        caller_.feeder().rate() > 0) {
        hooks::HoldFrames(true);
        held = hooks::WaitFrameHeld(Ms(kHeldWaitMs));
        if (!held)
            hooks::HoldFrames(false);
    }
    const hooks::JoinLog j0 = hooks::Joins();
    const Clock::time_point t0 = Clock::now();
    const double ms = held ? CleanupDuringFrame(j0) : caller_.Cleanup(other);
    const hooks::JoinLog j1 = hooks::Joins();
    CloseInterval();
    if (was_running && !was_playing && j1.joins > j0.joins) {
        // Shut-down wakes the idle worker: its wait ends far sooner than the worker's own
        // safety time-out of 2 s would end it, however loaded the machine.
        r_->Check(j1.last_ms <= Ms(kIdleWokenMs), "shutdown.idle-worker-woken",
                  Fmt("shut-down waited %.1f ms for the idle worker, over %d ms: it did not "
                      "wake it, the worker's own time-out ended its sleep",
                      j1.last_ms, Ms(kIdleWokenMs)));
    }
    if (was_running && !held) {  // a held frame's shut-down has the hold in its times
        RecordShutdown(ms, was_playing);
        const Clock::time_point woke = hooks::LastWake();
        if (woke > t0)  // else the worker was awake, or never waited again
            shutdown_wakes_.Add(std::chrono::duration<double, std::milli>(woke - t0).count());
        if (j1.joins > j0.joins)
            (was_playing ? joins_playing_ : joins_idle_).Add(j1.last_ms);
        if (j1.quits > j0.quits)
            quits_.Add(j1.last_quit_ms);
    }
    // Before the first start-up since loading, the plug-in has not loaded SDL: nothing to quit.
    const long quits = caller_.started_since_load() ? 1 : 0;
    r_->Check(j1.quits == j0.quits + quits, "shutdown.quits-display",
              Fmt("%ld SDL_Quit calls in one shut-down, %ld expected", j1.quits - j0.quits, quits));
    r_->Check(j1.self_joins == j0.self_joins, "shutdown.never-joins-itself",
              "shut-down waited for the worker on the worker thread");
    r_->Check(caller_.disable_count() == d0, "shutdown.no-disable-request",
              "shut-down made a disable request");
    CheckReleased("after shut-down");
    AfterOp();
}

// Shut-down from the second player thread while the worker's frame is held at its start: it
// must not return before the frame has been let go, which happens once it waits for the worker
// (or has returned), and then return.
double StressTest::CleanupDuringFrame(const hooks::JoinLog &j0)
{
    ++held_shutdowns_;
    // Read while the frame is held; the count changes as soon as that frame goes on.
    const long let0 = hooks::HeldFramesLet();
    long let_at_return = let0;
    double ms = 0;
    // The lambda writes to locals of this method by reference, so the method must not return
    // before the call has ended; the endless wait below sees to that.
    caller_.BeginOnOther([&] {
        ms = caller_.Cleanup(false);
        let_at_return = hooks::HeldFramesLet();
    });
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(Ms(kHeldWaitMs));
    // Waits for the join to begin, which hooks counts just before the real SDL_WaitThread. Letting
    // the frame go earlier would prove nothing, since shut-down might not have reached its wait
    // yet.
    while (hooks::Joins().begun == j0.begun && !caller_.OtherReturned() && Clock::now() < deadline)
        SleepMs(1);
    if (caller_.OtherReturned() && hooks::HeldFramesLet() == let0) {
        // Said at once: the frame now goes on against what shut-down released, which may well
        // end the run before the check below is reported.
        std::printf("  shut-down returned while the worker's frame was held at its start\n");
    }
    hooks::HoldFrames(false);
    const bool returned = caller_.WaitOther(Ms(kHeldWaitMs));
    r_->Check(returned, "shutdown.ends-after-the-frame",
              Fmt("shut-down had not returned %d ms after the worker's held frame was let go",
                  Ms(kHeldWaitMs)));
    if (!returned)
        caller_.WaitOther(-1);  // one hung for good is the watch's to report
    // let_at_return was read on the calling thread right after the shut-down. If it still equals
    // let0, the frame was still held then, so nobody waited for it.
    r_->Check(let_at_return != let0, "shutdown.waits-for-the-frame",
              "shut-down returned while the worker's frame was still held at its start");
    return ms;
}

// Playback start, from idle or during playback. From idle the worker's frames are held, so the
// grid must be the one picture presented; during playback the worker may present as well, and the
// grid is compared only if a single picture appeared.
void StressTest::CheckedStart(bool other)
{
    BeforeOp();
    // Read before the start, which changes it; the rest of the method depends on the state it
    // began in.
    const bool from_stop = !caller_.playing();
    if (from_stop)
        hooks::HoldFrames(true);  // frames after the grid wait until it has been looked at
    CloseInterval();              // a start during playback begins a new interval
    const long blocks0 = caller_.feeder().blocks();
    const PresentLog p0 = Presents();
    caller_.Start(other);
    // The picture is taken before the count. A frame presented between the two makes the count
    // p0.total + 2, so a frame is not compared with the grid by mistake.
    const Picture pic = LastPresent();
    const PresentLog p1 = Presents();
    OpenInterval(blocks0);
    if (p1.total == p0.total + 1) {
        std::string first;
        const long differ = DiffPixels(pic, ExpectedGrid(Window()), &first);
        r_->Check(differ == 0, "start.empty-grid",
                  Fmt("after playback start %ld pixels differ from the empty grid, first at %s",
                      differ, first.c_str()));
    } else if (from_stop) {
        r_->Check(false, "start.empty-grid",
                  Fmt("playback start from idle presented %d pictures", p1.total - p0.total));
    } else {
        ++grid_unobserved_;  // a frame in progress presented around the grid
    }
    if (from_stop)
        hooks::HoldFrames(false);
    AfterOp();
}

// Playback stop must leave the logo on the window. More than one present is allowed, since a frame
// in progress may still come out before the logo.
void StressTest::CheckedStop(bool other)
{
    BeforeOp();
    const PresentLog p0 = Presents();
    caller_.Stop(other);
    const Picture pic = LastPresent();
    const PresentLog p1 = Presents();
    CloseInterval();
    r_->Check(p1.total > p0.total, "stop.presents-logo", "playback stop presented nothing");
    LogoCheck(pic, "stop.logo", "after playback stop");
    AfterOp();
}

// Known blocks through one stop and start: the block left pending while stopped is drawn first,
// a hand-off never waits for a frame in progress, of two blocks handed off during one frame only
// the latest is drawn, and nothing is drawn without a fresh block.
void StressTest::Probe()
{
    ++probes_;
    Feeder &feeder = caller_.feeder();
    const bool feeder_open = feeder.open();
    // Closed so that the only blocks the worker gets are the three handed off here; it is opened
    // again at the end if it was open.
    feeder.Close();
    CheckedStop(false);
    if (!caller_.running())
        return;
    auto pair = [this] {
        return SamplePair(SampleForAmplitude(Uniform(25, 190)),
                          SampleForAmplitude(Uniform(25, 190)));
    };
    const SamplePair a = pair();
    const SamplePair b = pair();
    const SamplePair c = pair();
    // Handed off while stopped: it must stay pending and become the first frame after playback
    // start.
    caller_.HandOff(a.first, a.second);
    ++main_handoffs_;

    // The start-up of playback with frames held, so its grid can be looked at.
    BeforeOp();
    // Held before the start, so the frame for block a cannot cover the grid before it has been
    // compared.
    hooks::HoldFrames(true);
    const long blocks0 = caller_.feeder().blocks();
    const PresentLog p0 = Presents();
    caller_.Start(Other());
    const Picture grid = LastPresent();
    const PresentLog p1 = Presents();
    OpenInterval(blocks0);
    std::string first;
    long differ = DiffPixels(grid, ExpectedGrid(Window()), &first);
    r_->Check(p1.total == p0.total + 1 && differ == 0, "start.empty-grid",
              Fmt("%d presents, %ld pixels differ from the empty grid, first at %s",
                  p1.total - p0.total, differ, first.c_str()));
    AfterOp();

    const bool held = hooks::WaitFrameHeld(Ms(2000));
    r_->Check(held, "start.pending-block-drawn",
              Fmt("the block handed off while stopped was not drawn within %d ms of playback start",
                  Ms(2000)));
    if (held) {
        // Two hand-offs from the second player thread while this one keeps the frame held: both
        // must have returned before the frame goes on. One that waits for the frame returns
        // only once the hold's time-out has let the frame go, or not within the wait.
        const long let0 = hooks::HeldFramesLet();
        double d1 = 0;
        double d2 = 0;
        long let_at_return = let0;
        caller_.BeginOnOther([&] {
            d1 = caller_.HandOff(b.first, b.second);
            d2 = caller_.HandOff(c.first, c.second);
            let_at_return = hooks::HeldFramesLet();
        });
        const bool returned = caller_.WaitOther(Ms(kHeldWaitMs));
        main_handoffs_ += 2;
        // A hand-off that waits for the frame can only end once the frame goes on, so the hold is
        // lifted before the endless wait. The lambda uses locals of this method, which is why the
        // wait cannot be left out.
        if (!returned) {
            hooks::HoldFrames(false);
            caller_.WaitOther(-1);  // a hand-off hung for good is the watch's to report
        }
        handoff_held_.Add(d1);
        handoff_held_.Add(d2);
        const bool ok = r_->Check(
            returned && let_at_return == let0, "handoff.never-waits-for-a-frame",
            returned ? Fmt("two hand-offs made while a frame was held returned only after the "
                           "frame had been let go by the hold's time-out (%d ms): they waited "
                           "for it (%.1f and %.1f ms)",
                           Ms(2000), d1, d2)
                     : Fmt("two hand-offs made while a frame was held had not returned after "
                           "%d ms: they wait for the frame",
                           Ms(kHeldWaitMs)));
        // The later checks need the frame still held, so the probe ends here, with the hold lifted
        // and the feeder restored.
        if (!ok) {
            hooks::HoldFrames(false);
            if (feeder_open && caller_.running())
                feeder.Open();
            return;
        }
        SDL_Surface *w = Window();
        // Counted before the permit; afterwards the frame might already be out, and the wait would
        // be for one picture too many.
        int n = Presents().total;
        hooks::PermitFrames(1);
        if (r_->Check(WaitForPresents(n + 1, Ms(2000)), "frame.presented",
                      "the first frame was not presented")) {
            // The frame had taken block a before b and c were handed off, so it must show a's pair
            // alone.
            differ = DiffPixels(LastPresent(), ExpectedFrame(w, {a}), &first);
            r_->Check(differ == 0, "frame.from-fresh-block",
                      Fmt("the first frame after playback start differs from the grid with the "
                          "pending block's pair in %ld pixels, first at %s",
                          differ, first.c_str()));
        }
        // True only once the earlier permit is used up, so the first frame cannot be mistaken for
        // the second.
        const bool held2 = hooks::WaitFrameHeld(Ms(2000));
        r_->Check(held2, "frame.next-fresh-block-drawn",
                  "blocks handed off during a frame were not drawn after it");
        if (held2) {
            n = Presents().total;
            hooks::PermitFrames(1);
            if (r_->Check(WaitForPresents(n + 1, Ms(2000)), "frame.presented",
                          "the second frame was not presented")) {
                // Block b is missing from the expected picture because c replaced it while the
                // first frame was held; a is there as the trail.
                differ = DiffPixels(LastPresent(), ExpectedFrame(w, {a, c}), &first);
                r_->Check(differ == 0, "frame.latest-block-only",
                          Fmt("the frame after two hand-offs differs from the first pair's trail "
                              "with the latest pair in %ld pixels, first at %s",
                              differ, first.c_str()));
            }
            // The hold is still on, but frames are counted before they wait at it, so one that
            // began without a block would show up here.
            const long f = hooks::FramesBegun();
            SleepMs(60);
            r_->Check(hooks::FramesBegun() == f, "frame.only-from-fresh-blocks",
                      Fmt("%ld frame(s) began with no fresh block", hooks::FramesBegun() - f));
        }
    }
    // Lifts the hold also when no frame was ever held; left on, it would delay each later frame
    // until its time-out.
    hooks::HoldFrames(false);
    if (feeder_open && caller_.running())
        feeder.Open();
}

// During playback, playback start and at once playback stop, with fresh blocks flowing and the
// grid slowed so that the worker comes to wait for the window meanwhile: when stop gets the
// window first, the waiting worker must not draw once stop has returned.
void StressTest::StopRightAfterStart()
{
    ++quick_stops_;
    Feeder &feeder = caller_.feeder();
    const int rate = feeder.rate();
    // One block every 100 microseconds, so about 150 arrive during the 15 ms the grid is slowed
    // below, and the worker has a fresh one to draw.
    feeder.SetRate(10000);
    feeder.Open();
    BeforeOp();
    const PresentLog p0 = Presents();
    hooks::SlowNextPlayerFill(15000);
    CloseInterval();
    caller_.Start(false);
    caller_.Stop(false);
    // Clears the delay if no fill used it; otherwise it would slow some later operation.
    hooks::SlowNextPlayerFill(0);
    const Picture pic = LastPresent();
    const PresentLog p1 = Presents();
    // At least the grid and the logo; frames of the worker may add to them.
    r_->Check(p1.total >= p0.total + 2, "stop.presents-logo",
              Fmt("playback start and stop presented %d pictures", p1.total - p0.total));
    LogoCheck(pic, "stop.logo", "after playback stop right after playback start");
    // A worker that still draws after this stop is caught by the next BeforeOp, through the totals
    // noted here.
    AfterOp();
    feeder.SetRate(rate);
}

// The PCM pauses: at most the frame in progress and the block last handed off are drawn.
void StressTest::Silence(int ms)
{
    Feeder &feeder = caller_.feeder();
    const int rate = feeder.rate();
    feeder.SetRate(0);
    // Read after the rate is set to zero, so frames begun while PCM still flowed are not counted
    // against the limit of two.
    const long f0 = hooks::FramesBegun();
    SleepMs(ms);
    const long frames = hooks::FramesBegun() - f0;
    r_->Check(frames <= 2, "frame.only-from-fresh-blocks",
              Fmt("%ld frames in %d ms without PCM", frames, ms));
    feeder.SetRate(rate);
}

void StressTest::Reload()
{
    CheckedCleanup(false);  // the player shuts a plug-in down before closing it
    // Runs while the plug-in is still loaded, so its descriptor is checked one last time before
    // the record goes away.
    BeforeOp();
    caller_.Unload();
    LoadAgain();
    AfterOp();
}

void StressTest::LoadAgain()
{
    std::string error;
    const bool ok = caller_.Load(&error);
    r_->Check(ok, "reload.loads", error);
    if (ok) {
        // Set before the snapshot is taken, so the test's own write is not reported as a change by
        // the plug-in.
        caller_.vp()->xmms_session = kPlayerSession;
        snapshot_ = *caller_.vp();
        ++reloads_;
    }
}

// Calls about and render_freq, which must write nothing to stderr; render_freq gets random data
// over the full 16-bit range.
void StressTest::EmptyCallbacks()
{
    BeforeOp();
    long mark = caller_.tap().Mark();
    Caller::Invoke(Call::kAbout, caller_.vp()->about);
    r_->Check(caller_.tap().Mark() == mark, "descriptor.empty-callbacks",
              "about wrote " + Quote(caller_.tap().Since(mark)) + " to stderr");
    gint16 freq[kPcmChannels][kFreqSamples];
    for (int ch = 0; ch < kPcmChannels; ++ch)
        for (int i = 0; i < kFreqSamples; ++i)
            freq[ch][i] = static_cast<gint16>(Uniform(-32768, 32767));
    mark = caller_.tap().Mark();
    // A plug-in may leave this callback null; the check below then passes without a call.
    if (caller_.vp()->render_freq != nullptr) {
        watch::CallScope call(Call::kRenderFreq);
        caller_.vp()->render_freq(freq);
    }
    r_->Check(caller_.tap().Mark() == mark, "descriptor.empty-callbacks",
              "render_freq wrote " + Quote(caller_.tap().Since(mark)) + " to stderr");
    // Output from either callback was judged here, so the next BeforeOp must not report it again.
    tap_seen_ = caller_.tap().Mark();
    AfterOp();
}

void StressTest::PlayFor(int ms)
{
    // No operation is made meanwhile, so anything that goes wrong during this time is reported by
    // the next BeforeOp.
    SleepMs(ms);
}
