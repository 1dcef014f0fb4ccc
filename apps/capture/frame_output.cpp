// Frame hashes over the canvas (libdeflate's CRC-32, zlib's combine operator) and PNG frames of
// the surface as the screen shows it (libpng).
#include "capture/frame_output.h"

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "compose/canvas.h"
#include "compose/convert.h"
#include "output/output_target.h"

// Most of a frame is black. Appending n zero bytes changes a CRC in a way that depends only on n,
// so a run of black pieces is folded in with zlib's combine operator (a few dozen operations)
// instead of being fed through crc32 byte by byte; the stretches of a row that hold drawn pixels go
// through crc32, one call each. The result is the CRC of the whole canvas, bit for bit.
constexpr std::int32_t kCrcPiecePixels = 16;
constexpr std::int32_t kCrcPieceBytes = kCrcPiecePixels * 4;
constexpr std::int32_t kCrcRowPieces = 640 / kCrcPiecePixels;
constexpr std::int32_t kCrcFramePieces = kCrcRowPieces * 480;
// A crc32 call costs as much as some 400 bytes of it, so black gaps in a row shorter than this
// many pieces are hashed with the drawn pixels around them rather than folded in.
constexpr std::int32_t kCrcSkipGapPieces = 7;

namespace {

// What appending a run of black pieces does: the zero bytes' own CRC and the operator that moves
// the CRC before them past them. Worked out for every length the first time a CRC is taken (a few
// milliseconds), so that the frame workers' threads only read the table.
struct BlackRun {
    uLong crc;
    uLong op;
};
BlackRun g_blackRuns[kCrcFramePieces + 1];
std::once_flag g_blackRunsMade;

void MakeBlackRuns() {
    static const std::uint8_t zeros[kCrcPieceBytes] = {};
    for (std::int32_t pieces = 1; pieces <= kCrcFramePieces; ++pieces) {
        BlackRun& run = g_blackRuns[pieces];
        run.op = crc32_combine_gen(static_cast<z_off_t>(pieces) * kCrcPieceBytes);
        if (pieces == 1) {
            run.crc = libdeflate_crc32(0, zeros, kCrcPieceBytes);
        } else {
            const BlackRun& head = g_blackRuns[pieces / 2];
            const BlackRun& tail = g_blackRuns[pieces - pieces / 2];
            run.crc = crc32_combine_op(head.crc, tail.crc, tail.op);
        }
    }
}

const BlackRun& BlackRunOf(std::int32_t pieces) {
    return g_blackRuns[pieces];
}

// The pieces of a row that hold a lit pixel: bit k for piece k.
std::uint64_t LitPieces(const std::uint32_t* row) {
    static_assert(kCrcRowPieces <= 64 && kCrcPiecePixels == 16);
    std::uint64_t lit = 0;
#if defined(__SSE2__)
    // A piece is four registers of pixels: their or, compared with zero, without a branch.
    const __m128i zero = _mm_setzero_si128();
    for (std::int32_t piece = 0; piece < kCrcRowPieces; ++piece) {
        const auto* at = reinterpret_cast<const __m128i*>(row + piece * kCrcPiecePixels);
        const __m128i any =
            _mm_or_si128(_mm_or_si128(_mm_loadu_si128(at), _mm_loadu_si128(at + 1)),
                         _mm_or_si128(_mm_loadu_si128(at + 2), _mm_loadu_si128(at + 3)));
        const int black = _mm_movemask_epi8(_mm_cmpeq_epi32(any, zero)) == 0xFFFF ? 1 : 0;
        lit |= static_cast<std::uint64_t>(1 - black) << piece;
    }
#else
    for (std::int32_t piece = 0; piece < kCrcRowPieces; ++piece) {
        std::uint32_t any = 0;
        for (std::int32_t x = 0; x < kCrcPiecePixels; ++x) {
            any |= row[piece * kCrcPiecePixels + x];
        }
        lit |= static_cast<std::uint64_t>(any != 0 ? 1 : 0) << piece;
    }
#endif
    return lit;
}

// crc32 over pixels as their little-endian bytes.
uLong CrcOfPixels(uLong crc, const std::uint32_t* pixels, std::int32_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        return libdeflate_crc32(static_cast<std::uint32_t>(crc), pixels,
                                static_cast<std::size_t>(count) * 4);
    } else {
        thread_local std::uint8_t rowBytes[640 * 4];
        for (std::int32_t x = 0; x < count; ++x) {
            rowBytes[4 * x + 0] = static_cast<std::uint8_t>(pixels[x]);
            rowBytes[4 * x + 1] = static_cast<std::uint8_t>(pixels[x] >> 8);
            rowBytes[4 * x + 2] = static_cast<std::uint8_t>(pixels[x] >> 16);
            rowBytes[4 * x + 3] = static_cast<std::uint8_t>(pixels[x] >> 24);
        }
        return libdeflate_crc32(static_cast<std::uint32_t>(crc), rowBytes,
                                static_cast<std::size_t>(count) * 4);
    }
}

