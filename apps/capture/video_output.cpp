// The video through ffmpeg: one run encodes the raw frames from one pipe and the raw sound from
// another and muxes them as it goes. ffmpeg is started with an argument vector, never a shell.
#include "capture/video_output.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "audio/player/module_player.h"

extern char** environ;

namespace {

// What is kept of ffmpeg's standard error: enough for its last lines.
constexpr std::size_t kFfmpegLogBytes = 4096;

// Starts ffmpeg with the arguments after its name. Each of fds (may be -1) becomes the child's
// descriptor of its index: 0 standard input (else /dev/null), 3 and 4 for extra pipes and the
// output. closeFds are the parent's ends, closed in the child.
bool SpawnFfmpeg(const std::string& ffmpeg, const std::vector<std::string>& args,
                 const std::vector<int>& fds, const std::vector<int>& closeFds, pid_t* pid,
                 std::string* error) {
    std::vector<char*> argv;
    std::vector<std::string> all = {ffmpeg};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    // The child's descriptors are copied from numbers above the ones they become, so that no
    // copy overwrites a source still to be copied.
    std::vector<int> sources(fds.size(), -1);
    for (std::size_t target = 0; target < fds.size(); ++target) {
        if (fds[target] >= 0) {
            sources[target] = fcntl(fds[target], F_DUPFD_CLOEXEC, 10);
            if (sources[target] < 0) {
                *error = std::string("cannot hand ffmpeg its descriptors: ") + std::strerror(errno);
                for (const int fd : sources) {
                    if (fd >= 0) {
                        close(fd);
                    }
                }
                return false;
            }
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : closeFds) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    if (sources.empty() || sources[0] < 0) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    for (std::size_t target = 0; target < sources.size(); ++target) {
        if (sources[target] >= 0) {
            // dup2 clears close-on-exec on the copy, which the child keeps.
            posix_spawn_file_actions_adddup2(&actions, sources[target], static_cast<int>(target));
        }
    }
    // Standard output is not the capture's: a stream named /dev/stdout is written through fd 4.
    if (sources.size() < 2 || sources[1] < 0) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    // ffmpeg gets the default SIGPIPE, which this process ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int result =
        posix_spawn(pid, ffmpeg.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    for (const int fd : sources) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (result != 0) {
        *error = "cannot start " + ffmpeg + ": " + std::strerror(result);
        return false;
    }
    return true;
}

// Waits until one of fds is ready; false when an interrupt signal came first. SIGINT and SIGTERM
// stay blocked from the check of the signal to the wait, which ppoll unblocks as it begins, so
// that a signal landing in between ends the wait instead of coming too late for it.
bool WaitReady(pollfd* fds, nfds_t count) {
    sigset_t previous;
    BlockInterrupts(&previous);
    if (InterruptSignal() == 0) {
        ppoll(fds, count, nullptr, &previous);
    }
    const bool interrupted = InterruptSignal() != 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return !interrupted;
}

// Waits for ffmpeg; false with a message unless it exited with 0. An interrupt signal stops it
// (SIGTERM), whenever it lands: the wait is on a descriptor of the process where the kernel has
// them, and waitpid then only collects its status.
bool WaitForFfmpeg(pid_t pid, std::string* error) {
    // glibc 2.36's <sys/pidfd.h> cannot be linked from C++: the system call itself.
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (process >= 0) {
        pollfd exited = {process, POLLIN, 0};
        while ((exited.revents & POLLIN) == 0) {
            if (!WaitReady(&exited, 1)) {
                kill(pid, SIGTERM);
                break;
            }
        }
        close(process);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            *error = std::string("ffmpeg: ") + std::strerror(errno);
            return false;
        }
        if (InterruptSignal() != 0) {
            kill(pid, SIGTERM);
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return true;
    }
    *error = "ffmpeg failed (" +
             (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                : "signal " + std::to_string(WTERMSIG(status))) +
             ")";
    return false;
}

// Writes what the pipe takes without waiting; false with a message on an error.
bool WriteSome(int fd, const std::uint8_t* data, std::size_t size, std::size_t* written,
               std::string* error) {
    while (*written < size) {
        const ssize_t result = write(fd, data + *written, size - *written);
        if (result < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return true;
            }
            if (errno == EINTR && InterruptSignal() == 0) {
                continue;
            }
            *error = std::string("ffmpeg stopped taking the video: ") +
                     (errno == EINTR ? "interrupted" : std::strerror(errno));
            return false;
        }
        *written += static_cast<std::size_t>(result);
    }
    return true;
}

// Takes what ffmpeg has written on its standard error since the last call. At -loglevel error it
// writes only when something failed, and may then stop reading one input while it waits on the
// other (a full disk: the muxer gives up, the encoders keep waiting), so anything it says ends
// the video with its reason.
// Reads what waits on ffmpeg's standard error into the end of the log, without waiting. Returns
// whether anything came; *ended is set once ffmpeg has closed it.
bool ReadFfmpegLog(VideoOutput* video, bool* ended) {
    char text[1024];
    bool said = false;
    for (;;) {
        const ssize_t got = read(video->logPipe, text, sizeof text);
        if (got > 0) {
            video->log.append(text, static_cast<std::size_t>(got));
            if (video->log.size() > kFfmpegLogBytes) {
                video->log.erase(0, video->log.size() - kFfmpegLogBytes);
            }
            said = true;
        } else if (got < 0 && errno == EINTR && InterruptSignal() == 0) {
            continue;
        } else {
            *ended = got == 0;
            return said;
        }
    }
}

bool CheckFfmpegLog(VideoOutput* video, std::string* error) {
    bool ended = false;
    if (video->logPipe >= 0 && ReadFfmpegLog(video, &ended)) {
        *error = "ffmpeg: " + FfmpegReason(video->log);
        return false;
    }
    return true;
}

// Reads ffmpeg's standard error until it closes it, as it ends: so that it never blocks on a full
// pipe while the capture waits for it to exit.
void DrainFfmpegLog(VideoOutput* video) {
    bool ended = false;
    bool stopped = false;  // an interrupt came, and ffmpeg was told to end
    while (video->logPipe >= 0 && !ended) {
        ReadFfmpegLog(video, &ended);
        pollfd fd = {video->logPipe, POLLIN, 0};
        if (ended) {
            break;
        }
        if (stopped) {
            poll(&fd, 1, -1);
        } else if (!WaitReady(&fd, 1)) {
            kill(video->encoder, SIGTERM);
            stopped = true;
        }
    }
}

void ClosePipe(int* fd) {
    if (*fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

// Hands ffmpeg what waits, as far as its pipes take it. With kRoom, waits until the ring has room
// for a frame. With kDrained, when nothing more will come, closes each input as soon as all of it
// is written, and waits until both are: ffmpeg sees the end of one input while the other may
// still hold data, so that it never waits for more of a stream that has ended (it can hold back
// the frames until its last sound packet is whole, or the sound until the encoder's delay is
// filled).
enum class PumpUntil { kNoWait, kRoom, kDrained };

bool Pump(VideoOutput* video, PumpUntil until, std::string* error) {
    const std::size_t frameBytes = video->shown.size();
    for (;;) {
        if (!CheckFfmpegLog(video, error) ||
            !WriteSome(video->soundPipe, video->soundWaiting.data(), video->soundWaiting.size(),
                       &video->soundWritten, error)) {
            return false;
        }
        if (video->soundWritten == video->soundWaiting.size()) {
            video->soundWaiting.clear();
            video->soundWritten = 0;
        }
        while (video->ringCount > 0) {
            const std::uint8_t* head = video->ring.data() + video->ringHead * frameBytes;
            if (!WriteSome(video->framePipe, head, frameBytes, &video->headWritten, error)) {
                return false;
            }
            if (video->headWritten < frameBytes) {
                break;
            }
            video->headWritten = 0;
            video->ringHead = (video->ringHead + 1) % video->ringFrames;
            video->ringCount -= 1;
        }
        const bool soundWaits = !video->soundWaiting.empty();
        if (until == PumpUntil::kDrained) {
            if (!soundWaits) {
                ClosePipe(&video->soundPipe);
            }
            if (video->ringCount == 0) {
                ClosePipe(&video->framePipe);
            }
        }
        const bool done =
            until == PumpUntil::kNoWait ||
            (until == PumpUntil::kRoom && video->ringCount < video->ringFrames) ||
            (until == PumpUntil::kDrained && video->framePipe < 0 && video->soundPipe < 0);
        if (done) {
            return true;
        }
        pollfd fds[3] = {
            {video->framePipe, static_cast<short>(video->ringCount > 0 ? POLLOUT : 0), 0},
            {video->soundPipe, static_cast<short>(soundWaits ? POLLOUT : 0), 0},
            {video->logPipe, POLLIN, 0}};
        if (!WaitReady(fds, 3)) {
            *error = "interrupted";
            return false;
        }
    }
}

void ClosePipes(VideoOutput* video) {
    ClosePipe(&video->framePipe);
    ClosePipe(&video->soundPipe);
    ClosePipe(&video->logPipe);
}

}  // namespace

// Writes the shown frame into the slots up to (not including) until.
bool FillSlots(VideoOutput* video, std::uint64_t until, std::string* error) {
    while (video->slots < until) {
        if (InterruptSignal() != 0) {
            *error = "interrupted";
            return false;
        }
        if (!Pump(video, PumpUntil::kRoom, error)) {
            return false;
        }
        const std::size_t tail = (video->ringHead + video->ringCount) % video->ringFrames;
        std::memcpy(video->ring.data() + tail * video->shown.size(), video->shown.data(),
                    video->shown.size());
        video->ringCount += 1;
        ++video->slots;
    }
    return Pump(video, PumpUntil::kNoWait, error);
}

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

bool StartVideoProbe(const VideoSettings& settings, VideoProbe* probe, std::string* error) {
    const std::vector<std::string> args = ProbeArgs(settings, "/dev/null");
    // ffmpeg's reason comes on its standard error, kept in an unnamed memory file.
    probe->log = memfd_create("ffmpeg-probe", MFD_CLOEXEC);
    if (probe->log < 0) {
        *error = std::string("cannot keep ffmpeg's messages: ") + std::strerror(errno);
        return false;
    }
    const std::vector<int> fds = {-1, -1, probe->log};
    if (!SpawnFfmpeg(settings.ffmpeg, args, fds, {}, &probe->pid, error)) {
        AbandonVideoProbe(probe);
        return false;
    }
    return true;
}

bool FinishVideoProbe(const VideoSettings& settings, VideoProbe* probe, std::string* error) {
    std::string waitError;
    const bool ok = WaitForFfmpeg(probe->pid, &waitError);
    probe->pid = -1;
    std::string reason;
    if (!ok && probe->log >= 0) {
        char text[512];
        const ssize_t got = pread(probe->log, text, sizeof text - 1, 0);
        if (got > 0) {
            reason = FfmpegReason(std::string(text, static_cast<std::size_t>(got)));
        }
    }
    AbandonVideoProbe(probe);
    if (!ok) {
        *error = ProbeError(settings, reason.empty() ? waitError : reason);
    }
    return ok;
}

void AbandonVideoProbe(VideoProbe* probe) {
    if (probe->pid >= 0) {
        kill(probe->pid, SIGTERM);
        std::string ignored;
        WaitForFfmpeg(probe->pid, &ignored);
        probe->pid = -1;
    }
    if (probe->log >= 0) {
        close(probe->log);
        probe->log = -1;
    }
}

bool StartVideo(const VideoSettings& settings, const std::string& path, VideoOutput* video,
                std::string* error) {
    video->settings = settings;
    video->shown.assign(FrameBytes(settings), 0);
    video->slots = settings.firstSlot;
    if (!OpenOutput(path, settings.container->streamable, &video->output, error)) {
        return false;
    }
    int frames[2];
    int sound[2];
    int log[2];
    if (pipe2(frames, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        AbandonVideo(video);
        return false;
    }
    if (pipe2(sound, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        close(frames[0]);
        close(frames[1]);
        AbandonVideo(video);
        return false;
    }
    if (pipe2(log, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        for (const int fd : {frames[0], frames[1], sound[0], sound[1]}) {
            close(fd);
        }
        AbandonVideo(video);
        return false;
    }
    // Room for a whole frame or more in the pipe lets the show render the next frame while
    // ffmpeg encodes this one.
    fcntl(frames[1], F_SETPIPE_SZ, 1 << 20);
    fcntl(sound[1], F_SETPIPE_SZ, 1 << 20);
    fcntl(frames[1], F_SETFL, O_NONBLOCK);
    fcntl(sound[1], F_SETFL, O_NONBLOCK);
    fcntl(log[0], F_SETFL, O_NONBLOCK);  // ffmpeg's end blocks, so that none of its words is lost
    const std::size_t frameBytes = video->shown.size();
    video->ringFrames = VideoRingFrames(settings.rate, settings.layout);
    video->ring.assign(video->ringFrames * frameBytes, 0);
    video->framePipe = frames[1];
    video->soundPipe = sound[1];
    video->logPipe = log[0];

    // Both inputs are raw with their formats given: ffmpeg need look no further into them than
    // their first packets before it starts. The frames wait in the ring while it reads the sound
    // (see VideoRingFrames). Its queue of frames read ahead is bounded in bytes as the ring is.
    std::vector<std::string> inputs;
    const auto addRawInput = [&inputs](std::initializer_list<std::string> format,
                                       std::size_t queuePackets, const char* pipe) {
        inputs.insert(inputs.end(), {"-probesize", "32", "-analyzeduration", "0",
                                     "-thread_queue_size", std::to_string(queuePackets)});
        inputs.insert(inputs.end(), format);
        inputs.insert(inputs.end(), {"-i", pipe});
    };
    addRawInput({"-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", SizeArg(settings),
                 "-framerate", RateArg(settings)},
                std::clamp<std::size_t>(kVideoRingBytes / frameBytes, kMinRingFrames, 64),
                "pipe:0");
    addRawInput({"-f", "s16le", "-ar", "44100", "-ac", "2"}, 64, "pipe:3");
    std::vector<std::string> args = EncodeArgs(settings, inputs);
    // The output is the capture's open file (fd 4 in ffmpeg), reopened by name when the muxer
    // seeks, or the stream itself.
    if (video->output.stream) {
        args.push_back("pipe:4");
    } else if (video->output.anonymous) {
        args.push_back("file:/proc/self/fd/4");
    } else {
        args.push_back("file:" + video->output.hiddenPath);
    }
    const std::vector<int> fds = {frames[0], -1, log[1], sound[0], video->output.fd};
    const bool started = SpawnFfmpeg(settings.ffmpeg, args, fds, {frames[1], sound[1], log[0]},
                                     &video->encoder, error);
    close(frames[0]);
    close(sound[0]);
    close(log[1]);
    if (!started) {
        AbandonVideo(video);
        return false;
    }
    return true;
}

bool WriteVideoSound(VideoOutput* video, const std::int16_t* stereo, std::size_t frames,
                     std::string* error) {
    const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(stereo);
    video->soundWaiting.insert(video->soundWaiting.end(), bytes, bytes + frames * 4);
    video->soundFrames += frames;
    return Pump(video, PumpUntil::kNoWait, error);
}

bool EndVideo(VideoOutput* video, std::string* error) {
    if (!Pump(video, PumpUntil::kDrained, error)) {
        return false;
    }
    // ffmpeg's own reason, when it gave one (nothing came before, or the run would have ended),
    // says more than its exit status.
    DrainFfmpegLog(video);
    const pid_t encoder = video->encoder;
    video->encoder = -1;
    const bool exited = WaitForFfmpeg(encoder, error);
    if (!video->log.empty()) {
        *error = "ffmpeg: " + FfmpegReason(video->log);
        return false;
    }
    if (!exited) {
        return false;
    }
    ClosePipes(video);
    return true;
}

bool CommitVideo(VideoOutput* video, std::string* error) {
    return CommitOutput(&video->output, error);
}

void AbandonVideo(VideoOutput* video) {
    ClosePipes(video);
    if (video->encoder >= 0) {
        kill(video->encoder, SIGTERM);
        std::string ignored;
        WaitForFfmpeg(video->encoder, &ignored);
        video->encoder = -1;
    }
    DiscardOutput(&video->output);
}
