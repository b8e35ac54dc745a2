// SPDX-License-Identifier: GPL-2.0-or-later
// What happens when the plug-in presents its window: the exported SDL_UpdateRect interposer
// feeds --snapshot (PNG pictures) and --stats (present times and CPU).
#ifndef VPGLS_PLAYER_PRESENT_H
#define VPGLS_PLAYER_PRESENT_H

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "png_io.h"

class StatsRecorder;

// Takes copies of the window at most every `every_ms` and writes them as PNG files on its own
// thread, so the presenting thread only pays for the copy.
class SnapshotWriter {
public:
    // Pictures waiting for the writer at most; more are left out.
    static constexpr size_t kMaxQueued = 8;
    SnapshotWriter(std::string dir, int every_ms);
    ~SnapshotWriter();
    // Starts the writing thread. False, with one line in *error, when no thread can be made
    // (a process limit, or no room for its stack).
    bool Start(std::string *error);
    SnapshotWriter(const SnapshotWriter &) = delete;
    SnapshotWriter &operator=(const SnapshotWriter &) = delete;

    // On the presenting thread: is a picture due at this time?
    bool Due(long long t_ns);
    void Add(RgbImage image, long long t_ns);
    // No memory for a picture (its copy, its encoding): one line, and no more pictures; the
    // run ends with status 1. On any thread; allocates nothing.
    void NoMemory(const char *what) noexcept;
    // Writes what is queued, then the contact sheet; returns its path (empty if none). After
    // a write error *error holds it; error_said() tells whether it was said already.
    std::string Finish(std::string *error);
    bool error_said() const { return said_; }
    int written() const;
    const std::string &dir() const { return dir_; }

private:
    void Run();
    static void *RunThread(void *self);

    std::string dir_;
    long long every_ns_;
    long long start_ns_;
    long long last_ns_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::pair<RgbImage, long long>> queue_;
    std::vector<std::string> files_;
    std::string first_error_;
    const char *out_of_memory_ = nullptr;  // what found no memory
    bool done_ = false;                    // no more pictures are taken
    bool finished_ = false;                // Finish has run
    bool said_ = false;
    int index_ = 0;
    pthread_t thread_{};
    bool started_ = false;
};

// Makes DIR and its parents; one line in *error on failure.
bool MakeSnapshotDir(const std::string &dir, std::string *error);

// Set up once by main before the plug-in starts.
void InstallPresentHooks(SnapshotWriter *snapshots, StatsRecorder *stats);
// The window's pixel format, as the interposer saw it ("32 bpp", "8 bpp, paletted").
std::string PresentedFormat();

#endif  // VPGLS_PLAYER_PRESENT_H
