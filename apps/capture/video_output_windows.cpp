// The video on Windows, through the ffmpeg.exe found on PATH. ffmpeg runs twice: first it encodes
// the raw frames from its standard input (a pipe the run writes as it renders) into a staged
// video, while the run writes the raw sound into a staged file; then it puts the two together into
// the output, the video copied and the sound encoded. One input per run, so that no ffmpeg ever
// waits for one input while the capture waits on the other. The staged files and the output are
// hidden temporaries beside the output (swept by a later run when a killed one left them), and
// the output is put in place only when both runs have succeeded.
#include "capture/video_output.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Waits for the ffmpeg run; false with ffmpeg's own reason when it gave one, else why it failed.
bool FinishRun(ChildRun* run, std::string* error) {
    std::string waitError;
    const bool exited = WaitChild(run, &waitError);
    if (exited && run->log.empty()) {
        return true;
    }
    *error = !run->log.empty() && InterruptSignal() == 0 ? "ffmpeg: " + FfmpegReason(run->log)
             : waitError == "interrupted"                ? waitError
                                                         : "ffmpeg failed (" + waitError + ")";
    return false;
}

void CloseDescriptor(int* fd) {
    if (*fd >= 0) {
        _close(*fd);
        *fd = -1;
    }
}

void RemoveStaged(std::string* path) {
    if (!path->empty()) {
        _unlink(path->c_str());
        path->clear();
    }
}

// A new hidden file beside the output, open for writing; empty on failure.
std::string MakeStaged(const std::string& finalPath, int* fd) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = HiddenName(finalPath);
        *fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
        if (*fd >= 0) {
            return path;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return "";
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const int written = _write(
            fd, data, static_cast<unsigned>(std::min<std::size_t>(size, std::size_t{1} << 30)));
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The codec options of the container, as the encoding arguments give them: what follows the
// inputs up to the audio codec.
std::vector<std::string> VideoCodecArgs(const VideoSettings& settings) {
    std::vector<std::string> args = EncodeArgs(settings, {});
    const auto first = std::find(args.begin(), args.end(), "-c:v");
    const auto last = std::find(args.begin(), args.end(), "-c:a");
    return std::vector<std::string>(first, last);
}

}  // namespace

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(';', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        const std::string dir = dirs.substr(start, end - start);
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "\\" + name + ".exe";
        struct _stat info;
        if (_stat(candidate.c_str(), &info) == 0 && (info.st_mode & _S_IFREG) != 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

bool StartVideoProbe(const VideoSettings& settings, VideoProbe* probe, std::string* error) {
    return StartChild(settings.ffmpeg, ProbeArgs(settings, "NUL"), false, &probe->run, error);
}

bool FinishVideoProbe(const VideoSettings& settings, VideoProbe* probe, std::string* error) {
    std::string waitError;
    const bool ok = WaitChild(&probe->run, &waitError);
    if (!ok) {
        const std::string reason = InterruptSignal() != 0 ? "" : FfmpegReason(probe->run.log);
        *error = ProbeError(settings, reason.empty() ? waitError : reason);
    }
    return ok;
}

void AbandonVideoProbe(VideoProbe* probe) {
    StopChild(&probe->run);
}

bool StartVideo(const VideoSettings& settings, const std::string& path, VideoOutput* video,
                std::string* error) {
    video->settings = settings;
    video->shown.assign(FrameBytes(settings), 0);
    video->slots = settings.firstSlot;
    // ffmpeg writes the output by name: a file, never a device or a descriptor.
    if (!OpenOutput(path, false, &video->output, error)) {
        return false;
    }
    ReleaseOutput(&video->output);
    int staged = -1;
    video->stagedVideo = MakeStaged(video->output.finalPath, &staged);
    CloseDescriptor(&staged);
    video->stagedSound = MakeStaged(video->output.finalPath, &video->soundPipe);
    if (video->stagedVideo.empty() || video->stagedSound.empty()) {
        *error =
            "cannot write '" + path + "': no staged files beside it (" + std::strerror(errno) + ")";
        AbandonVideo(video);
        return false;
    }
    std::vector<std::string> args = {"-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-nostats",
                                     "-y",
                                     "-f",
                                     "rawvideo",
                                     "-pixel_format",
                                     "rgb24",
                                     "-video_size",
                                     SizeArg(settings),
                                     "-framerate",
                                     RateArg(settings),
                                     "-i",
                                     "pipe:0",
                                     "-map",
                                     "0:v:0"};
    const std::vector<std::string> codec = VideoCodecArgs(settings);
    args.insert(args.end(), codec.begin(), codec.end());
    args.insert(args.end(), {"-an", "-f", "matroska", "file:" + video->stagedVideo});
    if (!StartChild(settings.ffmpeg, args, true, &video->run, error)) {
        AbandonVideo(video);
        return false;
    }
    return true;
}

bool FillSlots(VideoOutput* video, std::uint64_t until, std::string* error) {
    while (video->slots < until) {
        if (InterruptSignal() != 0) {
            *error = "interrupted";
            return false;
        }
        // A write that ffmpeg does not take ends when it stops, or when an interrupt cancels it.
        if (!WriteAll(video->run.input, video->shown.data(), video->shown.size())) {
            if (FinishRun(&video->run, error)) {
                *error = "ffmpeg stopped taking the video";
            }
            return false;
        }
        ++video->slots;
    }
    return true;
}

bool WriteVideoSound(VideoOutput* video, const std::int16_t* stereo, std::size_t frames,
                     std::string* error) {
    if (!WriteAll(video->soundPipe, reinterpret_cast<const std::uint8_t*>(stereo), frames * 4)) {
        *error = "'" + video->output.name + "': the staged sound: " + std::strerror(errno);
        return false;
    }
    video->soundFrames += frames;
    return true;
}

bool EndVideo(VideoOutput* video, std::string* error) {
    // The end of the frames (WaitChild closes the pipe): ffmpeg finishes the staged video.
    if (!FinishRun(&video->run, error)) {
        return false;
    }
    CloseDescriptor(&video->soundPipe);
    std::vector<std::string> args = {"-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-nostats",
                                     "-y",
                                     "-i",
                                     "file:" + video->stagedVideo,
                                     "-f",
                                     "s16le",
                                     "-ar",
                                     "44100",
                                     "-ac",
                                     "2",
                                     "-i",
                                     "file:" + video->stagedSound,
                                     "-map",
                                     "0:v:0",
                                     "-map",
                                     "1:a:0",
                                     "-c:v",
                                     "copy",
                                     "-c:a",
                                     video->settings.container->audioCodec,
                                     "-f",
                                     video->settings.container->muxer,
                                     "file:" + video->output.hiddenPath};
    if (!StartChild(video->settings.ffmpeg, args, false, &video->run, error) ||
        !FinishRun(&video->run, error)) {
        return false;
    }
    RemoveStaged(&video->stagedVideo);
    RemoveStaged(&video->stagedSound);
    return true;
}

bool CommitVideo(VideoOutput* video, std::string* error) {
    return CommitOutput(&video->output, error);
}

void AbandonVideo(VideoOutput* video) {
    StopChild(&video->run);
    CloseDescriptor(&video->soundPipe);
    RemoveStaged(&video->stagedVideo);
    RemoveStaged(&video->stagedSound);
    DiscardOutput(&video->output);
}