// Folds a run of black pieces into the CRC and empties the count.
uLong AppendBlack(uLong crc, std::int32_t* pieces) {
    if (*pieces == 0) {
        return crc;
    }
    const BlackRun& run = BlackRunOf(*pieces);
    *pieces = 0;
    return crc32_combine_op(crc, run.crc, run.op);
}

}  // namespace

std::uint32_t CanvasCrc() {
    return CanvasCrcOf(g_canvas.pixels, g_canvas.stride);
}

std::uint32_t CanvasCrcOf(const std::uint32_t* pixels, std::int32_t stride) {
    std::call_once(g_blackRunsMade, MakeBlackRuns);
    uLong crc = 0;
    std::int32_t blackPieces = 0;  // black pieces not yet folded in, across rows
    for (std::int32_t y = 0; y < 480; ++y) {
        const std::uint32_t* row = pixels + static_cast<std::intptr_t>(y) * stride;
        std::int32_t done = 0;        // pieces of the row hashed or counted so far
        std::int32_t spanStart = -1;  // the stretch to hash: pieces spanStart to spanEnd - 1
        std::int32_t spanEnd = 0;
        // Hashes the stretch in hand, if any: the row is done up to its end.
        const auto hashSpan = [&] {
            if (spanStart >= 0) {
                crc = CrcOfPixels(crc, row + spanStart * kCrcPiecePixels,
                                  (spanEnd - spanStart) * kCrcPiecePixels);
                done = spanEnd;
            }
        };
        for (std::uint64_t lit = LitPieces(row); lit != 0; lit &= lit - 1) {
            const auto piece = static_cast<std::int32_t>(std::countr_zero(lit));
            if (spanStart >= 0 && piece - spanEnd < kCrcSkipGapPieces) {
                spanEnd = piece + 1;
                continue;
            }
            hashSpan();
            blackPieces += piece - done;
            crc = AppendBlack(crc, &blackPieces);
            spanStart = piece;
            spanEnd = piece + 1;
        }
        hashSpan();
        blackPieces += kCrcRowPieces - done;
    }
    crc = AppendBlack(crc, &blackPieces);
    return static_cast<std::uint32_t>(crc);
}

std::string HashLine(std::uint32_t number, std::uint32_t time, std::uint32_t crc) {
    char line[64];
    std::snprintf(line, sizeof line, "%u %u %08x\n", static_cast<unsigned>(number),
                  static_cast<unsigned>(time), static_cast<unsigned>(crc));
    return line;
}

#if defined(__SSE2__) && defined(__GNUC__)
namespace {

// A row of 32-bit pixels eight at a time in AVX2 registers, when the processor has them (as the
// show's own conversion, g_convertWithAvx2): within each 128-bit lane the byte shuffle puts four
// pixels' red, green and blue in its low 12 bytes; the lanes' first three dwords are then joined.
// The 32-byte store writes 8 bytes more, which the next store or the rest of the row overwrites.
// Returns the pixels converted; the rest of the row is left to the loop below.
__attribute__((target("avx2"))) std::int32_t RgbRowAvx2(const std::uint8_t* row,
                                                        std::uint8_t* rgb) {
    const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                          1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    std::int32_t x = 0;
    for (; x + 8 <= 632; x += 8) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgb + 3 * x),
                            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, pack), join));
    }
    return x;
}

}  // namespace
#endif

