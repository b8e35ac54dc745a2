// SPDX-License-Identifier: GPL-2.0-or-later
// The test host: the player's side of the boundary, with stderr capture.
#include "host.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "startup.h"

namespace {

Host *current_host = nullptr;
StderrCapture *active_capture = nullptr;
std::mutex disable_mutex;
std::vector<long> disable_sizes;
int retries = 0;

}  // namespace

StderrCapture::StderrCapture()
{
    tap_.Begin();
    outer_ = active_capture;
    active_capture = this;
}

StderrCapture::~StderrCapture()
{
    Take();
}

size_t StderrCapture::SizeNow() const
{
    return static_cast<size_t>(tap_.Mark());
}

std::string StderrCapture::Take()
{
    if (!tap_.active())
        return {};
    tap_.End();
    active_capture = outer_;
    return tap_.Since(0);
}

Host::Host(const std::string &path)
{
    std::string error;
    if (!LoadPlugin(path, &Host::Disable, &plugin_, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    current_host = this;
    std::lock_guard<std::mutex> lock(disable_mutex);
    disable_sizes.clear();
}

Host::~Host()
{
    if (!unloaded_) {
        // Also joins a worker that a shut-down on its own thread left behind.
        plugin_.vp->cleanup();
        UnloadPlugin(&plugin_);
    }
    current_host = nullptr;
}

void Host::Unload()
{
    UnloadPlugin(&plugin_);
    unloaded_ = true;
}

void Host::Disable(VisPlugin *vp)
{
    Host *host = current_host;
    {
        std::lock_guard<std::mutex> lock(disable_mutex);
        disable_sizes.push_back(active_capture ? static_cast<long>(active_capture->SizeNow()) : -1);
    }
    host->disables_++;
    if (!host->answer_disable_)
        return;
    // The player removes the plug-in: playback stop when music plays, then shut-down.
    if (host->playing_.exchange(false))
        vp->playback_stop();
    vp->cleanup();
    host->answered_++;
}

std::vector<long> Host::disable_stderr_sizes() const
{
    std::lock_guard<std::mutex> lock(disable_mutex);
    return disable_sizes;
}

std::string Host::Init()
{
    for (int attempt = 0;; ++attempt) {
        const int disables_before = disables_.load();
        const int answered_before = answered_.load();
        const bool armed = FaultPending();
        StderrCapture capture;
        plugin_.vp->init();
        std::string text = capture.Take();
        const bool fired = armed && !FaultPending();
        if (RefusedByX(text, fired) && attempt < kMaxRefusalsInARow) {
            // The X server refused the connection: the plug-in has reported and been shut
            // down (or will be by this cleanup); try again and count it.
            if (!answer_disable_)
                plugin_.vp->cleanup();
            disables_.store(disables_before);
            answered_.store(answered_before);
            std::lock_guard<std::mutex> lock(disable_mutex);
            if (!disable_sizes.empty())
                disable_sizes.pop_back();
            ++retries;
            usleep(20000);
            continue;
        }
        return text;
    }
}

void Host::Start()
{
    plugin_.vp->playback_start();
    playing_ = true;
}

void Host::Stop()
{
    playing_ = false;
    plugin_.vp->playback_stop();
}

void Host::Cleanup()
{
    plugin_.vp->cleanup();
}

void Host::Pcm(gint16 left, gint16 right)
{
    gint16 block[kPcmChannels][kPcmSamples];
    FillBlock(block, left, right);
    plugin_.vp->render_pcm(block);
}

int Host::connection_retries()
{
    return retries;
}
