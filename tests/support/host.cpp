// The test host: the player's side of the boundary, with stderr capture.
#include "host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

Host *current_host = nullptr;
StderrCapture *active_capture = nullptr;
std::mutex disable_mutex;
std::vector<long> disable_sizes;
int retries = 0;

constexpr int kMaxConnectionRetries = 8;
constexpr char kSdlInitLine[] = "Vendrake Pairglass - vpgls 0.01: Unable to initialize SDL.\n";

bool OnX11()
{
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    return driver != nullptr && std::strcmp(driver, "x11") == 0;
}

}  // namespace

StderrCapture::StderrCapture()
{
    std::fflush(stderr);
    FILE *f = std::tmpfile();
    file_ = dup(fileno(f));
    std::fclose(f);
    saved_ = dup(2);
    dup2(file_, 2);
    outer_ = active_capture;
    active_capture = this;
}

StderrCapture::~StderrCapture()
{
    Take();
}

size_t StderrCapture::SizeNow() const
{
    struct stat st {};
    if (file_ < 0 || fstat(file_, &st) != 0)
        return 0;
    return static_cast<size_t>(st.st_size);
}

std::string StderrCapture::Take()
{
    if (saved_ < 0)
        return {};
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
    active_capture = outer_;
    std::string text;
    char buffer[4096];
    ssize_t n;
    off_t offset = 0;
    while ((n = pread(file_, buffer, sizeof buffer, offset)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
    close(file_);
    file_ = -1;
    return text;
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
        if (!fired && OnX11() && text == kSdlInitLine && attempt < kMaxConnectionRetries) {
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
    for (int i = 0; i < kPcmSamples; ++i) {
        block[0][i] = static_cast<gint16>(i == 0 ? left : -i);
        block[1][i] = static_cast<gint16>(i == 0 ? right : i);
    }
    plugin_.vp->render_pcm(block);
}

int Host::connection_retries()
{
    return retries;
}
