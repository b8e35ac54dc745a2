// The stages of a validator run and the checks made around every operation on the plug-in.
#include "validator.h"

#include <sys/stat.h>
#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "hooks.h"
#include "load.h"
#include "watch.h"

namespace {

// Line() puts this before each expected message, and FaultInit and EntryFault compare the result
// byte for byte with the captured stderr. Changing a single character here makes all the
// one-error-line checks fail.
constexpr char kLinePrefix[] = "Vendrake Pairglass - vpgls 0.01: ";
constexpr char kEntryMessage[] = "Trouble with allocating memory for linked list entry.\n";
// The order matters: Run pushes one entry to signals_ for each of these in turn, and
// CheckSignalsKept pairs signals_[i] with kSignals[i].
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGSEGV, SIGFPE, SIGBUS};
// Not 0, because stage 1 first requires xmms_session to be 0 and later has to recognise the value
// written after loading.
constexpr int kPlayerSession = 4242;  // what the validator, as the player, writes in xmms_session
// The length of one worker pause. PrintLimits allows two of them in its bounds, and its pause
// check requires each recorded pause to be 10 ms.
constexpr double kPauseMs = 10;
// glibc's sigaction adds its restorer flag to every handler it sets, even SIG_DFL; the flag
// says nothing about the disposition.
constexpr int kRestorerFlag = 0x04000000;

// One start-up step that can be made to fail, and what must be seen when it does. The name becomes
// part of the check names and of the counter, so "mutex" is counted under "fault.mutex"; the
// message is kept without its prefix.
struct StartupFault {
    Fault fault;
    const char *name;
    const char *message;
    bool logo_shown;  // the step comes after the logo is on the screen
};

// Rows are also picked by index: StageRandom draws from 0 to 7, and StageFaults uses 0 to 7 for
// these rows and 8 for the worker's entry allocation. Adding or removing a row means changing both
// ranges. kAlloc appears here for start-up, while EntryFault arms the same fault during playback
// and expects a different message.
constexpr StartupFault kStartupFaults[] = {
    {Fault::kSdlInit, "sdl-init", "Unable to initialize SDL.\n", false},
    {Fault::kVideoInfo, "video-info", "Unable to read your video settings.\n", false},
    {Fault::kWindow, "window", "Failed to open plugin window.\n", false},
    {Fault::kLogoDecode, "logo-decode", "Couldn't load logo picture.\n", false},
    {Fault::kLogoConvert, "logo-convert", "Couldn't load logo picture.\n", false},
    {Fault::kAlloc, "history", "Out of memory. Disabling Vendrake Pairglass.\n", true},
    {Fault::kMutex, "mutex", "Unable to create mutex.\n", true},
    {Fault::kThread, "thread", "Unable to create worker thread.\n", true},
};

// A fault with no row, such as kNone, gets the first row instead of an error. Both stages that
// call FaultInit take the fault from the table, so they find their own row.
const StartupFault &FaultInfo(Fault fault)
{
    for (const StartupFault &f : kStartupFaults)
        if (f.fault == fault)
            return f;
    return kStartupFaults[0];
}

std::string Line(const char *message)
{
    return std::string(kLinePrefix) + message;
}

// Makes captured output fit for a one-line failure text: a newline becomes a backslash and an n,
// and other bytes outside printable ASCII become hex escapes. Empty input gives the bare word
// nothing, so it can't be confused with a quoted text.
std::string Quote(const std::string &text)
{
    if (text.empty())
        return "nothing";
    std::string out = "\"";
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (u < 0x20 || u >= 0x7f)
            out += Fmt("\\x%02x", u);  // the verdict stays one printable line
        else
            out += c;
    }
    // The length is counted after escaping, with the opening quote. 100 newlines make 201
    // characters and are kept; 200 make 401 and are cut to 300 before the dots.
    if (out.size() > 300)
        out = out.substr(0, 300) + "...";
    return out + "\"";
}

// dlclose drops one reference to the library, and dropping the last can run the plug-in's own exit
// code. That is why it sits in a CallScope like the other calls into the plug-in.
void Unclose(void *handle)
{
    watch::CallScope call(Call::kUnload);
    dlclose(handle);
}

void SleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// Looks at the environment variable and not at the driver SDL ends up with, since the constructor
// calls it before a start-up has initialised SDL. An unset variable counts as not x11.
static bool DriverIsX11()
{
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    return driver != nullptr && std::strcmp(driver, "x11") == 0;
}

Validator::Validator(const Options &options, Report *report)
    : o_(options), r_(report), rng_(options.seed), caller_(options.plugin, DriverIsX11())
{
    // Scaled like the waits in Probe, so that with a slow factor of 3 the hold timeout and those
    // waits grow together, from 2000 to 6000 ms.
    hooks::SetHoldTimeoutMs(Ms(2000));
    caller_.set_report(report);
}

Validator::~Validator() = default;

// ---------------------------------------------------------------------------------------------
// Helpers

bool Validator::Chance(double p)
{
    // The draw lies in [0, 1), so a probability of 0 never succeeds and a probability of 1 always
    // does.
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p;
}

// Both ends are included, so a five-entry table is indexed with Uniform(0, 4). Passing the table's
// size as hi would read past its end.
int Validator::Uniform(int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(rng_);
}

// Takes a number from rng_ on each call. Adding, dropping or reordering calls therefore changes
// the whole sequence of operations that a given seed produces.
bool Validator::Other()
{
    return Chance(0.3);
}

int Validator::Ms(int ms) const
{
    return static_cast<int>(ms * o_.slow);
}

// The kernel lists each live thread of the process in this directory, so tid has to be the
// kernel's thread id and not a pthread_t.
bool Validator::ThreadAlive(int tid)
{
    struct stat st {};
    return stat(("/proc/self/task/" + std::to_string(tid)).c_str(), &st) == 0;
}

// Polls because a thread's entry can stay in /proc for a moment after pthread_join has returned; a
// single look could report a thread that has already been joined. The thread is looked at before
// the clock, so even a timeout of 0 gets one real test.
bool Validator::WaitThreadGone(int tid, int timeout_ms)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (ThreadAlive(tid)) {
        if (Clock::now() > deadline)
            return false;
        SleepMs(1);
    }
    return true;
}

void Validator::MeasureMemory(long *rss_kib, long *heap_kib)
{
    *rss_kib = 0;
    // Reads the file a key at a time until VmRSS, whose value is in KiB. If the file can't be
    // opened or has no such key, the resident size stays 0.
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> *rss_kib;
            break;
        }
        // Skips the rest of the line so that the next read begins at a key. Without it the values
        // and units would be taken for keys.
        std::string rest;
        std::getline(status, rest);
    }
    // Small blocks are counted in uordblks and large ones, which malloc maps separately, in
    // hblkhd. Leaving out the second would hide growth in big allocations.
    const struct mallinfo2 mi = mallinfo2();
    *heap_kib = static_cast<long>((mi.uordblks + mi.hblkhd) / 1024);
}

// The caller reads the block count before it calls playback start, while frames are counted from
// here. A block handed off during the start call is thus included, and a frame drawn from it later
// doesn't look like one without a block. An interval that is still open is overwritten unchecked,
// so CloseInterval comes first.
void Validator::OpenInterval(long blocks_before)
{
    interval_open_ = true;
    interval_blocks_ = blocks_before;
    interval_frames_ = hooks::FramesBegun();
}

