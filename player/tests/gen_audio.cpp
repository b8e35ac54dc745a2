// SPDX-License-Identifier: GPL-2.0-or-later
// vpgls-test-audio: writes small audio files for the player's tests with libsndfile.
// usage: vpgls-test-audio FORMAT CHANNELS RATE FRAMES OUT; FORMAT one of kFormats below, which
// the usage text lists.
// The samples follow TestSample() (lossless formats) or TestTone() (Ogg/Vorbis).
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_signal.h"

namespace {

// A name from the command line and the libsndfile code for it, which combines a container type
// with a sample encoding.
struct Format {
    const char *name;
    int sf_format;
};

constexpr Format kFormats[] = {
    {"wav16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},   {"wav24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
    {"wav8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},    {"wavfloat", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    {"aiff16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16}, {"flac16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"flac24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24}, {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
};

// Returns the exit status for wrong usage, so that main can return the call itself. The decode
// test reads the words after "formats:", so the names must stay on that line, separated by spaces.
int Usage()
{
    std::fprintf(stderr, "usage: vpgls-test-audio FORMAT CHANNELS RATE FRAMES OUT\n"
                         "Writes FRAMES frames of CHANNELS channels at RATE Hz into the file OUT.\n"
                         "formats:");
    for (const Format &f : kFormats)
        std::fprintf(stderr, " %s", f.name);
    std::fprintf(stderr, "\n");
    return 2;
}

}  // namespace

// Exits with 2 for wrong arguments, with 1 when libsndfile cannot open or write the file, and with
// 0 on success.
int main(int argc, char **argv)
{
    if (argc != 6)
        return Usage();
    const Format *format = nullptr;
    for (const Format &f : kFormats)
        if (std::strcmp(f.name, argv[1]) == 0)
            format = &f;
    if (format == nullptr) {
        std::fprintf(stderr, "vpgls-test-audio: unknown format %s\n", argv[1]);
        return Usage();
    }
    const int channels = std::atoi(argv[2]);
    const int rate = std::atoi(argv[3]);
    const long frames = std::atol(argv[4]);
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format->sf_format;
    SNDFILE *file = sf_open(argv[5], SFM_WRITE, &info);
    if (file == nullptr) {
        // There is no handle after a failed open; with a null pointer libsndfile reports the error
        // of that open.
        std::fprintf(stderr, "vpgls-test-audio: %s: %s\n", argv[5], sf_strerror(nullptr));
        return 1;
    }
    // The mask removes the container bits, leaving the encoding to compare.
    const bool lossy = (format->sf_format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS;
    // Samples are interleaved: with two channels, frame 3 is at indexes 6 and 7. Zero frames give
    // an empty buffer and a file without audio, which the "no_frames" case needs.
    std::vector<short> samples(static_cast<size_t>(frames * channels));
    for (long f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(f * channels + c)] =
                lossy ? TestTone(f, c, rate) : TestSample(f, c);
    // This call counts frames, not single samples, so the result is compared with frames whatever
    // the number of channels.
    if (sf_writef_short(file, samples.data(), frames) != frames) {
        std::fprintf(stderr, "vpgls-test-audio: %s: %s\n", argv[5], sf_strerror(file));
        sf_close(file);
        return 1;
    }
    sf_close(file);
    return 0;
}
