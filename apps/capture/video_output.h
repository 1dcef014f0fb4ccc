// linebeat-capture's video: the container and codecs chosen by the file name and checked against
// the installed ffmpeg before the run, then frames and sound piped raw to one ffmpeg run as the
// run renders them, put on the virtual clock's timeline.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture_options.h"
#include "capture/frame_output.h"
#include "output/output_target.h"
#ifdef _WIN32
#include "output/child_process.h"
#endif
#include "platform/backends/virtual/virtual_platform.h"

// A container linebeat-capture writes, by file name extension, with the codecs it uses.
struct VideoContainer {
    const char* extension;   // ".mp4"
    const char* muxer;       // ffmpeg's name for it
    bool streamable;         // can be written into a pipe or a device (no seeking back)
    const char* videoCodec;  // ffmpeg's encoder
    const char* audioCodec;
    const char* pixelFormat;  // the encoder's input
    bool lossless;            // the lossless master (--lossless)
    int maxCrf;               // the encoder's --crf range is 0 to this (-1: no --crf)
    bool h264;                // its sizes and rates are held to H.264's level limits
};

// Why the video's codec cannot take the options' size and rate, or the frames waiting for
// ffmpeg would pass kMaxVideoRingBytes; empty when it can.
std::string VideoSizeProblem(const VideoContainer& container, FrameRate rate,
                             const FrameLayout& layout);

// The container for the file name, or null with a message naming the choices.
const VideoContainer* FindVideoContainer(const std::string& path, bool lossless,
                                         std::string* error);

// The program named on PATH as an absolute file name (on Windows name.exe), or empty when none is
// executable.
std::string FindProgram(const std::string& name);

// The video frame of a frame rendered at virtual time: ceil(time * rate / 1000).
std::uint64_t VideoSlotOf(DWORD time, FrameRate rate);

// The frames the capture keeps waiting for ffmpeg at the rate and size: a few, bounded in bytes
// (256 MB) as far as ffmpeg's start allows; the options refuse sizes and rates for which this
// would pass kMaxVideoRingBytes.
std::size_t VideoRingFrames(FrameRate rate, const FrameLayout& layout);
constexpr std::size_t kMaxVideoRingBytes = std::size_t{1} << 30;
// The frames waiting for ffmpeg, in the capture's ring and in ffmpeg's own queue, take at most
// this many bytes each, but never fewer than kMinRingFrames frames.
constexpr std::size_t kVideoRingBytes = std::size_t{256} << 20;
constexpr std::size_t kMinRingFrames = 3;

// The sound frame (44,100 Hz) at which video frame slot begins, rounded to the nearest.
std::uint64_t SoundFrameOfSlot(std::uint64_t slot, FrameRate rate);

// How the video is made: what the options ask for.
struct VideoSettings {
    std::string ffmpeg;  // the program's file name
    const VideoContainer* container = nullptr;
    FrameRate rate{60, 1};
    FrameLayout layout;
    std::int32_t crf = -1;        // -1: the encoder's default
    std::uint64_t firstSlot = 0;  // the clip's first video frame (--from)
    std::uint64_t endSlot = 0;    // the clip's end (--to), 0: none
};

// The installed ffmpeg run on a one-frame video with the settings' container and codecs, so that
// a missing encoder or muxer is reported before anything is rendered. Started before the music
// is loaded and finished after, so that the two overlap.
struct VideoProbe {
    pid_t pid = -1;
    int log = -1;  // ffmpeg's standard error
#ifdef _WIN32
    ChildRun run;  // on Windows
#endif
};
bool StartVideoProbe(const VideoSettings& settings, VideoProbe* probe, std::string* error);
// Waits for the probe; false with ffmpeg's reason when it could not write the video.
bool FinishVideoProbe(const VideoSettings& settings, VideoProbe* probe, std::string* error);
void AbandonVideoProbe(VideoProbe* probe);  // stops it, if it runs

// One video being made: ffmpeg reads the frames from one pipe and the sound from another, and
// writes the output, which is committed when it has finished. On Windows ffmpeg runs twice: the
// first run encodes the frames from its standard input into a staged video while the sound is
// written into a staged raw file, and the second puts the two together into the output, the
// video copied and the sound encoded; the staged files are hidden temporaries beside the output.
struct VideoOutput {
    VideoSettings settings;
    OutputTarget output;  // the file (or stream) ffmpeg writes
    pid_t encoder = -1;
    int framePipe = -1;  // ffmpeg's input 0: raw rgb24 frames, non-blocking
    int soundPipe = -1;  // ffmpeg's input 1: raw 16-bit stereo at 44,100 Hz, the same
    int logPipe = -1;    // ffmpeg's standard error, non-blocking
    std::string log;     // the last of what it wrote there
    // Frames wait here while ffmpeg takes its sound, so that the show renders on: a ring of a
    // few frames, bounded in bytes, and the sound not yet taken.
    std::vector<std::uint8_t> ring;
    std::size_t ringFrames = 0;
    std::size_t ringHead = 0;     // the oldest frame waiting
    std::size_t ringCount = 0;    // frames waiting
    std::size_t headWritten = 0;  // bytes of the oldest frame already written
    std::vector<std::uint8_t> soundWaiting;
    std::size_t soundWritten = 0;     // bytes of soundWaiting already written
    std::vector<std::uint8_t> shown;  // the frame the video shows now, rgb24 at the layout's size
    std::uint64_t slots = 0;          // the next video frame to write
    bool haveFrame = false;           // shown holds a rendered frame not yet written
    std::uint64_t shownSlot = 0;      // the slot of that frame
    std::uint64_t soundFrames = 0;    // sound frames written so far, from the clip's start
#ifdef _WIN32
    ChildRun run;             // the ffmpeg run going on; framePipe is its run.input
    std::string stagedVideo;  // the first run's video
    std::string stagedSound;  // the raw sound, written through soundPipe
#endif
};