// Each frame takes the fresh-block flag that one hand-off raised; one block may have been left
// pending from before the start.
void Validator::CloseInterval()
{
    // Makes the call harmless when no playback was being counted, so shut-down and stop can call
    // it whatever state they were entered in.
    if (!interval_open_)
        return;
    interval_open_ = false;
    // Frames are read before blocks. The other order could count a frame whose block arrived
    // between the two reads and was missed. With 3 blocks handed off, 4 frames still pass and 5
    // fail.
    const long frames = hooks::FramesBegun() - interval_frames_;
    const long blocks = caller_.feeder().blocks() - interval_blocks_;
    r_->Check(frames <= blocks + 1, "frame.only-from-fresh-blocks",
              Fmt("%ld frames during a playback in which %ld blocks were handed off", frames,
                  blocks));
}

// Idle and playing shut-downs are kept apart because the second may also have to wait for a frame
// in progress, and the two are reported separately.
void Validator::RecordShutdown(double ms, bool was_playing)
{
    (was_playing ? shutdown_playing_ : shutdown_idle_).Add(ms);
}

// ---------------------------------------------------------------------------------------------
// Around every operation

void Validator::BeforeOp()
{
    // BeforeOp settles what happened since the last operation, and AfterOp sets up what must hold
    // until the next. Each checked operation has to call both, on its early returns too, or the
    // time in between is judged against old figures.
    ++ops_;
    watch::Beat();
    caller_.CheckStdoutKept();
    const PresentLog p = Presents();
    // Two separate rules for a quiet period: no picture at all may have been presented, and no
    // other thread may have tried to present. The second also catches a worker that got past the
    // stop but whose picture was held back by the bar.
    if (quiet_) {
        r_->Check(p.total == quiet_total_, "stop.no-frame-until-start",
                  Fmt("%d picture(s) presented while the plug-in was %s", p.total - quiet_total_,
                      caller_.running() ? "idle (stopped)" : "not running"));
        r_->Check(p.while_barred == quiet_barred_, "stop.no-worker-present",
                  Fmt("%d present(s) from another thread while stopped",
                      p.while_barred - quiet_barred_));
    }
    // The bar must be down before the operation runs, because after a playback start the worker
    // has to be able to present again.
    BarOtherPresents(false);
    quiet_ = false;
    // Anything on stderr past tap_seen_ was written outside an operation that expects output.
    // Operations that do expect some move tap_seen_ past it themselves, otherwise it would be
    // reported here a second time.
    const long now = caller_.tap().Mark();
    r_->Check(now == tap_seen_, "stderr.nothing-without-a-fault",
              "unexpected output on stderr: " + Quote(caller_.tap().Since(tap_seen_)));
    tap_seen_ = now;
    if (caller_.loaded())
        CheckDescriptorKept("between operations");
    for (double ms : hooks::TakeFrameDurations())
        frames_.Add(ms);
}

// Idle and shut down count alike as quiet: only a plug-in that is both running and playing may
// present. The totals are saved here and compared by the next BeforeOp, so a late frame is caught
// however long after the operation it comes.
void Validator::AfterOp()
{
    if (!(caller_.running() && caller_.playing())) {
        const PresentLog p = Presents();
        quiet_ = true;
        quiet_total_ = p.total;
        quiet_barred_ = p.while_barred;
        BarOtherPresents(true);
    }
}

// Compares the live record with snapshot_, which is taken after each load once the session number
// has been written. Pointers are compared as addresses, so a new string with the same text also
// counts as a change.
void Validator::CheckDescriptorKept(const char *when)
{
    const VisPlugin *vp = caller_.vp();
    const VisPlugin &was = snapshot_;
    // Field by field: the record has padding, which nobody owns.
    const bool same = vp->handle == was.handle && vp->filename == was.filename &&
                      vp->xmms_session == was.xmms_session && vp->description == was.description &&
                      vp->num_pcm_chs_wanted == was.num_pcm_chs_wanted &&
                      vp->num_freq_chs_wanted == was.num_freq_chs_wanted &&
                      vp->init == was.init && vp->cleanup == was.cleanup &&
                      vp->about == was.about && vp->configure == was.configure &&
                      vp->disable_plugin == was.disable_plugin &&
                      vp->playback_start == was.playback_start &&
                      vp->playback_stop == was.playback_stop && vp->render_pcm == was.render_pcm &&
                      vp->render_freq == was.render_freq;
    r_->Check(same, "descriptor.unchanged", Fmt("the descriptor record changed %s", when));
    // Takes the changed record as the new reference, so one change is reported once and not again
    // before each later operation.
    if (!same)
        snapshot_ = *vp;
}

// A null new action makes sigaction a pure query, so looking doesn't disturb what is checked.
// Handlers are compared by address against the list that Run made before the plug-in was loaded.
void Validator::CheckSignalsKept(const char *when)
{
    for (size_t i = 0; i < signals_.size(); ++i) {
        struct sigaction sa {};
        sigaction(kSignals[i], nullptr, &sa);
        // The mask has to match the one Run applied when saving. A disposition read as 0x04000000
        // after SDL put SIG_DFL back then compares equal to a saved 0.
        r_->Check(reinterpret_cast<void *>(sa.sa_handler) == signals_[i].handler &&
                      (sa.sa_flags & ~kRestorerFlag) == signals_[i].flags,
                  "signals.untouched",
                  Fmt("the disposition of %s changed %s: handler %p flags %#x, before %p %#x",
                      strsignal(kSignals[i]), when, reinterpret_cast<void *>(sa.sa_handler),
                      static_cast<unsigned>(sa.sa_flags), signals_[i].handler,
                      static_cast<unsigned>(signals_[i].flags)));
    }
}

// Holds for a normal shut-down as well as for one made in answer to a disable request, so all
// three paths share it. It must run after the shut-down has returned, and once for each run of the
// plug-in, since the list of worker threads covers the time since the last shut-down.
void Validator::CheckReleased(const char *when)
{
    r_->Check(Window() == nullptr, "shutdown.window-closed", Fmt("a window is still open %s", when));
    r_->Check(SDL_WasInit(SDL_INIT_VIDEO) == 0, "shutdown.display-shut-down",
              Fmt("the video subsystem still runs %s", when));
    r_->Check(LogoSurfacesAlive() == 0, "shutdown.logo-released",
              Fmt("%d logo surface(s) still allocated %s", LogoSurfacesAlive(), when));
    // The threads that ran the plug-in's worker loop since the last shut-down: one at most, and
    // ended by now (joined, or returned after a shut-down on its own thread).
    const std::vector<int> workers = hooks::TakeWorkerThreads();
    // Zero is allowed: a start-up that fails before its thread step never has a worker.
    r_->Check(workers.size() <= 1, "startup.one-worker",
              Fmt("%zu threads ran the worker loop in one run of the plug-in", workers.size()));
    for (int tid : workers)
        r_->Check(WaitThreadGone(tid, Ms(1000)), "shutdown.worker-ended",
                  Fmt("the worker thread %d still runs 1 s %s", tid, when));
}

std::string Validator::LogoName() const
{
    return o_.logo_file.empty() ? std::string("the built-in logo") : o_.logo_file;
}

