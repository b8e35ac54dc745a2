// SPDX-License-Identifier: GPL-2.0-or-later
// PNG files for --snapshot: one picture per file, and the contact sheet that tiles them.
#ifndef VPGLS_PLAYER_PNG_IO_H
#define VPGLS_PLAYER_PNG_IO_H

#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
    int w = 0;
    int h = 0;
    std::vector<std::uint8_t> rgb;  // w * h * 3, rows top to bottom
};

bool WritePng(const std::string &path, const RgbImage &image, std::string *error);
bool ReadPng(const std::string &path, RgbImage *image, std::string *error);

// Tiles the pictures left to right, top to bottom, `columns` wide with a gap between them.
RgbImage ContactSheet(const std::vector<RgbImage> &tiles, int columns);

#endif  // VPGLS_PLAYER_PNG_IO_H
