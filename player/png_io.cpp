// SPDX-License-Identifier: GPL-2.0-or-later
// PNG writing and reading through libpng's simplified interface, and contact-sheet tiling.
#include "png_io.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// false with errno set; a write that stores nothing counts as a full disk.
bool WriteAll(int fd, const std::uint8_t *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// Encoded in memory and written with write(2), so that a failed write reports its own cause
// (a full disk, a file-size limit) whatever the picture's size; libpng's stdio writer says only
// "Write Error" when the failure comes before its last flush.
bool WritePng(const std::string &path, const RgbImage &image, std::string *error)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.w);
    png.height = static_cast<png_uint_32>(image.h);
    png.format = PNG_FORMAT_RGB;
    // One encoding, into libpng's bound on the size of any PNG of this image.
    std::vector<std::uint8_t> encoded(PNG_IMAGE_PNG_SIZE_MAX(png));
    png_alloc_size_t size = encoded.size();
    if (png_image_write_to_memory(&png, encoded.data(), &size, 0, image.rgb.data(), image.w * 3,
                                  nullptr) == 0)
        size = 0;
    if (size == 0) {
        *error = path + ": cannot write the PNG file: " + png.message;
        png_image_free(&png);
        return false;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = path + ": cannot write the PNG file: " + std::strerror(errno);
        return false;
    }
    bool written = WriteAll(fd, encoded.data(), size);
    int cause = errno;
    if (close(fd) != 0 && written) {
        written = false;
        cause = errno;
    }
    if (!written) {
        *error = path + ": cannot write the PNG file: " + std::strerror(cause);
        unlink(path.c_str());
        return false;
    }
    return true;
}

bool ReadPng(const std::string &path, RgbImage *image, std::string *error)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        *error = path + ": " + png.message;
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    image->w = static_cast<int>(png.width);
    image->h = static_cast<int>(png.height);
    image->rgb.assign(PNG_IMAGE_SIZE(png), 0);
    if (png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr) == 0) {
        *error = path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

RgbImage ContactSheet(const std::vector<RgbImage> &tiles, int columns)
{
    constexpr int kGap = 4;
    constexpr std::uint8_t kBackground = 48;
    RgbImage sheet;
    if (tiles.empty() || columns < 1)
        return sheet;
    int tile_w = 0;
    int tile_h = 0;
    for (const RgbImage &t : tiles) {
        tile_w = std::max(tile_w, t.w);
        tile_h = std::max(tile_h, t.h);
    }
    const int n = static_cast<int>(tiles.size());
    const int cols = std::min(columns, n);
    const int rows = (n + cols - 1) / cols;
    sheet.w = kGap + cols * (tile_w + kGap);
    sheet.h = kGap + rows * (tile_h + kGap);
    sheet.rgb.assign(static_cast<size_t>(sheet.w * sheet.h * 3), kBackground);
    for (int i = 0; i < n; ++i) {
        const RgbImage &t = tiles[static_cast<size_t>(i)];
        const int x0 = kGap + (i % cols) * (tile_w + kGap);
        const int y0 = kGap + (i / cols) * (tile_h + kGap);
        for (int y = 0; y < t.h; ++y)
            std::memcpy(&sheet.rgb[static_cast<size_t>(((y0 + y) * sheet.w + x0) * 3)],
                        &t.rgb[static_cast<size_t>(y * t.w * 3)], static_cast<size_t>(t.w * 3));
    }
    return sheet;
}