// Compares a picture with the logo reference, which the first call supplies itself. Later calls
// use that stored picture, so the logo file is needed just once, and their failures are filed
// under the name that the caller passes.
bool Validator::LogoCheck(const Picture &picture, const char *name, const char *when)
{
    if (logo_.w == 0) {
        // The first logo screen becomes the reference; checked against the logo picture once.
        logo_ = picture;
        const Picture expected = ExpectedLogoScreen(o_.logo_file, Window());
        // The expected screen couldn't be made, so the picture is accepted unverified and stays
        // the reference for later calls. PrintPictures reports this case through
        // logo_checked_by_file_, which stays false.
        if (expected.w == 0)
            return true;
        std::string first;
        const long differ = DiffPixels(picture, expected, &first);
        logo_checked_by_file_ = true;
        return r_->Check(differ == 0, "startup.logo-matches-file",
                         Fmt("%ld pixels of the logo screen differ from %s, first at %s", differ,
                             LogoName().c_str(), first.c_str()));
    }
    std::string first;
    const long differ = DiffPixels(picture, logo_, &first);
    return r_->Check(differ == 0, name,
                     Fmt("%s the window does not show the logo: %ld pixels differ, first at %s",
                         when, differ, first.c_str()));
}

// ---------------------------------------------------------------------------------------------
// Checked operations

bool Validator::CleanInit(bool other)
{
    BeforeOp();
    // Counted before start-up, so that the later total shows exactly how many pictures it
    // presented. One is required: the logo.
    const PresentLog p0 = Presents();
    const Caller::InitOutcome out = caller_.Init(Fault::kNone, other);
    startup_.Add(out.ms);
    ++startups_;
    // Start-up's own output is judged by the next check. Moving the mark keeps BeforeOp from
    // reporting the same text again.
    tap_seen_ = caller_.tap().Mark();
    const bool ok = r_->Check(out.text.empty() && out.disables == 0, "startup.clean",
                              Fmt("start-up wrote %s and made %d disable request(s)",
                                  Quote(out.text).c_str(), out.disables));
    // The return value tells whether the plug-in came up without an error line or disable request.
    // A failed check further down doesn't change it, since the plug-in is running by then and
    // callers can go on with their sequence.
    if (!ok) {
        if (caller_.running())
            caller_.Cleanup(other);  // a refused disable request left it running
        AfterOp();
        return false;
    }
    // May be null after a faulty start-up. The size check then fails with its own text, and the
    // logo check, which needs a window to compare against, is left out.
    SDL_Surface *w = Window();
    r_->Check(w != nullptr && w->w == 240 && w->h == 240, "startup.window-240x240",
              w == nullptr ? "no window" : Fmt("the window is %dx%d", w->w, w->h));
    char *title = nullptr;
    char *icon = nullptr;
    SDL_WM_GetCaption(&title, &icon);
    r_->Check(title != nullptr && std::strcmp(title, "Vendrake Pairglass - vpgls") == 0 &&
                  icon != nullptr && icon[0] == '\0',
              "startup.caption", Fmt("caption \"%s\", icon title \"%s\"", title ? title : "(none)",
                                     icon ? icon : "(none)"));
    const Picture pic = LastPresent();
    const PresentLog p1 = Presents();
    r_->Check(p1.total == p0.total + 1, "startup.one-present",
              Fmt("start-up presented %d pictures", p1.total - p0.total));
    if (w != nullptr)
        LogoCheck(pic, "startup.logo", "after start-up");
    r_->Check(LogoSurfacesAlive() == 1, "startup.one-logo-surface",
              Fmt("%d logo surfaces allocated after start-up", LogoSurfacesAlive()));
    CheckSignalsKept("by start-up");
    AfterOp();
    return true;
}

// Runs one start-up with one step made to fail, and checks the whole chain: one error line, then
// one disable request from the starting thread, then everything released. The row from FaultInfo
// supplies the message and tells whether the logo should have been seen.
void Validator::FaultInit(Fault fault, bool other)
{
    const StartupFault &info = FaultInfo(fault);
    const std::string name = std::string("fault.") + info.name;
    BeforeOp();
    const PresentLog p0 = Presents();
    const Caller::InitOutcome out = caller_.Init(fault, other);
    ++faults_;
    ++startups_;
    ++r_->count(name);
    const std::string line = Line(info.message);
    r_->Check(out.text == line, name + ".one-error-line",
              "start-up wrote " + Quote(out.text) + " instead of " + Quote(line));
    r_->Check(out.disables == 1, name + ".one-disable-request",
              Fmt("%d disable requests", out.disables));
    if (!out.records.empty()) {
        // The offset is how much stderr held when the request arrived. Equality with the present
        // end means that the line was complete before the request and that nothing was written
        // after it.
        r_->Check(out.records[0].stderr_offset == caller_.tap().Mark(), name + ".line-then-request",
                  "the disable request did not come right after the error line");
        r_->Check(!out.records[0].on_worker, name + ".request-on-caller",
                  "the request came from another thread than start-up's");
    }
    // A fault still armed means that start-up never reached that step, so the other results prove
    // nothing about it. It is disarmed next, or it would strike a later start-up that is expected
    // to be clean.
    r_->Check(!FaultPending(), name + ".step-reached", "the faulty step was never called");
    ArmFault(Fault::kNone);
    const PresentLog p1 = Presents();
    // Steps that come after the logo must have presented exactly one picture and left it there;
    // earlier steps must have presented none. With a total of 40 before, a mutex fault has to give
    // 41 and a window fault 40.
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
    tap_seen_ = caller_.tap().Mark();
    // Makes StageRandom's next operation a clean start-up, which shows that the plug-in recovers
    // from the failure. StageFaults does its own clean start-up and clears the flag.
    must_init_ = true;
    AfterOp();
}

// Makes the worker's next allocation fail during playback and waits for the player's answer, which
// stops playback and shuts the plug-in down on the worker thread itself. The plug-in must be
// playing, because the worker allocates an entry when it draws a frame.
void Validator::EntryFault()
{
    BeforeOp();
    ++faults_;
    ++r_->count("fault.entry");
    // The fault strikes only when a fresh block leads to a frame. At slow rates, or with the
    // feeder closed, the wait below could run out with nothing wrong in the plug-in.
    if (caller_.feeder().rate() < 100)
        caller_.feeder().SetRate(Uniform(200, 2000));
    caller_.feeder().Open();
    // All the starting figures are taken before the fault is armed, because the worker may hit it
    // and be answered before ArmFault's caller gets any further.
    const long mark = caller_.tap().Mark();
    const size_t d0 = caller_.disable_count();
    const int a0 = caller_.answers();
    const hooks::JoinLog j0 = hooks::Joins();
    ArmFault(Fault::kAlloc);
    const bool answered = caller_.WaitAnswered(a0 + 1, Ms(5000));
    r_->Check(answered, "fault.entry.disable-request",
              Fmt("no disable request answered within %d ms of an entry allocation fault, PCM at "
                  "%d blocks/s", Ms(5000), caller_.feeder().rate()));
    if (!answered) {
        // Disarmed on the timeout path as well, so that the fault can't fire in some later
        // operation that expects none.
        ArmFault(Fault::kNone);
        AfterOp();
        return;
    }
    const std::string text = caller_.tap().Since(mark);
    const std::vector<DisableRecord> records = caller_.DisablesSince(d0);
    const std::string line = Line(kEntryMessage);
    r_->Check(text == line, "fault.entry.one-error-line",
              "the worker wrote " + Quote(text) + " instead of " + Quote(line));
    r_->Check(records.size() == 1, "fault.entry.one-disable-request",
              Fmt("%zu disable requests", records.size()));
    if (!records.empty()) {
        r_->Check(records[0].on_worker, "fault.entry.request-on-worker",
                  "the request came from a player thread");
        // The request must be recorded exactly where the line ends: with the mark at 500 and a
        // line of 80 bytes, at 580. A smaller offset means that the request overtook the line, a
        // larger one that more was written first.
        r_->Check(records[0].stderr_offset == mark + static_cast<long>(line.size()),
                  "fault.entry.line-then-request",
                  "the disable request did not come right after the error line");
    }
    r_->Check(!FaultPending(), "fault.entry.step-reached", "no entry was allocated");
    ArmFault(Fault::kNone);
    const hooks::JoinLog j1 = hooks::Joins();
    // The shut-down ran on the worker here, and a thread that joins itself either gets an error or
    // waits for good. The log therefore must show no new self-join.
    r_->Check(j1.self_joins == j0.self_joins, "shutdown.never-joins-itself",
              "shut-down on the worker thread waited for the worker itself");
    LogoCheck(LastPresent(), "stop.logo", "after the answer's playback stop on the worker");
    CloseInterval();
    CheckReleased("after the worker's disable request was answered");
    tap_seen_ = caller_.tap().Mark();
    must_init_ = true;
    AfterOp();
}

