// What linebeat-capture writes of each frame: the canvas hash line and the PNG of the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backends/virtual/virtual_platform.h"

struct OutputTarget;

// The zlib CRC-32 (computed with libdeflate's faster crc32, the same function) of the 640 x 480
// canvas (g_canvas) row by row, each pixel as the 4 little-endian bytes of 0x00RRGGBB.
std::uint32_t CanvasCrc();
// The same CRC of the 640 x 480 pixels at pixels, rows stride pixels apart. Safe to call from
// several threads at once, as the frame workers do.
std::uint32_t CanvasCrcOf(const std::uint32_t* pixels, std::int32_t stride);

// "<n> <T> <crc>" with the CRC as 8 lowercase hex digits, and a newline.
std::string HashLine(std::uint32_t number, std::uint32_t time, std::uint32_t crc);

// One row of 640 surface pixels of the kind as 8-bit red, green, blue: 16-bit channels are
// widened by repeating their top bits, as a display shows them.
void SurfaceRowToRgb(const std::uint8_t* row, std::int32_t pixelKind, std::uint8_t* rgb);

// Where the 640 x 480 frame sits in a written frame of another size: scaled by the largest whole
// factor that fits, so that its one-pixel lines stay crisp, and centred on black.
struct FrameLayout {
    std::uint32_t width = 640;
    std::uint32_t height = 480;
    std::uint32_t scale = 1;
    std::uint32_t left = 0;
    std::uint32_t top = 0;
};
FrameLayout LayoutFrame(std::uint32_t width, std::uint32_t height);

// Row y (0 to layout.height - 1) of the written frame as 8-bit red, green, blue.
void ScaledRowToRgb(const VirtualFrame& frame, const FrameLayout& layout, std::uint32_t y,
                    std::uint8_t* rgb);

// frame-000001.png, ... for frame number n.
std::string FramePngName(std::uint32_t number);
// True for the names FramePngPath gives: "frame-" and digits, ".png".
bool IsFramePngName(std::string_view name);
// Whether name is FramePngName of a number from first to last (none when last is 0).
bool IsFrameNameAmong(const std::string& name, std::uint32_t first, std::uint32_t last);

// Writes the frame as an RGB PNG of the layout's size, rows unfiltered (as small within a few
// hundredths of a percent as the best filter, and four times faster). On failure returns false
// with a message.
bool WriteFramePng(OutputTarget* output, const VirtualFrame& frame, const FrameLayout& layout,
                   std::string* error);
// The same PNG's bytes into *bytes (their room kept for the next frame). Safe to call from
// several threads at once. On failure returns false with libpng's message.
bool EncodeFramePng(const VirtualFrame& frame, const FrameLayout& layout,
                    std::vector<std::uint8_t>* bytes, std::string* error);
