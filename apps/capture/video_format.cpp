// The video's formats, sizes and timeline, the same on every platform: the containers by file
// name, the codecs' limits, the ring of frames that wait for ffmpeg, and the video and sound
// frames of the virtual clock's times.
#include <algorithm>
#include <cctype>

#include "audio/player/module_player.h"
#include "capture/video_output.h"

namespace {

// The containers by extension. The lossless master is FFV1 and FLAC in Matroska: both are
// lossless for every pixel and sample, and Matroska streams.
constexpr VideoContainer kContainers[] = {
    {".mp4", "mp4", false, "libx264", "aac", "yuv420p", false, 51, true},
    {".m4v", "mp4", false, "libx264", "aac", "yuv420p", false, 51, true},
    {".mov", "mov", false, "libx264", "aac", "yuv420p", false, 51, true},
    {".mkv", "matroska", true, "libx264", "aac", "yuv420p", false, 51, true},
    {".webm", "webm", true, "libvpx-vp9", "libopus", "yuv420p", false, 63, false},
    {".ts", "mpegts", true, "libx264", "aac", "yuv420p", false, 51, true},
    {".mkv", "matroska", true, "ffv1", "flac", "bgr0", true, -1, false},
};

// H.264's highest level (6.2): the most 16 x 16 macroblocks in a frame and in a second.
constexpr std::uint64_t kH264MaxFrameBlocks = 139264;
constexpr std::uint64_t kH264MaxBlocksPerSecond = 16711680;

std::string LowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= nameStart) {
        return "";
    }
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace

const VideoContainer* FindVideoContainer(const std::string& path, bool lossless,
                                         std::string* error) {
    const std::string extension = LowerExtension(path);
    for (const VideoContainer& container : kContainers) {
        if (extension == container.extension && lossless == container.lossless) {
            return &container;
        }
    }
    if (lossless) {
        *error = "'" + path + "': a lossless master is written as .mkv (FFV1 and FLAC)";
    } else if (extension.empty()) {
        *error = "'" + path +
                 "' has no extension to choose the video format by (e.g. show.mp4; "
                 ".mp4, .m4v, .mov, .mkv, .webm or .ts)";
    } else {
        *error = "'" + path + "': " + extension +
                 " is not a video format this tool writes (.mp4, .m4v, .mov, .mkv, .webm or .ts)";
    }
    return nullptr;
}

std::string VideoSizeProblem(const VideoContainer& container, FrameRate rate,
                             const FrameLayout& layout) {
    const std::string size = std::to_string(layout.width) + "x" + std::to_string(layout.height);
    const std::uint64_t blocks =
        std::uint64_t{(layout.width + 15) / 16} * ((layout.height + 15) / 16);
    if (container.h264) {
        if (blocks > kH264MaxFrameBlocks) {
            return size + " is larger than H.264 takes";
        }
        if (blocks * rate.frames > kH264MaxBlocksPerSecond * rate.seconds) {
            return "H.264 takes at most " + std::to_string(kH264MaxBlocksPerSecond / blocks) +
                   " frames a second at " + size;
        }
    }
    const std::size_t frameBytes = std::size_t{layout.width} * layout.height * 3;
    if (VideoRingFrames(rate, layout) * frameBytes > kMaxVideoRingBytes) {
        return "at " + size +
               " the frames that wait for ffmpeg as it starts would take more "
               "than " +
               std::to_string(kMaxVideoRingBytes >> 20) + " MB; choose a lower rate";
    }
    return "";
}

std::size_t VideoRingFrames(FrameRate rate, const FrameLayout& layout) {
    // Before it starts, ffmpeg reads the first frame and then blocks on the sound until it has
    // its first packet (1,024 sound frames); the frames rendered meanwhile must fit. Beyond them,
    // 150 ms of frames and three more let the show render on while ffmpeg encodes, in at most
    // kVideoRingBytes.
    const std::uint64_t perSecond = rate.seconds * 1000;
    const auto framesIn = [&](std::uint64_t ms) {
        return static_cast<std::size_t>((rate.frames * ms + perSecond - 1) / perSecond);
    };
    const std::size_t firstSound = framesIn(1024 * 1000 / kModuleSampleRate + 1) + 2;
    const std::size_t wanted = framesIn(150) + 3;
    const std::size_t frameBytes = std::size_t{layout.width} * layout.height * 3;
    return std::max({firstSound, kMinRingFrames, std::min(wanted, kVideoRingBytes / frameBytes)});
}

std::uint64_t VideoSlotOf(DWORD time, FrameRate rate) {
    const std::uint64_t scale = rate.seconds * 1000;
    return (static_cast<std::uint64_t>(time) * rate.frames + scale - 1) / scale;
}

std::uint64_t SoundFrameOfSlot(std::uint64_t slot, FrameRate rate) {
    return (slot * kModuleSampleRate * rate.seconds + rate.frames / 2) / rate.frames;
}