// Also used on a plug-in that isn't running, because a player may shut down twice. Even then
// SDL_Quit must be called exactly once and everything must be released, but no times are recorded,
// as they would pull down the idle figures.
void Validator::CheckedCleanup(bool other)
{
    BeforeOp();
    // Read before the call, since shut-down clears both states and the times have to go into the
    // series for the state it started from.
    const bool was_running = caller_.running();
    const bool was_playing = caller_.playing();
    const size_t d0 = caller_.disable_count();
    const hooks::JoinLog j0 = hooks::Joins();
    const double ms = caller_.Cleanup(other);
    const hooks::JoinLog j1 = hooks::Joins();
    CloseInterval();
    if (was_running) {
        RecordShutdown(ms, was_playing);
        // last_ms belongs to the most recent join. Without a new one in this shut-down it would be
        // an old figure added twice.
        if (j1.joins > j0.joins)
            (was_playing ? joins_playing_ : joins_idle_).Add(j1.last_ms);
        if (j1.quits > j0.quits)
            quits_.Add(j1.last_quit_ms);
    }
    r_->Check(j1.quits == j0.quits + 1, "shutdown.quits-display",
              Fmt("%ld SDL_Quit calls in one shut-down", j1.quits - j0.quits));
    r_->Check(j1.self_joins == j0.self_joins, "shutdown.never-joins-itself",
              "shut-down waited for the worker on the worker thread");
    r_->Check(caller_.disable_count() == d0, "shutdown.no-disable-request",
              "shut-down made a disable request");
    CheckReleased("after shut-down");
    AfterOp();
}

void Validator::CheckedStart(bool other)
{
    BeforeOp();
    // Decides how strict the grid check can be. From idle, frames can be held back so that the
    // grid is certain to be the last picture; during playback a frame may already be under way.
    const bool from_stop = !caller_.playing();
    if (from_stop)
        hooks::HoldFrames(true);  // frames after the grid wait until it has been looked at
    CloseInterval();  // a start during playback begins a new interval
    // Taken before the start call and handed to OpenInterval afterwards, so blocks that arrive
    // during the call are counted.
    const long blocks0 = caller_.feeder().blocks();
    const PresentLog p0 = Presents();
    caller_.Start(other);
    const Picture pic = LastPresent();
    const PresentLog p1 = Presents();
    OpenInterval(blocks0);
    // Exactly one new picture means that the last one is the grid. From a total of 70, 71 is
    // compared; 72 during playback means a frame came in between, and it isn't known which picture
    // was kept, so it is just counted.
    if (p1.total == p0.total + 1) {
        std::string first;
        const long differ = DiffPixels(pic, ExpectedGrid(Window()), &first);
        r_->Check(differ == 0, "start.empty-grid",
                  Fmt("after playback start %ld pixels differ from the empty grid, first at %s",
                      differ, first.c_str()));
    } else if (from_stop) {
        // Frames are held on this path, so nothing but the grid can have been presented. No
        // picture, or more than one, is a failure.
        r_->Check(false, "start.empty-grid",
                  Fmt("playback start from idle presented %d pictures", p1.total - p0.total));
    } else {
        ++grid_unobserved_;  // a frame in progress presented around the grid
    }
    // Released only after the picture and the counts have been read; an earlier release would let
    // a frame replace the grid.
    if (from_stop)
        hooks::HoldFrames(false);
    AfterOp();
}

// Also called on an idle plug-in, where stop must present the logo all the same. At least one
// picture is required and not exactly one, because a frame in progress may be presented before the
// logo takes its place.
void Validator::CheckedStop(bool other)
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
void Validator::Probe()
{
    ++probes_;
    Feeder &feeder = caller_.feeder();
    // The feeder is closed for the whole probe, so that the three blocks below are the only ones
    // the worker can see. A stray block would make the expected pictures wrong. The state is
    // remembered so the feeder can be opened again at the end.
    const bool feeder_open = feeder.open();
    feeder.Close();
    CheckedStop(false);
    if (!caller_.running())
        return;
    auto pair = [this] {
        return SamplePair(SampleForAmplitude(Uniform(25, 190)), SampleForAmplitude(Uniform(25, 190)));
    };
    // The pairs play different parts: a is left pending while stopped, b is handed off during the
    // first frame and must be replaced, and c comes right after b and must be the one drawn.
    const SamplePair a = pair();
    const SamplePair b = pair();
    const SamplePair c = pair();
    caller_.HandOff(a.first, a.second);
    ++main_handoffs_;

    // The start-up of playback with frames held, so its grid can be looked at.
    BeforeOp();
    // Holding starts before playback does. The worker has a pending block and could otherwise draw
    // over the grid before it is read.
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

    // No block has been handed off since the start, so a frame that reaches the hold must come
    // from block a.
    const bool held = hooks::WaitFrameHeld(Ms(2000));
    r_->Check(held, "start.pending-block-drawn",
              Fmt("the block handed off while stopped was not drawn within %d ms of playback start",
                  Ms(2000)));
    if (held) {
        // The worker stands still inside a frame during both calls. A hand-off that waited for the
        // frame would last as long as the hold, which the limit below would show.
        const double d1 = caller_.HandOff(b.first, b.second);
        const double d2 = caller_.HandOff(c.first, c.second);
        main_handoffs_ += 2;
        handoff_held_.Add(d1);
        handoff_held_.Add(d2);
        r_->Check(std::max(d1, d2) < Ms(1000), "handoff.never-waits-for-a-frame",
                  Fmt("a hand-off took %.1f ms while a frame was in progress", std::max(d1, d2)));
        SDL_Surface *w = Window();
        // The count is read before the permit is given. Read afterwards, it might already include
        // the new frame, and the wait would look for one too many.
        int n = Presents().total;
        hooks::PermitFrames(1);
        if (r_->Check(WaitForPresents(n + 1, Ms(2000)), "frame.presented",
                      "the first frame was not presented")) {
            differ = DiffPixels(LastPresent(), ExpectedFrame(w, {a}), &first);
            r_->Check(differ == 0, "frame.from-fresh-block",
                      Fmt("the first frame after playback start differs from the grid with the "
                          "pending block's pair in %ld pixels, first at %s",
                          differ, first.c_str()));
        }
        // The first frame used up block a, and nothing has been handed off since b and c. Reaching
        // the hold again shows that a hand-off made during a frame isn't lost.
        const bool held2 = hooks::WaitFrameHeld(Ms(2000));
        r_->Check(held2, "frame.next-fresh-block-drawn",
                  "blocks handed off during a frame were not drawn after it");
        if (held2) {
            n = Presents().total;
            hooks::PermitFrames(1);
            if (r_->Check(WaitForPresents(n + 1, Ms(2000)), "frame.presented",
                          "the second frame was not presented")) {
                // The expected picture has the trail of a and the fresh pair c. If b had been
                // drawn as well, its trail would be there and the picture would differ.
                differ = DiffPixels(LastPresent(), ExpectedFrame(w, {a, c}), &first);
                r_->Check(differ == 0, "frame.latest-block-only",
                          Fmt("the frame after two hand-offs differs from the first pair's trail "
                              "with the latest pair in %ld pixels, first at %s",
                              differ, first.c_str()));
            }
            // Both fresh blocks have been used by now. 60 ms gives the worker time for about six
            // pauses of 10 ms, and none of them may lead to a frame.
            const long f = hooks::FramesBegun();
            SleepMs(60);
            r_->Check(hooks::FramesBegun() == f, "frame.only-from-fresh-blocks",
                      Fmt("%ld frame(s) began with no fresh block", hooks::FramesBegun() - f));
        }
    }
    // Reached whether or not the waits above succeeded, so the worker isn't left held for the
    // operations that follow.
    hooks::HoldFrames(false);
    if (feeder_open && caller_.running())
        feeder.Open();
}

