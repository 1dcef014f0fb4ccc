// The video through ffmpeg: one run encodes the raw frames from a pipe, a second muxes the
// encoded frames with the sound track. ffmpeg is started with an argument vector, never a shell.
#include "capture/video_output.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "capture/frame_output.h"
#include "platform/shared/player/module_player.h"

extern char** environ;

namespace {

constexpr std::size_t kFrameBytes = 640 * 480 * 3;

// Containers whose usual codecs want 4:2:0 chroma to play everywhere; the others get ffmpeg's
// own choice for rgb24 frames.
bool WantsYuv420(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* known : {".mp4", ".m4v", ".mov", ".mkv", ".webm", ".avi"}) {
        if (extension == known) {
            return true;
        }
    }
    return false;
}

// Starts ffmpeg with the arguments after its name; its standard input is inputFd (closed in the
// parent by the caller) or /dev/null when inputFd is -1.
bool SpawnFfmpeg(const std::string& ffmpeg, const std::vector<std::string>& args, int inputFd,
                 int parentEnd, pid_t* pid, std::string* error) {
    std::vector<char*> argv;
    std::vector<std::string> all = {ffmpeg};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
        posix_spawn_file_actions_addclose(&actions, inputFd);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (parentEnd >= 0) {
        posix_spawn_file_actions_addclose(&actions, parentEnd);
    }
    const int result = posix_spawn(pid, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        *error = "cannot start " + ffmpeg + ": " + std::strerror(result);
        return false;
    }
    return true;
}

// Waits for ffmpeg; false with a message unless it exited with 0.
bool WaitForFfmpeg(pid_t pid, const std::string& what, std::string* error) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            *error = what + ": " + std::strerror(errno);
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return true;
    }
    *error = what + ": ffmpeg failed (" +
             (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                : "signal " + std::to_string(WTERMSIG(status))) +
             ")";
    return false;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, std::string* error) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error = std::string("ffmpeg stopped taking frames: ") + std::strerror(errno);
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Writes the shown frame into the slots up to (not including) until.
bool FillSlots(VideoOutput* video, std::uint64_t until, std::string* error) {
    while (video->slots < until) {
        if (!WriteAll(video->pipe, video->shown.data(), kFrameBytes, error)) {
            return false;
        }
        ++video->slots;
    }
    return true;
}

bool EndEncoder(VideoOutput* video, std::string* error) {
    if (video->pipe >= 0) {
        close(video->pipe);
        video->pipe = -1;
    }
    if (video->encoder < 0) {
        return true;
    }
    const pid_t encoder = video->encoder;
    video->encoder = -1;
    return WaitForFfmpeg(encoder, video->output.path, error);
}

}  // namespace

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t colon = dirs.find(':', start);
        if (colon == std::string::npos) {
            colon = dirs.size();
        }
        const std::string dir = dirs.substr(start, colon - start);
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = colon + 1;
    }
    return "";
}

std::uint64_t VideoSlotOf(DWORD time, FrameRate rate) {
    const std::uint64_t scale = rate.seconds * 1000;
    return (static_cast<std::uint64_t>(time) * rate.frames + scale - 1) / scale;
}

bool StartVideo(const std::string& ffmpeg, const std::string& path, FrameRate rate,
                VideoOutput* video, std::string* error) {
    video->ffmpeg = ffmpeg;
    video->rate = rate;
    video->shown.assign(kFrameBytes, 0);
    if (!ReserveOutput(path, "video", &video->video, error) ||
        !ReserveOutput(path, "sound", &video->sound, error, ".wav") ||
        !ReserveOutput(path, "part", &video->output, error)) {
        AbandonVideo(video);
        *error = "--video: " + *error;
        return false;
    }

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("--video: ") + std::strerror(errno);
        AbandonVideo(video);
        return false;
    }
    std::vector<std::string> args = {
        "-hide_banner",
        "-loglevel",
        "error",
        "-nostats",
        "-y",
        "-f",
        "rawvideo",
        "-pixel_format",
        "rgb24",
        "-video_size",
        "640x480",
        "-framerate",
        std::to_string(rate.frames) + "/" + std::to_string(rate.seconds),
        "-i",
        "pipe:0",
        "-an"};
    if (WantsYuv420(path)) {
        args.insert(args.end(), {"-pix_fmt", "yuv420p"});
    }
    args.push_back(video->video.temp);
    if (!SpawnFfmpeg(ffmpeg, args, fds[0], fds[1], &video->encoder, error)) {
        close(fds[0]);
        close(fds[1]);
        AbandonVideo(video);
        *error = "--video: " + *error;
        return false;
    }
    close(fds[0]);
    video->pipe = fds[1];
    return true;
}

bool AddVideoFrame(VideoOutput* video, const VirtualFrame& frame, std::string* error) {
    const std::uint64_t slot = VideoSlotOf(frame.time, video->rate);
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
    for (std::int32_t y = 0; y < 480; ++y) {
        SurfaceRowToRgb(frame.surface + static_cast<std::intptr_t>(y) * frame.pitch,
                        frame.pixelKind,
                        video->shown.data() + static_cast<std::size_t>(y) * 640 * 3);
    }
    video->haveFrame = true;
    video->shownSlot = slot;
    return true;
}

bool FinishVideo(VideoOutput* video, const std::vector<std::int16_t>& soundFromStart,
                 std::string* error) {
    bool done = !video->haveFrame || FillSlots(video, video->shownSlot + 1, error);
    video->haveFrame = false;
    std::string endError;
    if (!EndEncoder(video, &endError) && done) {
        *error = endError;
        done = false;
    }
    if (done && video->slots == 0) {
        *error = "--video: the show rendered no frame";
        done = false;
    }
    if (done) {
        // The sound track covers the video exactly: slots / rate seconds.
        const std::uint64_t frames =
            (video->slots * kModuleSampleRate * video->rate.seconds + video->rate.frames / 2) /
            video->rate.frames;
        std::vector<std::int16_t> track(static_cast<std::size_t>(frames) * 2, 0);
        const std::size_t kept = std::min(track.size(), soundFromStart.size());
        std::copy(soundFromStart.begin(),
                  soundFromStart.begin() + static_cast<std::ptrdiff_t>(kept), track.begin());
        done = WriteWav(video->sound.temp, track, error);
    }
    if (done) {
        const std::vector<std::string> args = {"-hide_banner",
                                               "-loglevel",
                                               "error",
                                               "-nostats",
                                               "-y",
                                               "-i",
                                               video->video.temp,
                                               "-i",
                                               video->sound.temp,
                                               "-map",
                                               "0:v:0",
                                               "-map",
                                               "1:a:0",
                                               "-c:v",
                                               "copy",
                                               video->output.temp};
        pid_t muxer = -1;
        done = SpawnFfmpeg(video->ffmpeg, args, -1, -1, &muxer, error) &&
               WaitForFfmpeg(muxer, video->output.path, error);
    }
    if (!done) {
        AbandonVideo(video);
        return false;
    }
    DiscardOutput(&video->video);
    DiscardOutput(&video->sound);
    return true;
}

void AbandonVideo(VideoOutput* video) {
    if (video->pipe >= 0 || video->encoder >= 0) {
        if (video->encoder >= 0) {
            kill(video->encoder, SIGTERM);
        }
        std::string ignored;
        EndEncoder(video, &ignored);
    }
    DiscardOutput(&video->video);
    DiscardOutput(&video->sound);
    DiscardOutput(&video->output);
}

double VideoSeconds(const VideoOutput& video) {
    return static_cast<double>(video.slots) * static_cast<double>(video.rate.seconds) /
           static_cast<double>(video.rate.frames);
}
