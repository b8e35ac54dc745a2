// SPDX-License-Identifier: GPL-2.0-or-later
// Sound through libao's default driver, when a device exists.
#ifndef VPGLS_PLAYER_AUDIO_H
#define VPGLS_PLAYER_AUDIO_H

#include <string>

#include "source.h"

struct ao_device;

class AudioOut {
public:
    ~AudioOut() { Close(); }
    // Opens the default device for 16-bit stereo at the given rate. On failure returns false
    // with one line for the user in *warning; the driver's own chatter is kept off stderr.
    bool Open(int rate, std::string *warning);
    // Plays the first frames of the block; blocks while the device is full, which paces the run.
    void Play(const PcmBlock &block, int frames);
    void Close();
    bool is_open() const { return device_ != nullptr; }
    const std::string &driver() const { return driver_; }

private:
    ao_device *device_ = nullptr;
    bool initialized_ = false;
    std::string driver_;
};

#endif  // VPGLS_PLAYER_AUDIO_H
