// The video's formats, sizes and timeline, the same on every platform: the containers by file
// name, the codecs' limits, ffmpeg's arguments, the ring of frames that wait for ffmpeg, the video
// and sound frames of the virtual clock's times, and the slots each rendered frame fills.
#include <algorithm>
#include <cctype>
#include <cstring>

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

std::string FfmpegReason(const std::string& log) {
    std::string reason = log;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) {
        reason.pop_back();
    }
    const std::size_t lastLine = reason.find_last_of('\n');
    if (lastLine != std::string::npos) {
        reason = reason.substr(lastLine + 1);
    }
    return reason;
}

std::vector<std::string> EncodeArgs(const VideoSettings& settings,
                                    const std::vector<std::string>& inputs) {
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-nostats", "-y"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const VideoContainer& container = *settings.container;
    args.insert(args.end(), {"-map", "0:v:0", "-map", "1:a:0", "-c:v", container.videoCodec,
                             "-pix_fmt", container.pixelFormat});
    if (settings.crf >= 0) {
        args.insert(args.end(), {"-crf", std::to_string(settings.crf)});
        if (std::strcmp(container.videoCodec, "libvpx-vp9") == 0) {
            args.insert(args.end(), {"-b:v", "0"});  // constant quality, no bit rate target
        }
    }
    args.insert(args.end(), {"-c:a", container.audioCodec, "-f", container.muxer});
    return args;
}

std::string SizeArg(const VideoSettings& settings) {
    return std::to_string(settings.layout.width) + "x" + std::to_string(settings.layout.height);
}

std::string RateArg(const VideoSettings& settings) {
    return std::to_string(settings.rate.frames) + "/" + std::to_string(settings.rate.seconds);
}

std::size_t FrameBytes(const VideoSettings& settings) {
    return static_cast<std::size_t>(settings.layout.width) * settings.layout.height * 3;
}

bool AddVideoFrame(VideoOutput* video, const VirtualFrame& frame, std::string* error) {
    const std::uint64_t slot = VideoSlotOf(frame.time, video->settings.rate);
    if (video->haveFrame && slot > video->shownSlot) {
        if (!FillSlots(video, video->shownSlot + 1, error)) {
            return false;
        }
        video->haveFrame = false;
    }
    // The frames in between show the last frame (black before the first one).
    if (!FillSlots(video, slot, error)) {
        return false;
    }
    const FrameLayout& layout = video->settings.layout;
    const std::size_t rowBytes = static_cast<std::size_t>(layout.width) * 3;
    if (layout.scale == 1) {
        for (std::uint32_t y = 0; y < layout.height; ++y) {
            ScaledRowToRgb(frame, layout, y, video->shown.data() + y * rowBytes);
        }
    } else {
        // Each row of the frame once, then copied down into the rows of its block; the border
        // rows stay black from the start.
        for (std::uint32_t y = layout.top; y < layout.top + 480 * layout.scale; y += layout.scale) {
            std::uint8_t* row = video->shown.data() + y * rowBytes;
            ScaledRowToRgb(frame, layout, y, row);
            for (std::uint32_t k = 1; k < layout.scale; ++k) {
                std::memcpy(row + k * rowBytes, row, rowBytes);
            }
        }
    }
    video->haveFrame = true;
    video->shownSlot = slot;
    return true;
}

bool EndVideoFrames(VideoOutput* video, bool stoppedAtClipEnd, std::string* error) {
    std::uint64_t end = video->haveFrame ? video->shownSlot + 1 : video->slots;
    if (stoppedAtClipEnd && video->settings.endSlot != 0) {
        end = video->settings.endSlot;
    }
    if (!FillSlots(video, end, error)) {
        return false;
    }
    video->haveFrame = false;
    if (video->slots <= video->settings.firstSlot) {
        *error = video->settings.firstSlot == 0 ? "the show rendered no frame"
                                                : "the show ended before the clip's start";
        return false;
    }
    return true;
}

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

std::vector<std::string> ProbeArgs(const VideoSettings& settings, const char* nullDevice) {
    const std::vector<std::string> inputs = {
        "-f", "lavfi", "-i", "color=c=black:s=64x48:r=" + RateArg(settings),
        "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo"};
    std::vector<std::string> args = EncodeArgs(settings, inputs);
    args.insert(args.end(), {"-frames:v", "1", "-t", "1", nullDevice});
    return args;
}

std::string ProbeError(const VideoSettings& settings, const std::string& why) {
    const VideoContainer& container = *settings.container;
    return std::string("the installed ffmpeg cannot write ") + container.muxer + " with " +
           container.videoCodec + " and " + container.audioCodec +
           (settings.crf >= 0 ? " at crf " + std::to_string(settings.crf) : "") + " (" + why + ")";
}
