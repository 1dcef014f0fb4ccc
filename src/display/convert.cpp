// Pixel conversion of the work buffer into 24-bit (blue, green, red) or 16-bit (RGB565) surfaces.
// The display's own pixel format is not consulted.
#include "display/convert.h"

#include "compose/canvas.h"

void ConvertFrame(void* surface, std::int32_t pixelKind) {
    if (pixelKind != 1 && pixelKind != 2) {
        return;
    }
    std::uint8_t* const base = static_cast<std::uint8_t*>(surface);
    for (std::int32_t r = 0; r < 480; ++r) {
        const std::uint32_t* source = g_workBuffer + r * 640;
        std::uint8_t* row = base + static_cast<std::intptr_t>(r) * g_surfacePitch;
        if (pixelKind == 1) {
            for (std::int32_t x = 0; x < 640; ++x) {
                const std::uint32_t pixel = source[x];
                row[3 * x + 0] = static_cast<std::uint8_t>(pixel);
                row[3 * x + 1] = static_cast<std::uint8_t>(pixel >> 8);
                row[3 * x + 2] = static_cast<std::uint8_t>(pixel >> 16);
            }
        } else {
            for (std::int32_t x = 0; x < 640; ++x) {
                const std::uint32_t pixel = source[x];
                const std::uint32_t red = (pixel >> 16) & 0xFF;
                const std::uint32_t green = (pixel >> 8) & 0xFF;
                const std::uint32_t blue = pixel & 0xFF;
                const std::uint32_t value = (red >> 3) * 2048 + (green >> 2) * 32 + (blue >> 3);
                row[2 * x + 0] = static_cast<std::uint8_t>(value);
                row[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
            }
        }
    }
}
