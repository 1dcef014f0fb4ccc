// Writes the canvas as a PNG, for previews of frames that a person looks at.
#pragma once

#include <string>

// Writes the 640 x 480 area of g_canvas as an 8-bit RGB PNG at path, creating the folder that
// holds it. Returns false, with nothing left behind, when the file cannot be written.
bool WriteCanvasPng(const std::string& path);
