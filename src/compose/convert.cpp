// Pixel conversion of the work buffer into 24-bit (blue, green, red) or 16-bit (RGB565) surfaces.
// The display's own pixel format is not consulted.
#include "compose/convert.h"

#include <bit>
#include <cstring>

#include "compose/canvas.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// The conversion of one row, pixel by pixel: the definition of the bytes written, and the path
// taken where no faster one applies.
void ConvertRowBytes(const std::uint32_t* source, std::uint8_t* row, std::int32_t pixelKind,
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

}  // namespace

#if defined(__SSE2__)
namespace {

// Four pixels at a time in SSE2 registers, writing the same bytes as ConvertRowBytes; both write
// whole 16-byte blocks and stop where a block would reach past the row's last converted byte,
// leaving the rest of the row to ConvertRowBytes. Starts at pixel from and returns the number of
// pixels converted.
std::int32_t ConvertRowFastFrom(const std::uint32_t* source, std::uint8_t* row,
                                std::int32_t pixelKind, std::int32_t from) {
    std::int32_t x = from;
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
    return x - from;
}

}  // namespace
#endif

#if defined(__SSE2__) && defined(__GNUC__)
// The same with AVX2, taken when the processor has it (a run-time check; the build targets the
// x86-64 baseline): 24-bit eight pixels and 16-bit sixteen pixels at a time.
__attribute__((target("avx2"))) static std::int32_t ConvertRowAvx2(const std::uint32_t* source,
                                                                   std::uint8_t* row,
                                                                   std::int32_t pixelKind) {
    std::int32_t x = 0;
    if (pixelKind == 1) {
        // Within each 128-bit lane the byte shuffle packs four pixels' blue, green and red into
        // its low 12 bytes; the lanes' first three dwords are then joined: 24 bytes. The 32-byte
        // store writes 8 more, which the next store overwrites.
        const __m256i pack =
            _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                             6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
        for (; x + 8 <= 632; x += 8) {
            const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + x));
            const __m256i packed =
                _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, pack), join);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 3 * x), packed);
        }
    } else {
        // Eight times the 16-bit value in one multiply-add: the masked blue (low 16-bit half)
        // times 1 plus the masked red (high half) times 2048, then green's six bits moved in
        // beside them; the fields don't overlap, so the final shift by 3 leaves
        // (R >> 3) << 11 | (G >> 2) << 5 | B >> 3.
        const __m256i redBlueMask = _mm256_set1_epi32(0x00F800F8);
        const __m256i greenMask = _mm256_set1_epi32(0x0000FC00);
        const __m256i redBlueScale = _mm256_set1_epi32(0x08000001);
        for (; x + 16 <= 640; x += 16) {
            __m256i values[2];
            for (int half = 0; half < 2; ++half) {
                const __m256i pixels =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + x + 8 * half));
                const __m256i eightTimes = _mm256_add_epi32(
                    _mm256_madd_epi16(_mm256_and_si256(pixels, redBlueMask), redBlueScale),
                    _mm256_srli_epi32(_mm256_and_si256(pixels, greenMask), 2));
                values[half] = _mm256_srli_epi32(eightTimes, 3);
            }
            // The unsigned pack narrows within lanes (a0-3, b0-3, a4-7, b4-7); the 64-bit permute
            // puts the pixels back in order.
            const __m256i narrowed =
                _mm256_permute4x64_epi64(_mm256_packus_epi32(values[0], values[1]), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 2 * x), narrowed);
        }
    }
    return x;
}
#endif

#if defined(__SSE2__) && defined(__GNUC__)
// Set during static initialisation, which may come before libgcc's own: hence the explicit init.
bool g_convertWithAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
bool g_convertWithAvx2 = false;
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
#if defined(__GNUC__)
            if (g_convertWithAvx2) {
                done = ConvertRowAvx2(source, row, pixelKind);
            }
#endif
            // The 24-bit rows' last pixels, past the wide stores, and every row without AVX2.
            done += ConvertRowFastFrom(source, row, pixelKind, done);
        }
#endif
        ConvertRowBytes(source, row, pixelKind, done);
    }
}
