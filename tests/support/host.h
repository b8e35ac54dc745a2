// SPDX-License-Identifier: GPL-2.0-or-later
// Test host: loads the built plug-in as the player does and records what it writes to stderr and
// asks of the player; the host kit injects the faults and records the presents.
#ifndef VPGLS_TEST_HOST_H
#define VPGLS_TEST_HOST_H

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "interpose.h"
#include "plugin_host.h"
#include "stderr_tap.h"

// Redirects fd 2 into a temporary file until Take() or destruction.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    std::string Take();  // stops the capture and returns what was written
    size_t SizeNow() const;

private:
    StderrTap tap_;
    StderrCapture *outer_ = nullptr;
};

// The player's side on the host kit's PluginHost: a loaded plug-in whose disable requests are
// answered as the player does, with the stderr size at each request recorded.
class Host {
public:
    explicit Host(const std::string &path = VPGLS_PLUGIN_PATH);
    ~Host();
    VisPlugin *vp() const { return host_.vp(); }

    // Start-up; retries (counted) a start-up that failed only because the X server refused
    // the connection. Returns what start-up wrote to stderr.
    std::string Init();
    void Start();
    void Stop();
    void Cleanup();
    void Pcm(gint16 left, gint16 right);
    // Unloads the plug-in without shutting it down, as the player does with one that it has
    // disabled already.
    void Unload();

    int disables() const { return host_.requests(); }
    // Disable requests whose answer (playback stop, shut-down) has returned.
    int answered() const { return host_.answers(); }
    // stderr bytes already written when each disable request came (-1 when not capturing).
    std::vector<long> disable_stderr_sizes() const;
    // false: disable requests are only recorded, not answered with shut-down.
    void set_answer_disable(bool answer) { answer_disable_ = answer; }
    // Called on the requesting thread at each disable request, before its answer.
    void set_request_observer(std::function<void()> observer) { observer_ = std::move(observer); }
    static int connection_retries();

private:
    PluginHost host_;
    std::atomic<bool> answer_disable_{true};
    std::function<void()> observer_;
    bool unloaded_ = false;
};

#endif  // VPGLS_TEST_HOST_H
