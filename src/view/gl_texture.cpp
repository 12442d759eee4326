/*
 * Creates a GL texture filled with zeros, copies rectangles of pixels into it on request and
 * deletes it with the object. The constructor, update and the destructor all need the texture's GL
 * context to be current.
 */
#include "view/gl_texture.h"

#include <GL/gl.h>

#include <vector>

namespace quorvel {

GlTexture::GlTexture(int width, int height, Format format) : width_(width), height_(height), format_(format) {
    GLuint id = 0;
    glGenTextures(1, &id);
    id_ = id;
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    const GLenum gl_format = format == Format::Alpha8 ? GL_ALPHA : GL_RGBA;
    std::vector<std::uint8_t> zeros(std::size_t(width) * height * (format == Format::Alpha8 ? 1 : 4), 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(gl_format), width, height, 0, gl_format, GL_UNSIGNED_BYTE, zeros.data());
}

GlTexture::~GlTexture() {
    GLuint id = id_;
    if (id) glDeleteTextures(1, &id);
}

void GlTexture::update(int x, int y, int w, int h, const std::uint8_t* pixels, int stride_bytes) {
    if (w <= 0 || h <= 0) return;
    const int bytes_per_pixel = format_ == Format::Alpha8 ? 1 : 4;
    glBindTexture(GL_TEXTURE_2D, id_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL counts the row length in pixels, so the byte stride is divided by the pixel size: 256
    // bytes make 256 pixels for Alpha8 and 64 for Rgba8.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, stride_bytes / bytes_per_pixel);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, format_ == Format::Alpha8 ? GL_ALPHA : GL_RGBA,
                    GL_UNSIGNED_BYTE, pixels);
    // Unpack settings belong to the context, not to this texture; a row length left behind would
    // skew the next upload made elsewhere.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

}  // namespace quorvel