// Opens the output and starts the encoder. On failure returns false with a message; nothing is
// left behind.
bool StartVideo(const VideoSettings& settings, const std::string& path, VideoOutput* video,
                std::string* error);

// Called for every rendered frame, in order: writes the video frames before it (the shown one
// repeated, black before the first) and keeps it until a later frame or Finish comes.
bool AddVideoFrame(VideoOutput* video, const VirtualFrame& frame, std::string* error);

// Writes the sound up to frame count (from program start, at 44,100 Hz), taking frame i from
// sample(i). Called as the run goes with the frames that are certain by then, and by Finish.
template <typename Sample>
bool AddVideoSound(VideoOutput* video, std::uint64_t count, Sample sample, std::string* error);

// Writes the last frame (the clip's end when the run was stopped there), the rest of the sound
// to the video's length and ends the encoder; the finished video stays under its hidden name
// until CommitVideo. On failure the output is removed.
template <typename Sample>
bool FinishVideo(VideoOutput* video, bool stoppedAtClipEnd, Sample sample, std::string* error);

// Puts a finished video in place under its own name.
bool CommitVideo(VideoOutput* video, std::string* error);

// Stops the encoder, if it runs, and removes the output (a finished one not yet committed too).
void AbandonVideo(VideoOutput* video);

// The pieces the templates are made of.
bool WriteVideoSound(VideoOutput* video, const std::int16_t* stereo, std::size_t frames,
                     std::string* error);
bool EndVideoFrames(VideoOutput* video, bool stoppedAtClipEnd, std::string* error);
bool EndVideo(VideoOutput* video, std::string* error);

// What both platforms' encoders are made of (video_format.cpp): the input and encoding arguments
// shared by the probe and the real run, up to the output; the size and rate as ffmpeg takes them;
// a frame's bytes in rgb24; the last line ffmpeg wrote on its standard error.
std::vector<std::string> EncodeArgs(const VideoSettings& settings,
                                    const std::vector<std::string>& inputs);
std::string SizeArg(const VideoSettings& settings);
std::string RateArg(const VideoSettings& settings);
std::size_t FrameBytes(const VideoSettings& settings);
std::string FfmpegReason(const std::string& log);
// The probe's whole command line: a second of black and silence, one small frame of it encoded,
// written to nullDevice (whether the encoders and the muxer exist does not depend on the size);
// and what a failed probe says, with why it failed.
std::vector<std::string> ProbeArgs(const VideoSettings& settings, const char* nullDevice);
std::string ProbeError(const VideoSettings& settings, const std::string& why);
// And the platform's own (video_output.cpp, video_output_windows.cpp): writes the shown frame into
// the slots up to (not including) until.
bool FillSlots(VideoOutput* video, std::uint64_t until, std::string* error);

template <typename Sample>
bool AddVideoSound(VideoOutput* video, std::uint64_t count, Sample sample, std::string* error) {
    const std::uint64_t first = SoundFrameOfSlot(video->settings.firstSlot, video->settings.rate);
    constexpr std::size_t kChunk = 4096;
    std::int16_t chunk[kChunk * 2];
    while (first + video->soundFrames < count) {
        const std::size_t frames = static_cast<std::size_t>(
            std::min<std::uint64_t>(kChunk, count - first - video->soundFrames));
        for (std::size_t i = 0; i < frames; ++i) {
            sample(first + video->soundFrames + i, chunk + 2 * i);
        }
        if (!WriteVideoSound(video, chunk, frames, error)) {
            return false;
        }
    }
    return true;
}

template <typename Sample>
bool FinishVideo(VideoOutput* video, bool stoppedAtClipEnd, Sample sample, std::string* error) {
    if (!EndVideoFrames(video, stoppedAtClipEnd, error) ||
        !AddVideoSound(video, SoundFrameOfSlot(video->slots, video->settings.rate), sample,
                       error) ||
        !EndVideo(video, error)) {
        AbandonVideo(video);
        return false;
    }
    return true;
}
