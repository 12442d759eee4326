/*
 * Pictures move here between the GL back buffer, memory and PNG files, held in memory as unpadded
 * RGBA rows. read_framebuffer needs a current GL context and gives an empty image for a
 * non-positive size, which write_png then refuses as invalid input.
 */
#include "app/shell/screenshot.h"

#include <GL/gl.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quorvel {

RgbaImage read_framebuffer(int width_px, int height_px) {
    RgbaImage image;
    if (width_px <= 0 || height_px <= 0) return image;
    image.width = width_px;
    image.height = height_px;
    const std::size_t row = std::size_t(width_px) * 4;
    std::vector<std::uint8_t> bottom_up(row * std::size_t(height_px));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width_px, height_px, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    image.pixels.resize(bottom_up.size());
    for (int y = 0; y < height_px; ++y) {
        // GL delivers the bottom row first, so rows are mirrored: with a height of 3, output row 0
        // comes from row 2 and row 1 from itself.
        std::memcpy(&image.pixels[std::size_t(y) * row], &bottom_up[std::size_t(height_px - 1 - y) * row], row);
    }
    return image;
}

IoStatus write_png(const std::string& path, const RgbaImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != std::size_t(image.width) * image.height * 4)
        return io_fail({IoErrorKind::InvalidInput, "the picture is empty", 0});
    // Encoding finishes in memory before the file is opened, so a failed encode leaves an existing
    // file untouched.
    std::string encoded;
    auto sink = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), std::size_t(size));
    };
    if (!stbi_write_png_to_func(sink, &encoded, image.width, image.height, 4, image.pixels.data(), image.width * 4))
        return io_fail(IoError::other("the picture could not be encoded as PNG"));
    std::FILE* f = std::fopen(path.c_str(), "wbe");
    if (!f) return io_fail(IoError::from_errno(errno));
    const bool written = std::fwrite(encoded.data(), 1, encoded.size(), f) == encoded.size();
    // Saved because fclose may overwrite errno. fclose also flushes buffered bytes, so its failure
    // counts as a failed write too.
    const int write_errno = errno;
    if (std::fclose(f) != 0 || !written) return io_fail(IoError::from_errno(written ? errno : write_errno));
    return {};
}

IoResult<RgbaImage> read_png(const std::string& path) {
    int w = 0, h = 0, n = 0;
    // The final 4 makes the decoder return RGBA whatever the file holds; `n` receives the file's
    // own channel count.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!data) return io_fail(IoError::other(stbi_failure_reason() ? stbi_failure_reason() : "unreadable PNG"));
    RgbaImage image{w, h, std::vector<std::uint8_t>(data, data + std::size_t(w) * h * 4)};
    stbi_image_free(data);
    return image;
}

}  // namespace quorvel
