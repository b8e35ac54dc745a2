// SPDX-License-Identifier: GPL-2.0-or-later
// The length fields of the containers libsndfile reads, walked chunk by chunk.
#include "header_length.h"

#include <cstring>

namespace {

constexpr std::uint64_t kOpen32 = 0xffffffffu;  // a size left for a writer to fill in
constexpr std::uint64_t kNearlyTwoGiB = 0x7ffff000u;

std::uint64_t Number(const unsigned char *p, int bytes, bool big_endian)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[big_endian ? i : bytes - 1 - i];
    return v;
}

struct Walk {
    std::uint64_t first;  // where the first chunk begins
    int id_bytes;         // 4, or 16 for a GUID
    int size_bytes;       // 4 or 8
    bool big_endian;
    bool size_has_header;  // the size counts the chunk's own header (W64)
    std::uint64_t align;   // chunks begin at multiples of this
};

// Walks the chunks from w.first: the end of the first one that ends beyond `size`, or `size`.
// -1 when a data chunk's size is a placeholder.
std::int64_t WalkChunks(const ReadAt &read, std::uint64_t size, const Walk &w,
                        std::uint64_t rf64_data = 0)
{
    std::uint64_t pos = w.first;
    unsigned char head[24];
    const int header = w.id_bytes + w.size_bytes;
    while (pos + static_cast<std::uint64_t>(header) <= size) {
        if (!read(pos, static_cast<std::size_t>(header), head))
            break;
        std::uint64_t length = Number(head + w.id_bytes, w.size_bytes, w.big_endian);
        const bool data = std::memcmp(head, "data", 4) == 0 || std::memcmp(head, "SSND", 4) == 0 ||
                          std::memcmp(head, "BODY", 4) == 0;
        if (data && w.size_bytes == 4 && length == kOpen32 && rf64_data != 0)
            length = rf64_data;
        else if (data && w.size_bytes == 4 && (length == 0 || length >= kNearlyTwoGiB))
            return -1;
        else if (data && w.size_bytes == 8 && length == ~std::uint64_t{0})
            return -1;  // CAF's "to the end of the file"
        if (w.size_has_header) {
            if (length < static_cast<std::uint64_t>(header))
                return -1;
            length -= static_cast<std::uint64_t>(header);
        }
        std::uint64_t end = pos + static_cast<std::uint64_t>(header) + length;
        // The padding of the last chunk is often left out (MAT5 counts it in the size).
        if (end > size && end - size >= w.align)
            return static_cast<std::int64_t>(end);
        end = (end + w.align - 1) / w.align * w.align;
        if (end <= pos)
            break;
        pos = end;
    }
    return static_cast<std::int64_t>(size);
}

// VOC: blocks of a type byte and a 24-bit length, ended by a block of type 0.
std::int64_t WalkVoc(const ReadAt &read, std::uint64_t size)
{
    unsigned char b[4];
    if (!read(20, 2, b))
        return -1;
    std::uint64_t pos = Number(b, 2, false);
    while (pos + 4 <= size) {
        if (!read(pos, 4, b) || b[0] == 0)
            break;
        const std::uint64_t end = pos + 4 + Number(b + 1, 3, false);
        if (end > size)
            return static_cast<std::int64_t>(end);
        pos = end;
    }
    return static_cast<std::int64_t>(size);
}

// MAT5: matrices of tagged elements after a 128-byte header. libsndfile counts 8 bytes more in
// a matrix's size than its elements hold, so the end is that of the elements inside: flags,
// dimensions, name, and the samples. A tag whose upper half is not 0 is a small element, its
// data in the tag's own 8 bytes.
std::int64_t WalkMat5(const ReadAt &read, std::uint64_t size, bool big)
{
    constexpr std::uint64_t kMatrix = 14;
    std::uint64_t pos = 128;
    unsigned char tag[8];
    while (pos + 8 <= size && read(pos, 8, tag)) {
        const std::uint64_t type = Number(tag, 4, big);
        const std::uint64_t length = Number(tag + 4, 4, big);
        const std::uint64_t matrix_end = pos + 8 + length;
        if (type != kMatrix)
            return matrix_end > size ? static_cast<std::int64_t>(matrix_end)
                                     : static_cast<std::int64_t>(size);
        std::uint64_t inner = pos + 8;
        std::uint64_t end = inner;
        while (inner + 8 <= matrix_end && inner < size) {
            if (inner + 8 > size || !read(inner, 8, tag))
                return static_cast<std::int64_t>(matrix_end);
            const bool small = (Number(tag, 4, big) >> 16) != 0;
            const std::uint64_t bytes = small ? 0 : Number(tag + 4, 4, big);
            end = inner + 8 + bytes;
            if (end > size)
                return static_cast<std::int64_t>(end);
            inner = (end + 7) / 8 * 8;
        }
        if (end >= size)
            break;
        pos = (matrix_end + 7) / 8 * 8;
    }
    return static_cast<std::int64_t>(size);
}

}  // namespace

std::int64_t PromisedLength(const ReadAt &read, std::uint64_t size)
{
    unsigned char h[32] = {};
    if (size < 12 || !read(0, size < sizeof h ? static_cast<std::size_t>(size) : sizeof h, h))
        return -1;
    auto is = [&h](std::size_t at, const char *text) {
        return std::memcmp(h + at, text, std::strlen(text)) == 0;
    };
    if (is(0, "RIFF") && is(8, "WAVE"))
        return WalkChunks(read, size, {12, 4, 4, false, false, 2});
    if (is(0, "RF64") && is(8, "WAVE")) {
        // The ds64 chunk, first, holds the 64-bit sizes: RIFF, data, sample count.
        unsigned char ds64[16];
        if (!read(12, 16, ds64) || std::memcmp(ds64, "ds64", 4) != 0)
            return -1;
        unsigned char data_size[8];
        if (!read(28, 8, data_size))
            return -1;
        return WalkChunks(read, size, {12, 4, 4, false, false, 2}, Number(data_size, 8, false));
    }
    if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC") || is(8, "8SVX") || is(8, "16SV")))
        return WalkChunks(read, size, {12, 4, 4, true, false, 2});
    if (is(0, "caff"))
        return WalkChunks(read, size, {8, 4, 8, true, false, 1});
    if (is(0, "riff") && size >= 40)  // W64: GUIDs for names, 64-bit sizes
        return WalkChunks(read, size, {40, 16, 8, false, true, 8});
    if (is(0, ".snd")) {
        const std::uint64_t offset = Number(h + 4, 4, true);
        const std::uint64_t bytes = Number(h + 8, 4, true);
        if (bytes == kOpen32)
            return -1;
        return offset + bytes > size ? static_cast<std::int64_t>(offset + bytes)
                                     : static_cast<std::int64_t>(size);
    }
    if (size >= 26 && is(0, "Creative Voice File\x1a"))
        return WalkVoc(read, size);
    if (size >= 22 && is(0, "ALawSoundFile**")) {
        // Psion WVE: one byte a frame after a 32-byte header; the frame count at 18.
        const std::uint64_t end = 32 + Number(h + 18, 4, true);
        return end > size ? static_cast<std::int64_t>(end) : static_cast<std::int64_t>(size);
    }
    if (is(0, "MATLAB 5.0")) {
        unsigned char mark[2];
        if (size < 128 || !read(126, 2, mark))
            return -1;
        return WalkMat5(read, size, mark[0] == 'M' && mark[1] == 'I');
    }
    return -1;
}
