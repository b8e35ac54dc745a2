// SPDX-License-Identifier: GPL-2.0-or-later
// The test host: the player's side of the boundary, with stderr capture.
#include "host.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "startup.h"

namespace {

// Plays the player's part towards a loaded plug-in: start, stop, shut-down and sample blocks are
// direct calls into it on the calling thread. A disable request comes in through a hook, which
// records how much stderr the innermost capture holds at that moment. The recorded sizes and the
// innermost capture are shared by the whole process, so a new host empties the list, and captures
// nest, each handing back to the one outside it when taken.
StderrCapture *active_capture = nullptr;
std::mutex disable_mutex;
std::vector<long> disable_sizes;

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
    // A repeated call, such as the destructor's after an explicit one, returns an empty string and
    // leaves the outer capture alone.
    if (!tap_.active())
        return {};
    tap_.End();
    active_capture = outer_;
    return tap_.Since(0);
}

Host::Host(const std::string &path)
{
    {
        std::lock_guard<std::mutex> lock(disable_mutex);
        disable_sizes.clear();
    }
    PluginHost::Hooks hooks;
    hooks.on_request = [this](VisPlugin *) {
        // Runs before the lock is taken, so an observer can read the recorded sizes without
        // deadlocking.
        if (observer_)
            observer_();
        std::lock_guard<std::mutex> lock(disable_mutex);
        disable_sizes.push_back(active_capture ? static_cast<long>(active_capture->SizeNow()) : -1);
        return answer_disable_.load();
    };
    host_.set_hooks(std::move(hooks));
    std::string error;
    if (!host_.Load(path, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
}

Host::~Host()
{
    // Once unloaded, the plug-in's callbacks must not be called again.
    if (!unloaded_) {
        // Also joins a worker that a shut-down on its own thread left behind.
        host_.vp()->cleanup();
        host_.Unload();
    }
}

void Host::Unload()
{
    host_.Unload();
    unloaded_ = true;
}

std::vector<long> Host::disable_stderr_sizes() const
{
    std::lock_guard<std::mutex> lock(disable_mutex);
    return disable_sizes;
}

std::string Host::Init()
{
    size_t sizes_before;
    {
        std::lock_guard<std::mutex> lock(disable_mutex);
        sizes_before = disable_sizes.size();
    }
    return host_
        .Init(
            [this, sizes_before] {
                {
                    // A retried attempt's requests are forgotten.
                    std::lock_guard<std::mutex> lock(disable_mutex);
                    // With two sizes held before start-up and one added by a failed attempt, the
                    // retry cuts three back to two.
                    disable_sizes.resize(sizes_before);
                }
                StderrCapture capture;
                host_.vp()->init();
                return capture.Take();
            },
            [this] { host_.vp()->cleanup(); })
        .text;
}

void Host::Start()
{
    host_.vp()->playback_start();
    host_.set_playing(true);
}

void Host::Stop()
{
    // Cleared before the callback but set after the one for start, so the host counts as playing
    // only between the two.
    host_.set_playing(false);
    host_.vp()->playback_stop();
}

void Host::Cleanup()
{
    host_.vp()->cleanup();
}

void Host::Pcm(gint16 left, gint16 right)
{
    gint16 block[kPcmChannels][kPcmSamples];
    FillBlock(block, left, right);
    host_.vp()->render_pcm(block);
}

int Host::connection_retries()
{
    return PluginHost::refusals_total();
}
