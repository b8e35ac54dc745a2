// SPDX-License-Identifier: GPL-2.0-or-later
// PluginHost: loading, the disable answer and the start-up retry shared by the hosts.
#include "plugin_host.h"

#include <chrono>
#include <thread>

#include "interpose.h"
#include "startup.h"

namespace {

// Drives one plug-in from the host's side: loads it, answers its disable requests and repeats a
// start-up that the X server refused. The disable callback carries no host pointer, so it finds
// the host through g_host, which the constructor sets and the destructor clears. Init tells what
// an attempt did by comparing the request and answer counts before and after it.
PluginHost *g_host = nullptr;
std::atomic<int> g_refusals{0};

}  // namespace

PluginHost::PluginHost()
{
    g_host = this;
}

PluginHost::~PluginHost()
{
    g_host = nullptr;
}

bool PluginHost::Load(const std::string &path, std::string *error)
{
    if (!LoadPlugin(path, &PluginHost::OnDisable, &plugin_, error))
        return false;
    running_ = false;
    playing_ = false;
    return true;
}

void PluginHost::Unload()
{
    UnloadPlugin(&plugin_);
}

void PluginHost::Call(Slot slot, void (*fn)())
{
    // The hook gets the slot even when fn is null; without a hook an empty slot is skipped.
    if (hooks_.call)
        hooks_.call(slot, fn);
    else if (fn != nullptr)
        fn();
}

void PluginHost::OnDisable(VisPlugin *named)
{
    PluginHost *h = g_host;
    if (h == nullptr)
        return;
    const bool answer = !h->hooks_.on_request || h->hooks_.on_request(named);
    // Counted even when the hook declines, so requests can outnumber answers.
    h->requests_++;
    if (!answer)
        return;
    // The exchange clears the playing state as it reads it, so a second request does not find it
    // still set.
    AnswerDisableRequest(*h->plugin_.vp, h->playing_.exchange(false),
                         [h](Slot slot, void (*fn)()) { h->Call(slot, fn); });
    h->running_ = false;
    {
        std::lock_guard<std::mutex> lock(h->answer_mutex_);
        // Counted only after the answer is carried out and running_ is cleared, so whoever
        // WaitAnswered wakes sees both done.
        h->answers_++;
    }
    h->answered_cv_.notify_all();
}

int PluginHost::answers() const
{
    std::lock_guard<std::mutex> lock(answer_mutex_);
    return answers_;
}

bool PluginHost::WaitAnswered(int n, int timeout_ms)
{
    std::unique_lock<std::mutex> lock(answer_mutex_);
    return answered_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [this, n] { return answers_ >= n; });
}

PluginHost::Startup PluginHost::Init(const std::function<std::string()> &attempt,
                                     const std::function<void()> &shut_down)
{
    Startup out;
    for (int tries = 0;; ++tries) {
        const int requests_before = requests_.load();
        const int answers_before = answers();
        const bool armed = FaultPending();
        std::string text = attempt();
        // An armed fault that is no longer pending was used up by this attempt.
        const bool fired = armed && !FaultPending();
        const bool answered = answers() != answers_before;
        if (RefusedByX(text, fired) && tries < kMaxRefusalsInARow) {
            // The X server refused the connection: the answer has shut the plug-in down (or
            // this does); try again, and count it.
            if (!answered)
                shut_down();
            // Both counts go back to their values before the attempt, so a refused try shows only
            // in the refusal counts.
            requests_.store(requests_before);
            {
                std::lock_guard<std::mutex> lock(answer_mutex_);
                answers_ = answers_before;
            }
            ++out.refusals;
            g_refusals++;
            std::this_thread::sleep_for(kRefusalPause);
            continue;
        }
        out.text = std::move(text);
        out.answered = answered;
        return out;
    }
}

int PluginHost::refusals_total()
{
    return g_refusals.load();
}
