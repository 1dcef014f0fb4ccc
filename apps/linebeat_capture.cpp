// linebeat-capture: runs the unchanged show on the virtual platform with its music rendered
// offline, and writes its frames as hash lines, PNG files or a video, its sound as WAV and the
// notes it was given as an events script; its manual is its --help.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture_options.h"
#include "capture/frame_output.h"
#include "capture/sound_output.h"
#include "capture/video_output.h"
#include "platform/backends/virtual/virtual_platform.h"

constexpr int kStatusDone = 0;
constexpr int kStatusBadInput = 2;
constexpr int kStatusWriteFailed = 3;

// Files this run made, removed again when the run fails so that nothing partial is left.
static std::vector<std::string> g_writtenFiles;
static std::string g_madeDir;
static OutputFile g_wavOutput;
static OutputFile g_eventsOutput;
static VideoOutput g_video;

static void RemoveOutputs() {
    for (const std::string& path : g_writtenFiles) {
        std::remove(path.c_str());
    }
    g_writtenFiles.clear();
    if (!g_madeDir.empty()) {
        rmdir(g_madeDir.c_str());
    }
    DiscardOutput(&g_wavOutput);
    DiscardOutput(&g_eventsOutput);
    AbandonVideo(&g_video);
}

static int Fail(int status, const std::string& message) {
    RemoveOutputs();
    std::fprintf(stderr, "linebeat-capture: %s\n", message.c_str());
    if (status == kStatusBadInput) {
        std::fprintf(stderr, "Try 'linebeat-capture --help'.\n");
    }
    return status;
}

// The PNG directory: made when it is missing, else it must be a directory.
static bool PreparePngDir(const std::string& dir, std::string* error) {
    struct stat info;
    if (stat(dir.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            *error = "--png: '" + dir + "' is not a directory";
            return false;
        }
        return true;
    }
    if (mkdir(dir.c_str(), 0777) != 0) {
        *error = "--png: cannot make '" + dir + "': " + std::strerror(errno);
        return false;
    }
    g_madeDir = dir;
    return true;
}

struct WriteFailure {
    std::string message;
};

// The progress bar of a video on standard error: the share of the show's virtual time rendered,
// when its end is known (the music's end after the intro, or the --frames limit), else the
// seconds rendered.
struct Progress {
    const MusicSource* music;
    std::uint32_t frameLimit;  // --frames, 0 when not given
    double shownFraction = -1;
    std::uint32_t framesSinceShown = 0;
};

