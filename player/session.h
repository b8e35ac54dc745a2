// SPDX-License-Identifier: GPL-2.0-or-later
// The player's side of the plug-in boundary: loading, the calling order, and the answer to the
// plug-in's disable request.
#ifndef VPGLS_PLAYER_SESSION_H
#define VPGLS_PLAYER_SESSION_H

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "loader.h"
#include "source.h"

class StatsRecorder;

class PluginSession {
public:
    PluginSession();
    ~PluginSession();
    PluginSession(const PluginSession &) = delete;
    PluginSession &operator=(const PluginSession &) = delete;

    // dlopen through the shared loader, with the descriptor checks; fills disable_plugin.
    bool Load(const std::string &path, std::string *error);
    // Start-up. Returns false when the plug-in asked to be disabled during it (it has been
    // shut down then, on this thread, as the player does).
    bool Init();
    void PlaybackStart();
    void PlaybackStop();
    void RenderPcm(const PcmBlock &block);
    // Playback stop if playing, then shut-down, then the library is closed.
    void Shutdown();

    bool enabled() const;  // started and not disabled
    bool playing() const;
    const std::string &path() const { return plugin_.path; }
    void set_stats(StatsRecorder *stats) { stats_ = stats; }

private:
    enum class State { kLoaded, kRunning, kClosing, kDisabled, kClosed };
    static void OnDisable(VisPlugin *vp) noexcept;
    void AnswerDisable();

    // Held around every call into the plug-in from the player's side, and by the answer to a
    // disable request, so that a request from the plug-in's own thread runs between two calls.
    // Recursive: a request made from inside init or playback_start arrives on the same thread.
    mutable std::recursive_mutex mutex_;
    // A disable request is being answered (read by a request that cannot take the lock).
    std::atomic<bool> answering_{false};
    LoadedPlugin plugin_;
    State state_ = State::kClosed;
    bool playing_ = false;
    bool in_init_ = false;
    bool disabled_off_main_ = false;
    std::thread::id main_thread_;
    StatsRecorder *stats_ = nullptr;
};

#endif  // VPGLS_PLAYER_SESSION_H
