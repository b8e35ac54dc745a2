// SPDX-License-Identifier: GPL-2.0-or-later
// The player's side of the plug-in for the hosts that make its calls themselves: loading, the
// answer to a disable request as the player gives it, and start-up with the X refusal retry.
#ifndef VPGLS_HOSTKIT_PLUGIN_HOST_H
#define VPGLS_HOSTKIT_PLUGIN_HOST_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "loader.h"

// One plug-in at a time (disable_plugin carries no user data). A disable request is answered
// synchronously on the requesting thread, as the player answers it (AnswerDisableRequest), and
// every one is: a host that tells requests apart does so in on_request (the stand-in player's
// session keeps its own guard, for it plays on after the answer).
class PluginHost {
public:
    using Slot = AnswerStep;
    struct Hooks {
        // Each disable request, on the requesting thread, before the answer; false leaves the
        // request unanswered. Empty: every request is answered.
        std::function<bool(VisPlugin *named)> on_request;
        // Calls the answer's playback stop and shut-down. Empty: calls each slot when filled.
        std::function<void(Slot slot, void (*fn)())> call;
    };

    PluginHost();
    ~PluginHost();
    PluginHost(const PluginHost &) = delete;
    PluginHost &operator=(const PluginHost &) = delete;

    void set_hooks(Hooks hooks) { hooks_ = std::move(hooks); }
    bool Load(const std::string &path, std::string *error);
    // Closes the library; the plug-in has been shut down (or is left so, as a disabled one).
    void Unload();
    VisPlugin *vp() const { return plugin_.vp; }
    void *dl_handle() const { return plugin_.dl_handle; }

    // Start-up: attempt makes one and returns what it wrote to stderr. A start-up that failed
    // only because the X server refused the connection is shut down by shut_down (unless its
    // request was answered) and made again; the refused one's requests and answers are
    // forgotten.
    struct Startup {
        std::string text;       // what the last attempt wrote
        bool answered = false;  // a disable request of the last attempt was answered
        int refusals = 0;
    };
    Startup Init(const std::function<std::string()> &attempt,
                 const std::function<void()> &shut_down);
    // Refusals retried by every host of the process.
    static int refusals_total();

    // The host's view: started and not shut down; between playback start and stop.
    bool running() const { return running_.load(); }
    void set_running(bool running) { running_ = running; }
    bool playing() const { return playing_.load(); }
    void set_playing(bool playing) { playing_ = playing; }

    int requests() const { return requests_.load(); }
    // Requests whose answer (playback stop, shut-down) has returned.
    int answers() const;
    bool WaitAnswered(int n, int timeout_ms);

private:
    static void OnDisable(VisPlugin *named);
    void Call(Slot slot, void (*fn)());
    LoadedPlugin plugin_;
    Hooks hooks_;
    std::atomic<bool> running_{false};
    std::atomic<bool> playing_{false};
    std::atomic<int> requests_{0};
    mutable std::mutex answer_mutex_;
    std::condition_variable answered_cv_;
    int answers_ = 0;
};

#endif  // VPGLS_HOSTKIT_PLUGIN_HOST_H