// During playback, playback start and at once playback stop, with fresh blocks flowing and the
// grid slowed so that the worker comes to wait for the window meanwhile: when stop gets the
// window first, the waiting worker must not draw once stop has returned.
void Validator::StopRightAfterStart()
{
    ++quick_stops_;
    Feeder &feeder = caller_.feeder();
    const int rate = feeder.rate();
    // At 10000 blocks a second a fresh one comes about every 0.1 ms, so the worker nearly always
    // has a reason to draw when its pause ends. The old rate is put back at the end.
    feeder.SetRate(10000);
    feeder.Open();
    BeforeOp();
    const PresentLog p0 = Presents();
    hooks::SlowNextPlayerFill(15000);
    // Closes the interval of the playback that was already running. None is opened for the short
    // one that follows, so its frames aren't counted against blocks.
    CloseInterval();
    caller_.Start(false);
    caller_.Stop(false);
    // Takes back a slowdown that may not have been used, so that it can't delay the fill of a
    // later operation.
    hooks::SlowNextPlayerFill(0);
    const Picture pic = LastPresent();
    const PresentLog p1 = Presents();
    // At least two pictures: the empty grid from the start and the logo from the stop. Frames of
    // the worker may add more. A picture that comes after the stop is caught by the next BeforeOp.
    r_->Check(p1.total >= p0.total + 2, "stop.presents-logo",
              Fmt("playback start and stop presented %d pictures", p1.total - p0.total));
    LogoCheck(pic, "stop.logo", "after playback stop right after playback start");
    AfterOp();
    feeder.SetRate(rate);
}

// The PCM pauses: at most the frame in progress and the block last handed off are drawn.
void Validator::Silence(int ms)
{
    Feeder &feeder = caller_.feeder();
    const int rate = feeder.rate();
    // Sets the rate to zero and leaves the feeder open, so restoring the rate is enough to resume.
    // This isn't a call on the plug-in, so there is no BeforeOp or AfterOp around it.
    feeder.SetRate(0);
    const long f0 = hooks::FramesBegun();
    SleepMs(ms);
    const long frames = hooks::FramesBegun() - f0;
    r_->Check(frames <= 2, "frame.only-from-fresh-blocks",
              Fmt("%ld frames in %d ms without PCM", frames, ms));
    feeder.SetRate(rate);
}

void Validator::Reload()
{
    CheckedCleanup(false);  // the player shuts a plug-in down before closing it
    BeforeOp();
    caller_.Unload();
    std::string error;
    const bool ok = caller_.Load(&error);
    r_->Check(ok, "reload.loads", error);
    if (ok) {
        // A freshly loaded record has lost the session number, so it is written again. The
        // snapshot has to come after that, or the next BeforeOp would report the validator's own
        // write as a change.
        caller_.vp()->xmms_session = kPlayerSession;
        snapshot_ = *caller_.vp();
        ++reloads_;
    }
    AfterOp();
}

// Calls the two slots that should do nothing visible, and requires that neither writes to stderr.
// It works in any state of the plug-in, even before the first start-up.
void Validator::EmptyCallbacks()
{
    BeforeOp();
    long mark = caller_.tap().Mark();
    Caller::Invoke(Call::kAbout, caller_.vp()->about);
    r_->Check(caller_.tap().Mark() == mark, "descriptor.empty-callbacks",
              "about wrote " + Quote(caller_.tap().Since(mark)) + " to stderr");
    // The plug-in asks for no frequency channels, so the content must not matter. Random values
    // over the full 16-bit range are used to bring out a callback that reacts to it after all.
    gint16 freq[kPcmChannels][kFreqSamples];
    for (int ch = 0; ch < kPcmChannels; ++ch)
        for (int i = 0; i < kFreqSamples; ++i)
            freq[ch][i] = static_cast<gint16>(Uniform(-32768, 32767));
    mark = caller_.tap().Mark();
    if (caller_.vp()->render_freq != nullptr) {
        watch::CallScope call(Call::kRenderFreq);
        caller_.vp()->render_freq(freq);
    }
    r_->Check(caller_.tap().Mark() == mark, "descriptor.empty-callbacks",
              "render_freq wrote " + Quote(caller_.tap().Since(mark)) + " to stderr");
    tap_seen_ = caller_.tap().Mark();
    AfterOp();
}

void Validator::PlayFor(int ms)
{
    SleepMs(ms);
}

// ---------------------------------------------------------------------------------------------
// Stages

