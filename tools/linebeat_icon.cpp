// linebeat-icon: the desktop icon, made from the show's own title frame. A build tool, not
// installed: it draws the intro's vector title through the core as the show does and writes it as
// a square PNG of a given size, or the title's segments as an SVG.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compose/canvas.h"
#include "compose/clock.h"
#include "effects/intro_logo.h"

// The icon draws no effect that reads the clock; the core only needs one to link.
std::uint32_t ClockMilliseconds() {
    return 0;
}

namespace {

// The title frame of the intro at tick 80: the title grows by 1/15 of a pixel per grid unit a
// tick, so that its 106 grid units span 565 of the 640 pixels, with a margin on either side.
constexpr std::int32_t kTitleTick = 80;
constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;

int Usage() {
    std::fputs(
        "usage: linebeat-icon --png SIZE FILE | --svg FILE\n"
        "Writes linebeat's icon: the show's title frame as a SIZE x SIZE PNG (16 to 640),\n"
        "or the title's vector strokes as an SVG.\n",
        stderr);
    return 2;
}

// The title frame in a square of black, shrunk to size x size: each icon pixel takes the
// brightest of the frame pixels it covers, so that the one-pixel strokes stay visible at every
// size.
std::vector<std::uint8_t> TitleIcon(int size) {
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(kFrameWidth) * kFrameHeight);
    g_canvas.pixels = frame.data();
    g_canvas.stride = kFrameWidth;
    DrawLogo(kLogoSegments, kTitleTick);

    // The square is the frame's width; the frame lies in its middle rows.
    const int side = kFrameWidth;
    const int top = (side - kFrameHeight) / 2;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            std::uint32_t brightest = 0;
            const int y0 = y * side / size - top;
            const int y1 = (y + 1) * side / size - top;
            for (int sy = std::max(y0, 0); sy < std::min(y1, kFrameHeight); ++sy) {
                for (int sx = x * side / size; sx < (x + 1) * side / size; ++sx) {
                    brightest =
                        std::max(brightest, frame[static_cast<std::size_t>(sy) * kFrameWidth + sx]);
                }
            }
            std::uint8_t* pixel = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            pixel[0] = static_cast<std::uint8_t>(brightest >> 16);
            pixel[1] = static_cast<std::uint8_t>(brightest >> 8);
            pixel[2] = static_cast<std::uint8_t>(brightest);
            pixel[3] = 255;
        }
    }
    return rgba;
}

bool WritePng(const char* path, int size) {
    const std::vector<std::uint8_t> rgba = TitleIcon(size);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    if (png_image_write_to_file(&image, path, 0, rgba.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "linebeat-icon: %s: %s\n", path, image.message);
        return false;
    }
    return true;
}

// The title's segments in grid units on a 128 x 128 square, centred as the show centres them.
bool WriteSvg(const char* path) {
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" "
        "viewBox=\"0 0 128 128\">\n"
        "  <title>linebeat</title>\n"
        "  <rect width=\"128\" height=\"128\" rx=\"12\" fill=\"#000000\"/>\n"
        "  <g transform=\"translate(0 56)\" stroke=\"#00ff00\" stroke-width=\"1.2\" "
        "stroke-linecap=\"square\" fill=\"none\">\n";
    for (std::int32_t i = 0; kLogoSegments[i][0] != -1; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "    <line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n",
                      kLogoSegments[i][0], kLogoSegments[i][1], kLogoSegments[i][2],
                      kLogoSegments[i][3]);
        svg += line;
    }
    svg += "  </g>\n</svg>\n";
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr || std::fwrite(svg.data(), 1, svg.size(), file) != svg.size() ||
        std::fclose(file) != 0) {
        std::fprintf(stderr, "linebeat-icon: %s could not be written\n", path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--png") {
        char* end = nullptr;
        const long size = std::strtol(args[1].c_str(), &end, 10);
        if (*end != '\0' || size < 16 || size > kFrameWidth) {
            return Usage();
        }
        return WritePng(args[2].c_str(), static_cast<int>(size)) ? 0 : 1;
    }
    if (args.size() == 2 && args[0] == "--svg") {
        return WriteSvg(args[1].c_str()) ? 0 : 1;
    }
    return Usage();
}
