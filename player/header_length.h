// SPDX-License-Identifier: GPL-2.0-or-later
// How long a file's header says the file is: the end of its sound data as the container's own
// length fields give it, read by the player itself, for the truncation check (main thread).
#ifndef VPGLS_PLAYER_HEADER_LENGTH_H
#define VPGLS_PLAYER_HEADER_LENGTH_H

#include <cstdint>
#include <functional>

// Reads n bytes at offset into out; false when the file has fewer there.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t n, unsigned char *out)>;

// The length in bytes up to the end of the last chunk (block, element) the header announces,
// walked until one ends beyond `size`, the file's real length: WAV and RF64, W64, AIFF and
// 8SVX, CAF, AU, VOC, WVE, MAT5. Returns `size` when every announced chunk fits, and -1 for a
// format whose header gives no length (XI, PAF, IRCAM, raw, and those not known here) or one
// left open by a writer that could not seek back (sizes of 0 or all ones).
std::int64_t PromisedLength(const ReadAt &read, std::uint64_t size);

#endif  // VPGLS_PLAYER_HEADER_LENGTH_H
