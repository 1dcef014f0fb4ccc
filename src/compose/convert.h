// Conversion of the 32-bit work buffer into a 24-bit or 16-bit display surface.
#pragma once

#include <cstdint>

// Called by RenderFrame as its last step with the locked back buffer. Kind 0: nothing (the frame
// was drawn into the surface). Kind 1: blue, green, red bytes. Kind 2: RGB565, low byte first.
// Rows start g_surfacePitch bytes apart; the bytes after a row's 640th pixel are not written.
void ConvertFrame(void* surface, std::int32_t pixelKind);

// Whether the conversion uses AVX2 registers: set at program start when the processor has them.
// The bytes written are the same either way; tests clear it to check the other path.
extern bool g_convertWithAvx2;