void SurfaceRowToRgb(const std::uint8_t* row, std::int32_t pixelKind, std::uint8_t* rgb) {
    std::int32_t from = 0;
#if defined(__SSE2__) && defined(__GNUC__)
    if (pixelKind == 0 && g_convertWithAvx2) {
        from = RgbRowAvx2(row, rgb);
    }
#endif
    for (std::int32_t x = from; x < 640; ++x) {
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

FrameLayout LayoutFrame(std::uint32_t width, std::uint32_t height) {
    FrameLayout layout;
    layout.width = width;
    layout.height = height;
    layout.scale = std::max<std::uint32_t>(1, std::min(width / 640, height / 480));
    layout.left = (width - 640 * layout.scale) / 2;
    layout.top = (height - 480 * layout.scale) / 2;
    return layout;
}

void ScaledRowToRgb(const VirtualFrame& frame, const FrameLayout& layout, std::uint32_t y,
                    std::uint8_t* rgb) {
    if (layout.scale == 1 && layout.width == 640 && layout.height == 480) {
        SurfaceRowToRgb(frame.surface + static_cast<std::intptr_t>(y) * frame.pitch,
                        frame.pixelKind, rgb);
        return;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(layout.width) * 3;
    if (y < layout.top || y >= layout.top + 480 * layout.scale) {
        std::memset(rgb, 0, rowBytes);
        return;
    }
    thread_local std::uint8_t source[640 * 3];
    const std::uint32_t sourceY = (y - layout.top) / layout.scale;
    SurfaceRowToRgb(frame.surface + static_cast<std::intptr_t>(sourceY) * frame.pitch,
                    frame.pixelKind, source);
    std::memset(rgb, 0, static_cast<std::size_t>(layout.left) * 3);
    std::uint8_t* out = rgb + static_cast<std::size_t>(layout.left) * 3;
    for (std::uint32_t x = 0; x < 640; ++x) {
        for (std::uint32_t k = 0; k < layout.scale; ++k) {
            out[0] = source[3 * x];
            out[1] = source[3 * x + 1];
            out[2] = source[3 * x + 2];
            out += 3;
        }
    }
    std::memset(out, 0, rowBytes - static_cast<std::size_t>(out - rgb));
}

std::string FramePngName(std::uint32_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06u.png", static_cast<unsigned>(number));
    return name;
}

bool IsFramePngName(std::string_view name) {
    constexpr std::string_view kPrefix = "frame-";
    constexpr std::string_view kSuffix = ".png";
    if (name.size() <= kPrefix.size() + kSuffix.size() || name.substr(0, 6) != kPrefix ||
        name.substr(name.size() - 4) != kSuffix) {
        return false;
    }
    const std::string_view digits = name.substr(6, name.size() - 10);
    return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

bool IsFrameNameAmong(const std::string& name, std::uint32_t first, std::uint32_t last) {
    const unsigned long number = std::strtoul(name.c_str() + 6, nullptr, 10);
    return last != 0 && number >= first && number <= last &&
           name == FramePngName(static_cast<std::uint32_t>(number));
}

namespace {

void PngError(png_structp png, png_const_charp message) {
    std::string* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// The PNG's bytes of the thread's last frame, gathered in memory and written in one piece; the
// room is kept between frames.
thread_local std::vector<std::uint8_t> g_pngBytes;

void AppendPngBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + size);
}

void FlushPngBytes(png_structp) {}

}  // namespace

namespace {

// True when every drawn pixel of the frame's surface is black (its row tails are not looked at).
bool SurfaceIsBlack(const VirtualFrame& frame) {
    const std::size_t rowBytes = frame.pixelKind == 0   ? 640 * 4
                                 : frame.pixelKind == 1 ? 640 * 3
                                                        : 640 * 2;
    for (std::int32_t y = 0; y < 480; ++y) {
        const std::uint8_t* row = frame.surface + static_cast<std::intptr_t>(y) * frame.pitch;
        std::uint8_t any = 0;
        for (std::size_t x = 0; x < rowBytes; ++x) {
            any |= row[x];
        }
        if (any != 0) {
            return false;
        }
    }
    return true;
}

// libpng reports errors by a long jump, so nothing here owns a destructor.
bool EncodePngRows(const VirtualFrame& frame, const FrameLayout& layout,
                   std::vector<std::uint8_t>* bytes, std::string* error) {
    thread_local std::vector<std::uint8_t> rgb;
    rgb.resize(static_cast<std::size_t>(layout.width) * 3);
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
    bytes->clear();
    png_set_write_fn(png, bytes, AppendPngBytes, FlushPngBytes);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, layout.width, layout.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < layout.height; ++y) {
        ScaledRowToRgb(frame, layout, y, rgb.data());
        png_write_row(png, rgb.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool EncodeFramePng(const VirtualFrame& frame, const FrameLayout& layout,
                    std::vector<std::uint8_t>* bytes, std::string* error) {
    // Every black frame of one size is the same file (a tenth of the default track's frames are
    // black): each thread encodes it once and copies it afterwards.
    struct BlackPng {
        bool made = false;
        FrameLayout layout;
        std::vector<std::uint8_t> bytes;
    };
    thread_local BlackPng black;
    if (!SurfaceIsBlack(frame)) {
        return EncodePngRows(frame, layout, bytes, error);
    }
    const FrameLayout& made = black.layout;
    if (!black.made || made.width != layout.width || made.height != layout.height ||
        made.scale != layout.scale || made.left != layout.left || made.top != layout.top) {
        black.made = EncodePngRows(frame, layout, &black.bytes, error);
        black.layout = layout;
        if (!black.made) {
            return false;
        }
    }
    bytes->assign(black.bytes.begin(), black.bytes.end());
    return true;
}

bool WriteFramePng(OutputTarget* output, const VirtualFrame& frame, const FrameLayout& layout,
                   std::string* error) {
    std::string pngError;
    if (!EncodeFramePng(frame, layout, &g_pngBytes, &pngError)) {
        *error = output->name + ": " + pngError;
        return false;
    }
    return WriteOutput(output, g_pngBytes.data(), g_pngBytes.size(), error);
}