bool Validator::StageDescriptor()
{
    watch::SetStage(1);
    std::printf("stage 1: descriptor\n");
    const long failed0 = r_->failed();
    // This handle is separate from the one caller_ opens later. Opening the same library twice
    // gives the same copy of it, which is why the record's address can be compared across both.
    // Each return after the opening has to close it.
    OpenedFile file;
    if (!OpenPluginFile(o_.plugin, &file, &load_error_)) {
        std::printf("  %s\n", load_error_.c_str());
        return false;
    }
    void *h = file.handle;
    const get_vplugin_info_fn get = file.entry;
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
    // Must come before caller_.Load, which fills these very slots.
    r_->Check(vp->handle == nullptr && vp->filename == nullptr && vp->xmms_session == 0 &&
                  vp->disable_plugin == nullptr,
              "descriptor.player-slots-empty", "the player's slots are not empty before it fills them");
    r_->Check(vp->description != nullptr && std::strcmp(vp->description, "Vendrake Pairglass") == 0,
              "descriptor.description",
              Fmt("description \"%s\"", vp->description ? vp->description : "(none)"));
    r_->Check(vp->num_pcm_chs_wanted == 2 && vp->num_freq_chs_wanted == 0, "descriptor.channels",
              Fmt("%d PCM and %d frequency channels wanted", vp->num_pcm_chs_wanted,
                  vp->num_freq_chs_wanted));
    r_->Check(vp->configure == nullptr, "descriptor.no-configure", "the configure slot is filled");
    // The optional slots are called only when filled, as the player does.
    std::printf("  optional slots: about %s, configure %s, render_freq %s\n",
                vp->about ? "filled" : "empty (not called)",
                vp->configure ? "filled (not called)" : "empty",
                vp->render_freq ? "filled" : "empty (not called)");
    // Looks up the base address of the library that holds the record. Each slot's function is then
    // looked up in the same way, and has to lie in that same library.
    Dl_info self {};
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
        Dl_info info {};
        const bool inside = slot.fn != nullptr && dladdr(slot.fn, &info) != 0 &&
                            info.dli_fbase == self.dli_fbase;
        r_->Check(inside, "descriptor.operations",
                  Fmt("the %s slot is %s", slot.name,
                      slot.fn ? "outside the plug-in" : "empty, which this plug-in fills"));
    }
    // For a variable, dlsym returns its address, so the exported symbol must be the record itself
    // and not a pointer to it.
    r_->Check(dlsym(h, "vpgls_vtable") == vp, "descriptor.exported-record",
              "vpgls_vtable is not the record get_vplugin_info returns");
    r_->Check(get_record() == vp, "descriptor.same-record", "a second call returned another record");

    std::string error;
    if (!caller_.Load(&error)) {
        load_error_ = error;
        std::printf("  %s\n", load_error_.c_str());
        Unclose(h);
        return false;
    }
    caller_.vp()->xmms_session = kPlayerSession;
    // Asks for the record once more after the load. It must be the same one and still hold what
    // was written, which shows that the plug-in doesn't fill it afresh on each call.
    VisPlugin *again = get_record();
    r_->Check(again == vp && caller_.vp() == vp, "descriptor.same-record",
              "the player's load gave another record");
    r_->Check(again->handle == caller_.dl_handle() && again->filename != nullptr &&
                  o_.plugin == again->filename && again->xmms_session == kPlayerSession &&
                  again->disable_plugin != nullptr,
              "descriptor.player-writes-stay", "what the player wrote into the record is gone");
    snapshot_ = *vp;
    Unclose(h);  // the player's own handle keeps the library loaded

    EmptyCallbacks();  // before any start-up, as the player may call about at any time
    const long failed = r_->failed() - failed0;
    std::printf("  %ld checks, %s\n", r_->PassedUnder("descriptor.") + failed,
                failed == 0 ? "all held" : "SOME FAILED");
    return true;
}