static void ShowProgress(Progress* progress, std::uint32_t frame, DWORD time, bool last) {
    const VirtualRecord& record = VirtualRecordOfRun();
    const MusicSource& music = *progress->music;
    // Before the music starts its start is not known yet; the intro takes about five seconds.
    constexpr double kIntroMs = 5020;
    double totalMs = -1;
    if (music.hasEnd && music.positionRate != 0) {
        const double musicMs = static_cast<double>(music.endPosition) * 1000 / music.positionRate;
        totalMs = (record.musicStarted ? record.musicStartTime : kIntroMs) + musicMs;
    }
    double fraction = totalMs > 0 ? std::min(0.999, time / totalMs) : -1;
    if (progress->frameLimit != 0) {
        fraction = std::max(fraction, static_cast<double>(frame) / progress->frameLimit);
    }
    if (last) {
        fraction = 1.0;
    }
    if (!last && ++progress->framesSinceShown < 30 && fraction - progress->shownFraction < 0.01) {
        return;
    }
    progress->framesSinceShown = 0;
    progress->shownFraction = fraction;
    constexpr int kWidth = 30;
    if (fraction >= 0) {
        const int filled = static_cast<int>(fraction * kWidth);
        std::fprintf(stderr, "\rlinebeat-capture: [%s%s] %3d%%  %.1f s",
                     std::string(filled, '#').c_str(), std::string(kWidth - filled, '.').c_str(),
                     static_cast<int>(fraction * 100), time / 1000.0);
        if (totalMs > 0) {
            std::fprintf(stderr, " of %.1f s", totalMs / 1000.0);
        }
    } else {
        std::fprintf(stderr, "\rlinebeat-capture: %.1f s rendered", time / 1000.0);
    }
    if (last) {
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
}

int main(int argc, char** argv) {
    // A stopped ffmpeg shows as a failed write, not as the end of this process.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    CaptureOptions options;
    std::string error;
    if (!ParseCaptureOptions(args, &options, &error)) {
        return Fail(kStatusBadInput, error);
    }
    if (options.help) {
        std::fputs(CaptureUsage(), stdout);
        return kStatusDone;
    }

    const bool wantSound = !options.wavPath.empty() || !options.videoPath.empty();
    MusicSource music;
    if (!options.eventsPath.empty()) {
        if (!LoadEventsScript(options.eventsPath, &music, &error)) {
            return Fail(kStatusBadInput, "--events: " + error);
        }
    } else if (!LoadMusicFile(CaptureMusicPath(options), wantSound, &music, &error)) {
        return Fail(kStatusBadInput, "--music: " + error);
    }

    // Every output is made before the run, so that one that cannot be written fails at once.
    std::string ffmpeg;
    if (!options.videoPath.empty()) {
        ffmpeg = FindProgram("ffmpeg");
        if (ffmpeg.empty()) {
            return Fail(kStatusBadInput,
                        "--video: the ffmpeg program is not on PATH (it comes with the Debian "
                        "package ffmpeg)");
        }
    }
    if (!options.pngDir.empty() && !PreparePngDir(options.pngDir, &error)) {
        return Fail(kStatusBadInput, error);
    }
    if (!options.wavPath.empty() &&
        !ReserveOutput(options.wavPath, "part", &g_wavOutput, &error, ".wav")) {
        return Fail(kStatusBadInput, "--wav: " + error);
    }
    if (!options.eventsOutPath.empty() &&
        !ReserveOutput(options.eventsOutPath, "part", &g_eventsOutput, &error)) {
        return Fail(kStatusBadInput, "--events-out: " + error);
    }
    if (!options.videoPath.empty() &&
        !StartVideo(ffmpeg, options.videoPath, VideoFrameRate(options), &g_video, &error)) {
        return Fail(kStatusBadInput, error);
    }

    // Hash lines are kept until the run is over, so that a failed run prints none.
    std::string hashes;
    DWORD lastFrameTime = 0;
    Progress progress{&music, options.frames};
    VirtualConfig config = CaptureConfig(options);
    config.music = &music;
    config.onFrame = [&](const VirtualFrame& frame) {
        lastFrameTime = frame.time;
        if (options.hash) {
            hashes += HashLine(frame.number, frame.time, CanvasCrc());
        }
        if (!options.pngDir.empty()) {
            const std::string path = FramePngPath(options.pngDir, frame.number);
            std::string writeError;
            g_writtenFiles.push_back(path);
            if (!WriteFramePng(path, frame, &writeError)) {
                throw WriteFailure{writeError};
            }
        }
        if (!options.videoPath.empty()) {
            std::string writeError;
            if (!AddVideoFrame(&g_video, frame, &writeError)) {
                throw WriteFailure{"--video: " + writeError};
            }
            ShowProgress(&progress, frame.number, frame.time, false);
        }
    };

    VirtualRunResult result;
    try {
        result = RunVirtualShow(config);
    } catch (const WriteFailure& failure) {
        return Fail(kStatusWriteFailed, failure.message);
    } catch (const VirtualRunError& runError) {
        return Fail(kStatusBadInput, runError.what());
    }

    const VirtualRecord& record = VirtualRecordOfRun();
    if (!options.videoPath.empty()) {
        ShowProgress(&progress, 0, lastFrameTime, true);
        // The sound track starts at program start: silence until the play call.
        std::vector<std::int16_t> track;
        if (record.musicStarted) {
            const std::vector<std::int16_t> played = PlayedSound(music, record, lastFrameTime);
            const std::size_t lead =
                static_cast<std::size_t>((std::uint64_t{record.musicStartTime} * 441 + 5) / 10);
            track.assign(lead * 2, 0);
            track.insert(track.end(), played.begin(), played.end());
        }
        if (!FinishVideo(&g_video, track, &error)) {
            return Fail(kStatusWriteFailed, error);
        }
    }
    if (!options.wavPath.empty() &&
        !WriteWav(g_wavOutput.temp, PlayedSound(music, record, lastFrameTime), &error)) {
        return Fail(kStatusWriteFailed, "--wav: " + error);
    }
    if (!options.eventsOutPath.empty()) {
        const std::string script = DeliveredEventsScript(record);
        std::FILE* file = std::fopen(g_eventsOutput.temp.c_str(), "wb");
        const bool written =
            file != nullptr && std::fwrite(script.data(), 1, script.size(), file) == script.size();
        const bool closed = file != nullptr && std::fclose(file) == 0;
        if (!written || !closed) {
            return Fail(kStatusWriteFailed,
                        "--events-out: " + g_eventsOutput.path + ": " + std::strerror(errno));
        }
    }
    // Every output is complete: each takes its own name.
    for (OutputFile* output : {&g_wavOutput, &g_eventsOutput, &g_video.output}) {
        if (!output->temp.empty() && !CommitOutput(output, &error)) {
            return Fail(kStatusWriteFailed, error);
        }
    }
    if (options.hash) {
        hashes += result.ended ? "exit " + std::to_string(result.exitCode) + "\n" : "exit none\n";
        if (std::fwrite(hashes.data(), 1, hashes.size(), stdout) != hashes.size() ||
            std::fflush(stdout) != 0) {
            return Fail(kStatusWriteFailed,
                        std::string("standard output: ") + std::strerror(errno));
        }
    }
    return kStatusDone;
}
