// SPDX-License-Identifier: GPL-2.0-or-later
// Where the PCM blocks come from: the built-in demo signal or an audio file decoded with
// libsndfile, both cut into 512-frame stereo blocks of signed 16-bit samples.
#ifndef VPGLS_PLAYER_SOURCE_H
#define VPGLS_PLAYER_SOURCE_H

#include <memory>
#include <string>

#include "vis_plugin.h"

constexpr int kBlockFrames = kPcmSamples;

struct PcmBlock {
    gint16 data[kPcmChannels][kPcmSamples];  // row 0 left, row 1 right: the player's layout
};

class BlockSource {
public:
    virtual ~BlockSource() = default;
    // Fills *block and returns how many of its frames are real (the rest are silence);
    // 0 at the end. The last block of a file is padded with silence.
    virtual int Next(PcmBlock *block) = 0;
    // Back to the start, as after a playback stop.
    virtual void Rewind() = 0;
    virtual double sample_rate() const = 0;    // frames per second: paces the blocks
    virtual double total_seconds() const = 0;  // negative: endless
    virtual std::string Describe() const = 0;
    // A stream that plays as it arrives: whether Next can give a block (or the end) without
    // waiting, and the descriptor to wait on when it cannot.
    virtual bool Ready() { return true; }
    virtual int WaitFd() const { return -1; }
    // The next block had not arrived yet when the last one was taken: the stream is live,
    // and its blocks are due when they arrive.
    virtual bool Live() const { return false; }
    // What went wrong that could be seen only at the end (a stream shorter than its header
    // said): one line, or empty.
    virtual std::string EndProblem() const { return std::string(); }
};

// The demo: first samples of successive blocks sweep both signs of both channels, and each
// channel in turn dominates, so every feature of the picture shows within a few seconds.
// blocks_per_second 0 means 44100 / 512.
std::unique_ptr<BlockSource> MakeDemoSource(double blocks_per_second);

// The demo signal itself, frame n of channel c at the given frames per block cycle.
gint16 DemoSample(long long n, int channel);

// Opens and checks a file: decodes it once to the end so that a truncated or corrupt file is
// refused before anything runs. On failure returns null and puts one line in *error that names
// the file and the reason.
// A FIFO, a pipe or standard input in a format that can be read front to back (and raw PCM
// as `raw` describes it) plays as it arrives; any other is read to its end first.
struct RawLayout;
std::unique_ptr<BlockSource> OpenFileSource(const std::string &path, const RawLayout &raw,
                                            std::string *error);

#endif  // VPGLS_PLAYER_SOURCE_H
