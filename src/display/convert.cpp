// Pixel conversion of the work buffer into 24-bit (blue, green, red) or 16-bit (RGB565) surfaces.
// The display's own pixel format is not consulted.
#include "display/convert.h"

#include <bit>
#include <cstring>

#include "compose/canvas.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The conversion of one row, pixel by pixel: the definition of the bytes written, and the path
// taken where no faster one applies.
static void ConvertRowBytes(const std::uint32_t* source, std::uint8_t* row, std::int32_t pixelKind,
                            std::int32_t from) {
    for (std::int32_t x = from; x < 640; ++x) {
        const std::uint32_t pixel = source[x];
        if (pixelKind == 1) {
            row[3 * x + 0] = static_cast<std::uint8_t>(pixel);
            row[3 * x + 1] = static_cast<std::uint8_t>(pixel >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(pixel >> 16);
        } else {
            const std::uint32_t red = (pixel >> 16) & 0xFF;
            const std::uint32_t green = (pixel >> 8) & 0xFF;
            const std::uint32_t blue = pixel & 0xFF;
            const std::uint32_t value = (red >> 3) * 2048 + (green >> 2) * 32 + (blue >> 3);
            row[2 * x + 0] = static_cast<std::uint8_t>(value);
            row[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    }
}

#if defined(__SSE2__)
// Four pixels at a time in SSE2 registers, writing the same bytes as ConvertRowBytes; both write
// whole 16-byte blocks and stop where a block would reach past the row's last converted byte,
// leaving the rest of the row to ConvertRowBytes. Returns the first pixel not converted.
static std::int32_t ConvertRowFast(const std::uint32_t* source, std::uint8_t* row,
                                   std::int32_t pixelKind) {
    std::int32_t x = 0;
    if (pixelKind == 1) {
        // Each 64-bit lane packs its two pixels' 3 bytes into its low 6; the high lane is then
        // moved down by 2 bytes to follow the low one: 12 bytes for 4 pixels. The 16-byte store
        // writes 4 bytes more, which the next store overwrites.
        const __m128i lowPixel = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
        const __m128i highPixel = _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u),
                                                0x0000FFFF, static_cast<int>(0xFF000000u));
        const __m128i firstSix = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
        for (; x + 4 <= 636; x += 4) {
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x));
            const __m128i packed =
                _mm_or_si128(_mm_and_si128(pixels, lowPixel),
                             _mm_and_si128(_mm_srli_epi64(pixels, 8), highPixel));
            const __m128i joined =
                _mm_or_si128(_mm_and_si128(packed, firstSix),
                             _mm_andnot_si128(firstSix, _mm_srli_si128(packed, 2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 3 * x), joined);
        }
    } else {
        // (R >> 3) << 11 | (G >> 2) << 5 | B >> 3 in 32-bit lanes, then narrowed to 16 bits
        // through the signed pack, offset by 0x8000 on the way so that nothing saturates.
        const __m128i redMask = _mm_set1_epi32(0xF800);
        const __m128i greenMask = _mm_set1_epi32(0x07E0);
        const __m128i blueMask = _mm_set1_epi32(0x001F);
        const __m128i offset32 = _mm_set1_epi32(0x8000);
        const __m128i offset16 = _mm_set1_epi16(static_cast<short>(0x8000));
        for (; x + 8 <= 640; x += 8) {
            __m128i values[2];
            for (int half = 0; half < 2; ++half) {
                const __m128i pixels =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x + 4 * half));
                const __m128i value =
                    _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(pixels, 8), redMask),
                                              _mm_and_si128(_mm_srli_epi32(pixels, 5), greenMask)),
                                 _mm_and_si128(_mm_srli_epi32(pixels, 3), blueMask));
                values[half] = _mm_sub_epi32(value, offset32);
            }
            const __m128i narrowed = _mm_xor_si128(_mm_packs_epi32(values[0], values[1]), offset16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * x), narrowed);
        }
    }
    return x;
}
#endif

void ConvertFrame(void* surface, std::int32_t pixelKind) {
    if (pixelKind != 1 && pixelKind != 2) {
        return;
    }
    std::uint8_t* const base = static_cast<std::uint8_t*>(surface);
    const std::uint32_t* const work = g_workBuffer;
    const std::intptr_t pitch = g_surfacePitch;
    for (std::int32_t r = 0; r < 480; ++r) {
        const std::uint32_t* source = work + r * 640;
        std::uint8_t* row = base + r * pitch;
        std::int32_t done = 0;
#if defined(__SSE2__)
        // The registers hold the pixels' bytes in memory order; on a big-endian machine that
        // would not be blue first.
        if constexpr (std::endian::native == std::endian::little) {
            done = ConvertRowFast(source, row, pixelKind);
        }
#endif
        ConvertRowBytes(source, row, pixelKind, done);
    }
}
