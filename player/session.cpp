// SPDX-License-Identifier: GPL-2.0-or-later
// PluginSession: calls the descriptor's operations in the player's order and answers the
// disable request synchronously on the requesting thread.
#include "session.h"

#include <chrono>
#include <thread>

#include "signals.h"
#include "stats.h"
#include "terminal.h"

namespace {

PluginSession *g_session = nullptr;                          // disable_plugin carries no user data
constexpr auto kLockRetry = std::chrono::microseconds(200);  // a request waiting for the lock

}  // namespace

PluginSession::PluginSession() : main_thread_(std::this_thread::get_id())
{
    g_session = this;
}

PluginSession::~PluginSession()
{
    Shutdown();
    g_session = nullptr;
}

bool PluginSession::Load(const std::string &path, std::string *error)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!LoadPlugin(path, &PluginSession::OnDisable, &plugin_, error)) {
        *error = "vpgls-play: " + *error;
        return false;
    }
    state_ = State::kLoaded;
    return true;
}

void PluginSession::OnDisable(VisPlugin *vp) noexcept
{
    if (g_session != nullptr && vp == g_session->plugin_.vp)
        g_session->AnswerDisable();
}

void PluginSession::AnswerDisable()
{
    // The player's thread holds the lock while it answers a request it got from inside a call
    // (a close, in render_pcm or playback_start), and in that answer's shut-down it waits for
    // the worker: a request the worker makes meanwhile is answered by that one, and must not
    // wait for the lock.
    std::unique_lock<std::recursive_mutex> lock(mutex_, std::defer_lock);
    while (!lock.try_lock()) {
        if (answering_.load())
            return;
        std::this_thread::sleep_for(kLockRetry);
    }
    if (state_ != State::kRunning)
        return;  // being shut down already, or disabled before
    state_ = State::kDisabled;
    answering_.store(true);
    if (std::this_thread::get_id() != main_thread_)
        disabled_off_main_ = true;
    // On the plug-in's thread: a line that finds no memory must not unwind into its frames,
    // and the request is answered either way.
    try {
        if (in_init_)
            Say("vpgls-play: " + plugin_.path +
                ": the plug-in failed to start and asked to be disabled; ending the run");
        else
            Say("vpgls-play: the plug-in asked to be disabled: playback stopped and shut down; "
                "playing on without visuals");
    } catch (...) {
        SayFixed("vpgls-play: the plug-in asked to be disabled (out of memory for the message)");
    }
    const bool was_playing = playing_;
    playing_ = false;
    AnswerDisableRequest(*plugin_.vp, was_playing, [](AnswerStep, void (*slot)()) { slot(); });
}

bool PluginSession::Init()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (state_ != State::kLoaded)
        return false;
    state_ = State::kRunning;  // a request made during start-up is answered at once
    in_init_ = true;
    PluginCallScope call(PluginCall::kInit);
    plugin_.vp->init();
    in_init_ = false;
    return state_ == State::kRunning;
}

void PluginSession::PlaybackStart()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (state_ != State::kRunning || playing_)
        return;
    playing_ = true;  // set first: a request from inside playback_start stops it again
    PluginCallScope call(PluginCall::kPlaybackStart);
    if (plugin_.vp->playback_start != nullptr)
        plugin_.vp->playback_start();
}

void PluginSession::PlaybackStop()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (state_ != State::kRunning || !playing_)
        return;
    playing_ = false;
    PluginCallScope call(PluginCall::kPlaybackStop);
    if (plugin_.vp->playback_stop != nullptr)
        plugin_.vp->playback_stop();
}

void PluginSession::RenderPcm(const PcmBlock &block)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (state_ != State::kRunning || !playing_)
        return;
    // The player hands over a block it owns; the plug-in copies it.
    PcmBlock copy = block;
    if (stats_ != nullptr)
        stats_->OnHandoffBegin(MonotonicNs());
    PluginCallScope call(PluginCall::kRenderPcm);
    plugin_.vp->render_pcm(copy.data);
    if (stats_ != nullptr)
        stats_->OnHandoffEnd();
}

void PluginSession::Shutdown()
{
    bool run_cleanup = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (state_ == State::kClosed)
            return;
        if (state_ == State::kRunning) {
            if (playing_) {
                playing_ = false;
                PluginCallScope call(PluginCall::kPlaybackStop);
                if (plugin_.vp->playback_stop != nullptr)
                    plugin_.vp->playback_stop();
            }
            run_cleanup = true;
        }
        state_ = State::kClosing;
    }
    // Shut-down waits for the plug-in's worker, which may itself be waiting for the lock above
    // to make a disable request; with kClosing set that request returns at once.
    if (run_cleanup) {
        PluginCallScope call(PluginCall::kCleanup);
        plugin_.vp->cleanup();
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // After a request from the plug-in's own thread that thread may still be on its way out of
    // the library: it stays mapped until the process ends.
    if (!disabled_off_main_)
        UnloadPlugin(&plugin_);
    state_ = State::kClosed;
}

bool PluginSession::enabled() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return state_ == State::kRunning;
}

bool PluginSession::playing() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return playing_;
}
