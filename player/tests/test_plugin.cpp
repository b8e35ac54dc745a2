// SPDX-License-Identifier: GPL-2.0-or-later
// Plug-ins for vpgls-play's tests, one source built several ways: a recorder that logs every
// call the player makes (and the PCM it hands over), and broken ones (no entry point, no
// descriptor, one PCM channel, a start-up that fails, a worker that asks to be disabled (with
// VPGLS_TEST_RENDER_DISABLES, render_pcm too, at the same moment, as a close is answered), and
// one that hangs, crashes, aborts or calls exit() where VPGLS_TEST_FAULT says).
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "misbehave.h"
#include "vis_plugin.h"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex log_mutex;
std::atomic<long> renders{0};
pid_t worker_tid = 0;

pid_t Tid()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

const char *ThreadName()
{
    const pid_t tid = Tid();
    if (tid == getpid())
        return "main";
    if (tid == worker_tid)
        return "worker";
    return "other";
}

void Log(const char *event, const char *extra = "")
{
    const char *path = std::getenv("VPGLS_TEST_LOG");
    if (path == nullptr)
        return;
    std::lock_guard<std::mutex> lock(log_mutex);
    if (std::FILE *f = std::fopen(path, "a")) {
        std::fprintf(f, "%s %s%s\n", event, ThreadName(), extra);
        std::fclose(f);
    }
}

VisPlugin descriptor;

