// SPDX-License-Identifier: GPL-2.0-or-later
// libao output: open the default driver quietly, interleave and play the blocks.
#include "audio.h"

#include <ao/ao.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "quiet_stderr.h"

namespace {

// Plays 16-bit PCM blocks through libao's default driver, or stays silent when there is none. Open
// starts the library and sets device_; on failure it fills in a warning, calls Close and returns
// false, after which Play returns at once because device_ is null. Close can be repeated, since it
// clears device_ and initialized_ as it goes.
std::string AoErrorText(int err)
{
    switch (err) {
    case AO_ENODRIVER: return "no such driver";
    case AO_ENOTLIVE: return "not a live output driver";
    case AO_EBADOPTION: return "a bad driver option";
    case AO_EOPENDEVICE: return "the device cannot be opened";
    default: return "error " + std::to_string(err);
    }
}

}  // namespace

bool AudioOut::Open(int rate, std::string *warning)
{
    int driver_id = -1;
    int err = 0;
    {
        // Drivers (ALSA above all) write many lines when there is no device.
        QuietStderr quiet;
        ao_initialize();
        initialized_ = true;
        driver_id = ao_default_driver_id();
        if (driver_id >= 0) {
            ao_info *info = ao_driver_info(driver_id);
            driver_ = info != nullptr && info->short_name != nullptr ? info->short_name : "?";
            ao_sample_format format{};
            format.bits = 16;
            format.channels = kPcmChannels;
            format.rate = rate;
            format.byte_format = AO_FMT_NATIVE;
            device_ = ao_open_live(driver_id, &format, nullptr);
            // libao leaves the reason in errno, saved here before later calls can overwrite it.
            if (device_ == nullptr)
                err = errno;
        }
    }
    if (device_ != nullptr)
        return true;
    if (driver_id < 0)
        *warning =
            "vpgls-play: no sound device (libao has no usable default driver); playing silent";
    else
        *warning = "vpgls-play: no sound device (libao's driver \"" + driver_ +
                   "\": " + AoErrorText(err) + "); playing silent";
    // ao_initialize has run even though no device opened, so the library still has to be shut
    // down.
    Close();
    return false;
}

void AudioOut::Play(const PcmBlock &block, int frames)
{
    if (device_ == nullptr || frames <= 0)
        return;
    std::vector<gint16> interleaved(static_cast<size_t>(frames * kPcmChannels));
    for (int i = 0; i < frames; ++i) {
        // The block holds one array per channel, while libao takes them alternating: frames 0 and
        // 1 go out as L0 R0 L1 R1.
        interleaved[static_cast<size_t>(2 * i)] = block.data[0][i];
        interleaved[static_cast<size_t>(2 * i + 1)] = block.data[1][i];
    }
    // The length is in bytes: 100 frames make 200 samples and 400 bytes.
    ao_play(device_, reinterpret_cast<char *>(interleaved.data()),
            static_cast<uint_32>(interleaved.size() * sizeof(gint16)));
}

void AudioOut::Close()
{
    if (device_ != nullptr) {
        // The device goes first, because ao_shutdown unloads the driver it depends on.
        ao_close(device_);
        device_ = nullptr;
    }
    if (initialized_) {
        QuietStderr quiet;
        ao_shutdown();
        initialized_ = false;
    }
}
