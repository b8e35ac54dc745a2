// SPDX-License-Identifier: GPL-2.0-or-later
// The samples that vpgls-test-audio writes, shared with the tests that check the decoding.
#ifndef VPGLS_PLAYER_TEST_SIGNAL_H
#define VPGLS_PLAYER_TEST_SIGNAL_H

#include <cmath>

// Lossless formats: a different value at nearly every frame and channel, over the full range.
inline short TestSample(long frame, int channel)
{
    const long v = (frame * 97 + channel * 7919 + 123) % 65536;
    return static_cast<short>(v - 32768);
}

// Ogg/Vorbis: a 440 Hz tone whose amplitude tells the channels apart.
inline short TestTone(long frame, int channel, int rate)
{
    const double amplitude = 16000.0 / (channel + 1);
    return static_cast<short>(std::lround(
        amplitude * std::sin(2.0 * 3.14159265358979 * 440.0 * static_cast<double>(frame) / rate)));
}

#endif  // VPGLS_PLAYER_TEST_SIGNAL_H