#if defined(TEST_FAULTS)
// VPGLS_TEST_FAULT=CALL:WHAT, CALL one of init, render, cleanup, WHAT one of hang, segv,
// abort, exit; in render after VPGLS_TEST_FAULT_AFTER blocks (default 3).
void MaybeFault(const char *call)
{
    const char *what = misbehave::FaultFor(call);
    if (what == nullptr)
        return;
    if (std::strcmp(call, "render") == 0) {
        const char *after = std::getenv("VPGLS_TEST_FAULT_AFTER");
        if (renders.load() < (after != nullptr ? std::atol(after) : 3))
            return;
    }
    char extra[64];
    std::snprintf(extra, sizeof extra, " %s %s", call, what);
    Log("fault", extra);
    if (std::strcmp(what, "hang") == 0) {
        misbehave::Hang();
    } else if (std::strcmp(what, "segv") == 0) {
        misbehave::Crash();
    } else if (std::strcmp(what, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(what, "exit") == 0) {
        std::exit(42);
    }
}
#else
void MaybeFault(const char *) {}
#endif

#if defined(TEST_WORKER_DISABLES)
// Never destroyed: the detached worker may still be leaving notify_all when the process exits.
std::mutex &worker_mutex = *new std::mutex;
std::condition_variable &worker_cv = *new std::condition_variable;
bool worker_quit = false;
bool worker_running = false;
bool worker_requesting = false;
pthread_t worker;

long DisableAfter()
{
    const char *after = std::getenv("VPGLS_TEST_DISABLE_AFTER");
    return after != nullptr ? std::atol(after) : 10;
}

void *WorkerMain(void *)
{
    worker_tid = Tid();
    const long limit = DisableAfter();
    {
        std::unique_lock<std::mutex> lock(worker_mutex);
        worker_cv.wait(lock, [limit] { return worker_quit || renders.load() >= limit; });
        if (worker_quit) {
            worker_running = false;
            worker_cv.notify_all();
            return nullptr;
        }
    }
    Log("request");
    {
        std::lock_guard<std::mutex> lock(worker_mutex);
        worker_requesting = true;
        worker_cv.notify_all();
    }
    descriptor.disable_plugin(&descriptor);
    Log("request-returned");
    std::lock_guard<std::mutex> lock(worker_mutex);
    worker_running = false;
    worker_cv.notify_all();
    return nullptr;
}

// The block that sets the worker off asks to be disabled too, once the worker is asking: a
// close answered in render_pcm while the worker fails. The pause lets the worker's request
// reach the player, which is busy with this call.
void RequestWithTheWorker()
{
    static bool requested = false;
    if (requested || std::getenv("VPGLS_TEST_RENDER_DISABLES") == nullptr ||
        renders.load() < DisableAfter())
        return;
    requested = true;
    {
        std::unique_lock<std::mutex> lock(worker_mutex);
        worker_cv.wait(lock, [] { return worker_requesting || !worker_running; });
    }
    usleep(50000);
    Log("request");
    descriptor.disable_plugin(&descriptor);
    Log("request-returned");
}
#endif

void Init()
{
#if defined(TEST_FAULTS)
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    char extra[96];
    std::snprintf(extra, sizeof extra, " video=%s", driver != nullptr ? driver : "unset");
    Log("init", extra);
    MaybeFault("init");
#else
    Log("init", descriptor.disable_plugin != nullptr ? " disable=set" : " disable=unset");
#endif
#if defined(TEST_INIT_FAILS)
    std::fprintf(stderr, "Test Plugin 0.01: Unable to initialize SDL.\n");
    descriptor.disable_plugin(&descriptor);
    Log("init-returns");
#elif defined(TEST_WORKER_DISABLES)
    worker_quit = false;
    worker_running = true;
    worker_requesting = false;
    pthread_create(&worker, nullptr, WorkerMain, nullptr);
    pthread_detach(worker);
#endif
}

void Cleanup()
{
    Log("cleanup");
    MaybeFault("cleanup");
#if defined(TEST_WORKER_DISABLES)
    if (Tid() != worker_tid) {
        // Wait for the worker to end, as the real plug-in's shut-down does.
        std::unique_lock<std::mutex> lock(worker_mutex);
        worker_quit = true;
        worker_cv.notify_all();
        worker_cv.wait(lock, [] { return !worker_running; });
    }
#endif
}

void PlaybackStart()
{
    Log("playback_start");
}

void PlaybackStop()
{
    Log("playback_stop");
}

void RenderPcm(gint16 pcm[kPcmChannels][kPcmSamples])
{
    // The first samples, then when the block came (CLOCK_MONOTONIC, ns).
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char extra[96];
    std::snprintf(extra, sizeof extra, " %d %d %lld", pcm[0][0], pcm[1][0],
                  static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    Log("render", extra);
    if (const char *path = std::getenv("VPGLS_TEST_PCM")) {
        std::lock_guard<std::mutex> lock(log_mutex);
        if (std::FILE *f = std::fopen(path, "ab")) {
            std::fwrite(pcm, sizeof(gint16), kPcmChannels * kPcmSamples, f);
            std::fclose(f);
        }
    }
#if defined(TEST_WORKER_DISABLES)
    {
        std::lock_guard<std::mutex> lock(worker_mutex);
        renders.fetch_add(1);
        worker_cv.notify_all();
    }
    RequestWithTheWorker();
#else
    renders.fetch_add(1);
    MaybeFault("render");
#endif
}

void Nothing() {}
void RenderFreq(gint16[kPcmChannels][kFreqSamples]) {}

char description[] = "vpgls-play test plug-in";

struct Setup {
    Setup()
    {
        descriptor.description = description;
#if defined(TEST_MONO)
        descriptor.num_pcm_chs_wanted = 1;
#else
        descriptor.num_pcm_chs_wanted = 2;
#endif
        descriptor.init = Init;
        descriptor.cleanup = Cleanup;
        descriptor.about = Nothing;
        descriptor.playback_start = PlaybackStart;
        descriptor.playback_stop = PlaybackStop;
        descriptor.render_pcm = RenderPcm;
        descriptor.render_freq = RenderFreq;
    }
} setup;

}  // namespace

#if !defined(TEST_NO_ENTRY)
TEST_EXPORT VisPlugin *get_vplugin_info(void)
{
#if defined(TEST_NULL_DESCRIPTOR)
    return nullptr;
#else
    return &descriptor;
#endif
}
#else
TEST_EXPORT int vpgls_test_not_an_entry_point(void)
{
    return 0;
}
#endif
