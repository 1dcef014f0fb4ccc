// PNG previews of the canvas through libpng.
#include "canvas_png.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "compose/canvas.h"

// Converts the canvas one row at a time and streams it through libpng, with success and failure
// sharing one cleanup path.
bool WriteCanvasPng(const std::string& path) {
    std::error_code error;
    // The error_code overload doesn't throw; if the folder is missing, fopen fails.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Built before setjmp, so a jump back never skips its destructor.
    std::vector<png_byte> row(640 * 3);
    bool written = false;
    // A libpng error jumps back here with a nonzero value, skipping to the cleanup with written
    // still false.
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, 640, 480, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < 480; ++y) {
            const std::uint32_t* pixels = g_canvas.pixels + y * g_canvas.stride;
            for (int x = 0; x < 640; ++x) {
                // Red sits in bits 16 to 23: 0x80FF00 gives 128, 255, 0.
                row[x * 3] = static_cast<png_byte>(pixels[x] >> 16);
                row[x * 3 + 1] = static_cast<png_byte>(pixels[x] >> 8);
                row[x * 3 + 2] = static_cast<png_byte>(pixels[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    // fclose flushes buffered data, so a full disk may only show here.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::remove(path.c_str());
        return false;
    }
    return true;
}
