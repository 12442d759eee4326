// Reading back the window's finished picture and writing it as a PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "error.h"

namespace quorvel {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // top row first, 4 bytes per pixel
};

// Reads the current GL framebuffer (the back buffer after drawing, before the swap).
RgbaImage read_framebuffer(int width_px, int height_px);
IoStatus write_png(const std::string& path, const RgbaImage& image);
IoResult<RgbaImage> read_png(const std::string& path);

}  // namespace quorvel
