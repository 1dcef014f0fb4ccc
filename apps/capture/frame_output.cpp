// Frame hashes over the canvas (zlib) and PNG frames of the surface as the screen shows it
// (libpng).
#include "capture/frame_output.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "compose/canvas.h"

std::uint32_t CanvasCrc() {
    static std::uint8_t rowBytes[640 * 4];
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::int32_t y = 0; y < 480; ++y) {
        const std::uint32_t* row =
            g_canvas.pixels + static_cast<std::intptr_t>(y) * g_canvas.stride;
        for (std::int32_t x = 0; x < 640; ++x) {
            rowBytes[4 * x + 0] = static_cast<std::uint8_t>(row[x]);
            rowBytes[4 * x + 1] = static_cast<std::uint8_t>(row[x] >> 8);
            rowBytes[4 * x + 2] = static_cast<std::uint8_t>(row[x] >> 16);
            rowBytes[4 * x + 3] = static_cast<std::uint8_t>(row[x] >> 24);
        }
        crc = crc32(crc, rowBytes, sizeof rowBytes);
    }
    return static_cast<std::uint32_t>(crc);
}

std::string HashLine(std::uint32_t number, std::uint32_t time, std::uint32_t crc) {
    char line[64];
    std::snprintf(line, sizeof line, "%u %u %08x\n", static_cast<unsigned>(number),
                  static_cast<unsigned>(time), static_cast<unsigned>(crc));
    return line;
}

void SurfaceRowToRgb(const std::uint8_t* row, std::int32_t pixelKind, std::uint8_t* rgb) {
    for (std::int32_t x = 0; x < 640; ++x) {
        std::uint8_t* out = rgb + 3 * x;
        if (pixelKind == 0) {
            out[0] = row[4 * x + 2];
            out[1] = row[4 * x + 1];
            out[2] = row[4 * x + 0];
        } else if (pixelKind == 1) {
            out[0] = row[3 * x + 2];
            out[1] = row[3 * x + 1];
            out[2] = row[3 * x + 0];
        } else {
            const unsigned value = row[2 * x] | (row[2 * x + 1] << 8);
            const unsigned red = (value >> 11) & 0x1F;
            const unsigned green = (value >> 5) & 0x3F;
            const unsigned blue = value & 0x1F;
            out[0] = static_cast<std::uint8_t>(red << 3 | red >> 2);
            out[1] = static_cast<std::uint8_t>(green << 2 | green >> 4);
            out[2] = static_cast<std::uint8_t>(blue << 3 | blue >> 2);
        }
    }
}

std::string FramePngPath(const std::string& dir, std::uint32_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06u.png", static_cast<unsigned>(number));
    return dir + "/" + name;
}

namespace {

void PngError(png_structp png, png_const_charp message) {
    std::string* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// libpng reports errors by a long jump, so nothing here owns a destructor.
bool WritePngRows(std::FILE* file, const VirtualFrame& frame, std::string* error) {
    static std::uint8_t rgb[640 * 3];
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, PngError, PngWarning);
    if (png == nullptr) {
        *error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (error->empty()) {
            *error = "out of memory";
        }
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, 640, 480, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::int32_t y = 0; y < 480; ++y) {
        SurfaceRowToRgb(frame.surface + static_cast<std::intptr_t>(y) * frame.pitch,
                        frame.pixelKind, rgb);
        png_write_row(png, rgb);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WriteFramePng(const std::string& path, const VirtualFrame& frame, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string pngError;
    const bool written = WritePngRows(file, frame, &pngError);
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        *error = path + ": " + (written ? std::string(std::strerror(errno)) : pngError);
        return false;
    }
    return true;
}