void Validator::StageCycles()
{
    // Each cycle is a start-up, an idle or a playing stretch, and a shut-down. A cycle whose
    // start-up isn't clean is skipped without being counted as idle or playing.
    watch::SetStage(2);
    std::printf("stage 2: %d start-up/shut-down cycles\n", o_.cycles);
    std::fflush(stdout);
    const long failed0 = r_->failed();
    static const int kRates[] = {38, 86, 100, 1000, 10000};
    for (int i = 0; i < o_.cycles; ++i) {
        // Loads the library afresh before cycles 8, 16 and so on, counted from 0. The plug-in is
        // shut down at that point, but Reload shuts it down once more, which also tests a repeated
        // shut-down.
        if (i > 0 && i % 8 == 0)
            Reload();
        if (!CleanInit(Other()))
            continue;
        // 0 stays idle, 1 stops playback before the shut-down and 2 shuts down without a stop.
        // About a third of the cycles fall to each.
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
        // Slows the frames by 20 to 50 ms in about 40 percent of the playing cycles, so that stops
        // and shut-downs meet a frame in progress more often. The value is in microseconds: 35
        // becomes 35000.
        hooks::SetFrameStretchUs(Chance(0.4) ? Uniform(20, 50) * 1000 : 0);
        CheckedStart(Other());
        PlayFor(Uniform(50, 250));
        if (Chance(0.4))
            Probe();
        if (Chance(0.3))
            Silence(Uniform(40, 120));
        PlayFor(Uniform(0, 60));
        // Leaves playback stopped, so a shut-down of kind 2 may start from idle after all.
        // CheckedCleanup asks caller_ for the state and puts the time in the right series.
        if (Chance(0.4))
            StopRightAfterStart();
        if (kind == 1)
            CheckedStop(Other());
        CheckedCleanup(Other());  // kind 2: shut-down while playing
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

void Validator::StageRandom()
{
    watch::SetStage(3);
    std::printf("stage 3: random call sequences for %.0f s\n", o_.seconds);
    std::fflush(stdout);
    const long failed0 = r_->failed();
    // ops_ also counts operations of the other stages, so the stage reports the difference.
    const long ops0 = ops_;
    static const int kRates[] = {38, 86, 100, 500, 1000, 5000, 10000};
    const Clock::time_point t0 = Clock::now();
    const Clock::time_point end = t0 + std::chrono::milliseconds(static_cast<long>(o_.seconds * 1000));
    std::map<std::string, long> tally;
    Feeder &feeder = caller_.feeder();
    while (Clock::now() < end) {
        std::string op;
        if (!caller_.loaded())
            break;
        // The choice of operation depends on which of three states the plug-in is in: not running,
        // idle or playing. After a fault the pick is forced to 0, which gives a clean start-up;
        // otherwise a start-up gets 70 percent here and an injected fault 15.
        if (must_init_ || !caller_.running()) {
            const int pick = must_init_ ? 0 : Uniform(0, 99);
            must_init_ = false;
            if (pick < 70) {
                op = "start-up";
                if (CleanInit(Other()) && Chance(0.6)) {
                    feeder.SetRate(kRates[Uniform(0, 6)]);
                    feeder.Open();
                }
            } else if (pick < 85) {
                op = "start-up with a fault";
                FaultInit(kStartupFaults[Uniform(0, 7)].fault, Other());
            } else if (pick < 91) {
                op = "shut-down again";
                CheckedCleanup(Other());
            } else if (pick < 96) {
                op = "reload";
                Reload();
            } else {
                op = "about";
                EmptyCallbacks();
            }
        } else if (!caller_.playing()) {
            const int pick = Uniform(0, 99);
            if (pick < 45) {
                op = "playback start";
                if (Chance(0.3))
                    hooks::SetFrameStretchUs(Chance(0.5) ? Uniform(20, 50) * 1000 : 0);
                CheckedStart(Other());
            } else if (pick < 52) {
                op = "playback stop";
                CheckedStop(Other());
            } else if (pick < 67) {
                op = "shut-down";
                CheckedCleanup(Other());
            } else if (pick < 85) {
                op = "PCM rate";
                feeder.SetRate(kRates[Uniform(0, 6)]);
                if (Chance(0.8))
                    feeder.Open();
                else
                    feeder.Close();
            } else if (pick < 93) {
                op = "hand-offs from the player's thread";
                // The feeder is closed meanwhile, so these blocks come from this thread alone.
                // Nothing is playing, so none may lead to a picture yet; the last may stay pending
                // and be drawn after the next playback start.
                const bool was_open = feeder.open();
                feeder.Close();
                for (int k = Uniform(1, 5); k > 0; --k) {
                    caller_.HandOff(static_cast<gint16>(Uniform(-32768, 32767)),
                                    static_cast<gint16>(Uniform(-32768, 32767)));
                    ++main_handoffs_;
                }
                if (was_open)
                    feeder.Open();
            } else {
                op = "about";
                EmptyCallbacks();
            }
        } else {
            const int pick = Uniform(0, 99);
            if (pick < 30) {
                op = "playback stop";
                CheckedStop(Other());
            } else if (pick < 36) {
                op = "playback start again";
                CheckedStart(Other());
            } else if (pick < 46) {
                op = "shut-down while playing";
                CheckedCleanup(Other());
            } else if (pick < 62) {
                op = "PCM rate";
                feeder.SetRate(kRates[Uniform(0, 6)]);
                feeder.Open();
            } else if (pick < 68) {
                op = "PCM silence";
                Silence(Uniform(30, 150));
            } else if (pick < 76) {
                op = "known blocks";
                Probe();
            } else if (pick < 79) {
                op = "entry allocation fault";
                EntryFault();
            } else if (pick < 85) {
                op = "stop right after start";
                StopRightAfterStart();
            } else if (pick < 88) {
                op = "slow frames";
                hooks::SetFrameStretchUs(Chance(0.5) ? Uniform(20, 50) * 1000 : 0);
            } else if (pick < 90) {
                op = "about";
                EmptyCallbacks();
            } else {
                op = "play on";
            }
        }
        ++tally[op];
        // Half of the operations follow each other at once, 35 percent after up to 20 ms and 15
        // percent after 20 to 150 ms. Short gaps catch the worker in the middle of its loop, long
        // ones let it settle.
        const int pause = Uniform(0, 99);
        if (pause >= 50)
            SleepMs(pause < 85 ? Uniform(0, 20) : Uniform(20, 150));
    }
    // The stage ends with the plug-in shut down, whatever state the clock caught it in. After a
    // fault it is already down, and this is then a repeated shut-down.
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
        // Wraps the tally at about 100 characters: with 85 on the line, an item of 20 starts a new
        // one.
        if (line.size() + item.size() > 100) {
            std::printf("%s\n", line.c_str());
            line = "   ";
        }
        line += item;
    }
    std::printf("%s\n", line.c_str());
}

void Validator::StageFaults()
{
    watch::SetStage(5);
    std::printf("stage 5: %d rounds of faults at every start-up step and the worker's entry "
                "allocation\n", o_.fault_rounds);
    std::fflush(stdout);
    const long failed0 = r_->failed();
    const long faults0 = faults_;
    // Holds the nine fault places by number. Each round shuffles it with rng_, so every place is
    // hit once per round in an order that the seed repeats.
    std::vector<int> order;
    for (int i = 0; i <= 8; ++i)  // 0 to 7 the start-up steps, 8 the entry
        order.push_back(i);
    Feeder &feeder = caller_.feeder();
    for (int round = 0; round < o_.fault_rounds; ++round) {
        std::shuffle(order.begin(), order.end(), rng_);
        for (int which : order) {
            if (which == 8) {
                // The entry fault needs a playing plug-in, so this case starts one first. The
                // start-up faults begin from a plug-in that is shut down, as each pass leaves it.
                if (!CleanInit(Other()))
                    continue;
                feeder.SetRate(Uniform(200, 2000));
                feeder.Open();
                CheckedStart(Other());
                PlayFor(Uniform(10, 60));
                EntryFault();
            } else {
                FaultInit(kStartupFaults[which].fault, Other());
            }
            // The clean start-up that the flag asks for is done right here. Left set, it would
            // cause one more shut-down at the end of Run.
            must_init_ = false;
            // A clean start-up after: the window, the logo, and frames again.
            if (!CleanInit(Other()))
                continue;
            feeder.SetRate(Uniform(200, 2000));
            feeder.Open();
            CheckedStart(Other());
            // Counts from after the start, so the frame waited for is a new one. Even the lowest
            // rate, 200 blocks a second, brings a block every 5 ms, far inside the limit of 2000
            // ms.
            const long f0 = hooks::FramesBegun();
            const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(Ms(2000));
            while (hooks::FramesBegun() == f0 && Clock::now() < deadline)
                SleepMs(2);
            r_->Check(hooks::FramesBegun() > f0, "fault.clean-start-up-after",
                      "no frame was drawn after the start-up that followed a fault");
            if (Chance(0.5))
                CheckedStop(Other());
            CheckedCleanup(Other());
        }
    }
    const long failed = r_->failed() - failed0;
    std::printf("  %ld faults injected here; %s\n", faults_ - faults0,
                failed == 0 ? "every check held" : "SOME CHECKS FAILED");
    std::string line = "   ";
    // These counters cover the whole run, so they include the faults that StageRandom injected and
    // can add up to more than the number on the line above.
    for (const StartupFault &f : kStartupFaults)
        line += Fmt(" %s %ld;", f.name, r_->CountOf(std::string("fault.") + f.name));
    line += Fmt(" entry %ld (all stages)", r_->CountOf("fault.entry"));
    std::printf("%s\n", line.c_str());
}

void Validator::PrintPictures()
{
    // Runs after stage 5 and makes no checks of its own. It gathers results that the other stages
    // recorded, so calling it earlier would leave some of them out.
    watch::SetStage(4);
    std::printf("stage 4: pictures around playback start and stop (checked in stages 2, 3 and 5)\n");
    // Must match the names given to Check letter for letter, since the counts are looked up by
    // them.
    const char *names[] = {"stop.logo", "stop.presents-logo", "stop.no-frame-until-start",
                           "stop.no-worker-present", "start.empty-grid", "start.pending-block-drawn",
                           "frame.from-fresh-block", "frame.latest-block-only",
                           "frame.only-from-fresh-blocks", "startup.logo", "startup.logo-matches-file"};
    for (const char *name : names)
        std::printf("  %-30s %6ld passed, %ld failed\n", name, r_->Passed(name), r_->Failed(name));
    std::printf("  logo reference: %s\n", logo_checked_by_file_
                                              ? ("checked against " + LogoName()).c_str()
                                              : "the first start-up's picture (the logo picture could not be decoded for the window)");
    std::printf("  grid not observable at a start during playback (a frame presented around it): "
                "%ld\n", grid_unobserved_);
    std::printf("  known-block probes: %ld; stops right after a start: %ld\n", probes_,
                quick_stops_);
}

void Validator::PrintLimits()
{
    watch::SetStage(6);
    std::printf("stage 6: limits\n");
    // Collects the frames recorded since the last BeforeOp. They have to be in before the maximum
    // is taken, as the longest frame sets the bound on the wait.
    for (double ms : hooks::TakeFrameDurations())
        frames_.Add(ms);
    caller_.feeder().TakeDurations(&handoff_all_, &handoff_frame_);

    // The worker holds shut-down up by at most the frame in progress and two pauses; the rest of
    // shut-down is releasing, of which the display library's own SDL_Quit takes the most.
    const double frame_max = frames_.max();
    const double slack = o_.slack_ms * o_.slow;
    // With a longest frame of 52 ms and a slack of 100 ms this gives 52 + 20 + 100 = 172 ms, and
    // 120 ms for an idle worker, which has no frame to finish.
    const double bound = frame_max + 2 * kPauseMs + slack;
    const double idle_bound = 2 * kPauseMs + slack;
    // A copy, so that merging leaves the idle series as it was for its own, tighter check below.
    Series joins = joins_idle_;
    joins.Merge(joins_playing_);
    const double shutdown_max = std::max(shutdown_idle_.max(), shutdown_playing_.max());
    std::printf("  frames (first fill to the next pause, slowed ones included): %s\n",
                frames_.Summary().c_str());
    std::printf("  shut-down, idle:     %s\n", shutdown_idle_.Summary().c_str());
    std::printf("  shut-down, playing:  %s\n", shutdown_playing_.Summary().c_str());
    std::printf("    of it, the wait for the worker, idle:    %s\n", joins_idle_.Summary().c_str());
    std::printf("    of it, the wait for the worker, playing: %s\n",
                joins_playing_.Summary().c_str());
    std::printf("    of it, SDL_Quit:                         %s\n", quits_.Summary().c_str());
    std::printf("  bound on the wait: one frame + two pauses + slack = %.1f + %.0f + %.0f = %.1f ms "
                "(idle: %.1f ms); on the whole shut-down: that + the longest SDL_Quit = %.1f ms\n",
                frame_max, 2 * kPauseMs, slack, bound, idle_bound, bound + quits_.max());
    r_->Check(joins.max() <= bound, "limits.shutdown-wait",
              Fmt("the longest wait for the worker took %.1f ms, over the bound of %.1f ms",
                  joins.max(), bound));
    r_->Check(joins_idle_.max() <= idle_bound, "limits.shutdown-wait-idle",
              Fmt("the longest wait for an idle worker took %.1f ms, over %.1f ms",
                  joins_idle_.max(), idle_bound));
    // Uses the longest SDL_Quit of the run and not the one from the same shut-down, so a slow
    // release by the display library isn't blamed on the plug-in.
    r_->Check(shutdown_max <= bound + quits_.max(), "limits.shutdown",
              Fmt("the longest shut-down took %.1f ms, over the bound of %.1f ms", shutdown_max,
                  bound + quits_.max()));

    const double handoff_bound = o_.handoff_ms * o_.slow;
    std::printf("  hand-offs from the PCM thread:   %s\n", handoff_all_.Summary().c_str());
    std::printf("    while a frame was drawn:       %s\n", handoff_frame_.Summary().c_str());
    std::printf("    while a frame was held:        %s\n", handoff_held_.Summary().c_str());
    std::printf("    from the player's thread:      %ld\n", main_handoffs_);
    std::printf("  bound on one hand-off: %.1f ms\n", handoff_bound);
    // Covers the feeder's hand-offs and those made in Probe while a frame was held. The ones
    // StageRandom makes from the player's thread are counted but not timed.
    const double handoff_max = std::max(handoff_all_.max(), handoff_held_.max());
    r_->Check(handoff_max <= handoff_bound, "limits.handoff",
              Fmt("the longest hand-off took %.2f ms, over %.1f ms", handoff_max, handoff_bound));
    // Without a hand-off during a frame, the limit above would hold without having tested the case
    // it is for.
    r_->Check(handoff_frame_.count() > 0 || handoff_held_.count() > 0, "limits.handoff-exercised",
              "no hand-off was made while the worker drew a frame");

    const hooks::PauseLog pauses = hooks::Pauses();
    std::printf("  worker pauses: %ld, of them not 10 ms: %ld\n", pauses.calls, pauses.not_10ms);
    r_->Check(pauses.not_10ms == 0, "limits.pause-10ms",
              Fmt("the worker paused for %u ms", pauses.odd_value));

    if (o_.check_memory) {
        const long rss_growth = rss_after_ - rss_before_;
        const long heap_growth = heap_after_ - heap_before_;
        std::printf("  memory: resident %ld KiB -> %ld KiB (%+ld), heap in use %ld KiB -> %ld KiB "
                    "(%+ld)\n", rss_before_, rss_after_, rss_growth, heap_before_, heap_after_,
                    heap_growth);
        // libX11 keeps some 30 bytes of input-method strings per connection (see the leak
        // suppressions); the allowance per start-up covers that, not a lost frame's history.
        const long heap_bound = 128 + startups_ / 2;
        // The allowance grows by half a KiB for each start-up: 400 start-ups give 128 + 200 = 328
        // KiB. The resident limit is fixed, since pages that the allocator keeps don't follow the
        // number of start-ups.
        std::printf("  bounds: heap %ld KiB (128 + 0.5 per start-up, %ld start-ups), resident "
                    "8192 KiB\n", heap_bound, startups_);
        r_->Check(heap_growth <= heap_bound, "limits.memory-heap",
                  Fmt("the heap in use grew by %ld KiB over the run", heap_growth));
        r_->Check(rss_growth <= 8192, "limits.memory-resident",
                  Fmt("the resident memory grew by %ld KiB over the run", rss_growth));
    } else {
        std::printf("  memory: not checked (--skip-memory, or a sanitizer's or valgrind's allocator "
                    "that keeps freed memory; their leak check runs at exit instead)\n");
    }
}

int Validator::Run()
{
    // Recorded before stage 1 loads the plug-in, so a handler that is set as early as loading
    // would show up as a change too.
    for (int sig : kSignals) {
        struct sigaction sa {};
        sigaction(sig, nullptr, &sa);
        signals_.push_back({reinterpret_cast<void *>(sa.sa_handler), sa.sa_flags & ~kRestorerFlag});
    }
    // The tap has to be on before the first call into the plug-in, and it is ended on the failing
    // return below as well as on the normal path.
    caller_.tap().Begin();
    tap_seen_ = caller_.tap().Mark();

    if (!StageDescriptor()) {
        caller_.tap().End();
        verdict_ = "FAIL: stage 1 descriptor: " + load_error_;
        return 1;
    }
    watch::SetStage(2);
    // A first cycle warms the display library up; the measurements start after it.
    CleanInit(false);
    {
        // Asked between start-up and shut-down, because SDL can name its driver only while video
        // is initialised. If it gives no name, the question mark stays.
        char driver[64] = "?";
        SDL_VideoDriverName(driver, sizeof driver);
        SDL_Surface *w = Window();
        std::printf("  video driver %s, window %dx%d at %d bits per pixel\n", driver,
                    w ? w->w : 0, w ? w->h : 0, w ? w->format->BitsPerPixel : 0);
    }
    CheckedCleanup(false);
    // The starting figures leave out what the libraries allocate once on first use, which would
    // otherwise look like growth.
    MeasureMemory(&rss_before_, &heap_before_);

    StageCycles();
    StageRandom();
    StageFaults();
    if (caller_.running() || must_init_)
        CheckedCleanup(false);
    // No operation follows. The call just judges the time since the last one, and counts as one
    // more operation in the figures.
    BeforeOp();  // the last quiet period and stderr
    MeasureMemory(&rss_after_, &heap_after_);
    caller_.tap().End();

    PrintPictures();
    PrintLimits();

    std::printf("X connection refusals retried: %d\n", Caller::refusals_total());
    // Has to come after PrintLimits, which fetches the feeder's durations; before that,
    // handoff_all_ would be empty and the sum too small.
    std::printf("figures: %ld operations, %ld faults injected, %ld hand-offs\n", ops_, faults_,
                handoff_all_.count() + main_handoffs_);
    if (r_->failed() > 0) {
        std::printf("failures:\n");
        r_->PrintFailures(stdout);
    }
    caller_.Unload();
    std::printf("checks: %ld passed, %ld failed\n", r_->passed(), r_->failed());
    if (r_->failed() == 0) {
        // The seed is printed so that the same random choices can be made again. Thread timing
        // still differs between two such runs.
        verdict_ = Fmt("PASS: all 6 stages ran, %ld checks held (seed %llu)", r_->passed(),
                       static_cast<unsigned long long>(o_.seed));
        return 0;
    }
    // The verdict names the earliest failure, as later ones may just follow from it. The full list
    // has been printed above.
    const int stage = r_->first_failure_stage();
    verdict_ = Fmt("FAIL: stage %d %s: ", stage, StageName(stage)) + r_->first_failure();
    return 1;
}
