// What linebeat-capture writes of each frame: the canvas hash line and the PNG of the screen.
#pragma once

#include <cstdint>
#include <string>

#include "platform/backends/virtual/virtual_platform.h"

// The zlib CRC-32 of the 640 x 480 canvas (g_canvas) row by row, each pixel as the 4
// little-endian bytes of 0x00RRGGBB.
std::uint32_t CanvasCrc();

// "<n> <T> <crc>" with the CRC as 8 lowercase hex digits, and a newline.
std::string HashLine(std::uint32_t number, std::uint32_t time, std::uint32_t crc);

// One row of 640 surface pixels of the kind as 8-bit red, green, blue: 16-bit channels are
// widened by repeating their top bits, as a display shows them.
void SurfaceRowToRgb(const std::uint8_t* row, std::int32_t pixelKind, std::uint8_t* rgb);

// DIR/frame-000001.png, ... for frame number n.
std::string FramePngPath(const std::string& dir, std::uint32_t number);

// Writes the frame as a 640 x 480 RGB PNG. On failure returns false with a message.
bool WriteFramePng(const std::string& path, const VirtualFrame& frame, std::string* error);
