// SPDX-License-Identifier: GPL-2.0-or-later
// A FIFO, a pipe or standard input played as it arrives: the header read as it comes, then
// the blocks decoded one by one as their bytes arrive, in bounded memory (main thread only).
#ifndef VPGLS_PLAYER_STREAM_INPUT_H
#define VPGLS_PLAYER_STREAM_INPUT_H

#include <memory>
#include <string>
#include <vector>

#include "source.h"

// The layout of headerless PCM (--raw RATE:CHANNELS:FORMAT).
struct RawLayout {
    int rate = 0;
    int channels = 0;
    int sf_format = 0;  // libsndfile's subtype and byte order; 0: not raw
};

// Parses RATE:CHANNELS:FORMAT; false with the reason in *why.
bool ParseRawLayout(const std::string &text, RawLayout *layout, std::string *why);
// The FORMAT names --raw takes, for messages and the usage text.
extern const char kRawFormats[];

// Waits until fd (a stream just opened) has something to read or has ended, saying so once
// when stderr is a terminal and nothing is there yet.
void WaitForFirstBytes(int fd, const std::string &name, bool terminal_input);

// Reads the header of what fd carries, as it comes, and returns a source that decodes the
// rest as it arrives, where the format can be read front to back (WAV with any sizes, AU,
// AIFF, raw PCM given by `raw`, in PCM, float, u-law or A-law samples). Otherwise returns null
// with *bytes holding everything read so far (the caller reads the rest and decodes it whole)
// or, when raw was given and it cannot be read so, with one line in *error. On success the
// source owns fd; otherwise the caller still does.
std::unique_ptr<BlockSource> OpenStreamSource(int fd, const std::string &name, const RawLayout &raw,
                                              std::vector<unsigned char> *bytes,
                                              std::string *error);

#endif  // VPGLS_PLAYER_STREAM_INPUT_H
