// linebeat-capture: runs the unchanged show on the virtual platform with its music rendered
// offline, and writes its frames as hash lines, PNG files or a video, its sound as WAV and the
// notes it was given as an events script; its manual is its --help.
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "audio/analysis/reaction_setup.h"
#include "audio/source/music_source.h"
#include "capture/capture_options.h"
#include "capture/frame_folder.h"
#include "capture/frame_output.h"
#include "capture/frame_workers.h"
#include "capture/progress.h"
#include "capture/sound_output.h"
#include "capture/video_output.h"
#include "linebeat_version.h"
#include "output/output_target.h"
#include "platform/backends/virtual/virtual_platform.h"

namespace {

constexpr int kStatusDone = 0;
constexpr int kStatusBadInput = 2;
constexpr int kStatusWriteFailed = 3;

// Everything one run makes, so that a failed or interrupted run can take all of it back.
struct Capture {
    Capture() = default;
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    ~Capture() {
        CloseMusicSound(videoSound);
        CloseMusicSound(wavSound);
    }

    CaptureOptions options;
    MusicSource music;
    // The music's sound read again in order for each output that needs it (none for an events
    // script), so that it is never held whole; closed with the run.
    MusicSound* videoSound = nullptr;
    MusicSound* wavSound = nullptr;
    FrameLayout layout;
    FrameFolder pngs;
    OutputTarget wav;
    OutputTarget eventsOut;
    bool wantVideo = false;
    VideoSettings videoSettings;
    VideoProbe videoProbe;
    VideoOutput video;
    std::string hashes;      // kept until the run is over, so that a failed run prints none
    std::string mapListing;  // the module's instruments and their effects, with --show-map
    DWORD lastFrameTime = 0;
    bool stoppedAtClipEnd = false;
    bool outputOnStderr = false;  // an output goes into standard error's file: no progress there
    std::string frameError;       // why a frame could not be written
    int frameStatus = kStatusDone;
    Progress progress;
};

// Removes what the run made: temporaries, and the hidden folder of PNG files with them.
void RemoveOutputs(Capture* capture) {
    StopFrameWorkers();
    DiscardFrameFolder(&capture->pngs);
    AbandonVideoProbe(&capture->videoProbe);
    DiscardOutput(&capture->wav);
    DiscardOutput(&capture->eventsOut);
    if (capture->wantVideo) {
        AbandonVideo(&capture->video);
    }
}

// Ends a run that cannot go on: outputs removed, the message on a line of its own. An interrupt
// signal wins over whatever failed because of it.
int Fail(Capture* capture, int status, const std::string& message) {
    EndProgressLine(&capture->progress);
    RemoveOutputs(capture);
    if (const int signal = InterruptSignal(); signal != 0) {
        std::fprintf(stderr, "linebeat-capture: interrupted; nothing was written\n");
        return 128 + signal;
    }
    // Messages name paths and quote input lines and ffmpeg's words: shown with control
    // characters escaped, so that none of them reaches the terminal as an escape sequence.
    std::fprintf(stderr, "linebeat-capture: %s\n", PrintableText(message).c_str());
    if (status == kStatusBadInput) {
        std::fprintf(stderr, "Try 'linebeat-capture --help'.\n");
    }
    return status;
}

int LoadMusic(Capture* capture) {
    const CaptureOptions& options = capture->options;
    std::string error;
    if (!options.eventsPath.empty()) {
        if (!LoadEventsScript(options.eventsPath, &capture->music, &error)) {
            return Fail(capture, kStatusBadInput, "--events: " + error);
        }
        return kStatusDone;
    }
    std::string notice;
    SetUpReaction(
        CaptureMusicPath(options),
        {options.react || options.reactLive, options.reactLive, options.map, options.showMap},
        &capture->mapListing, &notice);
    if (options.showMap) {
        std::fputs(capture->mapListing.c_str(), stderr);
    }
    if (!notice.empty()) {
        std::fprintf(stderr, "linebeat-capture: %s\n", PrintableText(notice).c_str());
    }
    // A clip needs the music only up to its end (music time never runs ahead of virtual time);
    // the rest would be decoded or rendered for nothing.
    std::int64_t maxFrames = INT64_MAX;
    if (options.toMs != 0) {
        maxFrames = static_cast<std::int64_t>(SoundFrameOfMs(options.toMs)) + kModuleSampleRate;
    }
    const std::string path = CaptureMusicPath(options);
    if (!LoadMusicFile(path, false, &capture->music, &error, maxFrames)) {
        return Fail(capture, kStatusBadInput, "--music: " + error);
    }
    for (auto [wanted, sound] : {std::pair{!options.videoPath.empty(), &capture->videoSound},
                                 std::pair{!options.wavPath.empty(), &capture->wavSound}}) {
        if (wanted) {
            *sound = OpenMusicSound(path, capture->music.isStream, maxFrames, &error);
            if (*sound == nullptr) {
                return Fail(capture, kStatusBadInput, "--music: " + error);
            }
        }
    }
    return kStatusDone;
}

// A WAV that would be longer than the format holds is refused before the run, when the music's
// end or the clip's bounds it; otherwise writing it fails at the end.
int CheckWavLength(Capture* capture) {
    const CaptureOptions& options = capture->options;
    if (options.wavPath.empty()) {
        return kStatusDone;
    }
    std::uint64_t longest = UINT64_MAX;
    if (capture->music.hasEnd) {
        longest = capture->music.endPosition * kModuleSampleRate / capture->music.positionRate;
    }
    if (options.toMs != 0) {
        longest = std::min<std::uint64_t>(longest, SoundFrameOfMs(options.toMs - options.fromMs));
    }
    if (longest != UINT64_MAX && longest > kMaxWavFrames) {
        return Fail(capture, kStatusBadInput,
                    "--wav: the sound would last up to " +
                        std::to_string(longest / kModuleSampleRate) +
                        " s, longer than a WAV file holds (" +
                        std::to_string(kMaxWavFrames / kModuleSampleRate) +
                        " s); shorten the clip with --to or --duration");
    }
    return kStatusDone;
}

// No output may be the file an input is read from or another output's file: it would destroy the
// input, or two outputs would write over each other. Told by device and inode after links (and
// by folder and name for a file not made yet), before anything is opened. An output that goes
// into standard error's file keeps the progress lines out of it.
int RefuseSharedFiles(Capture* capture) {
    const CaptureOptions& options = capture->options;
    struct NamedFile {
        const char* option;
        std::string name;
        bool output;
        FileIdentity identity;
    };
    std::vector<NamedFile> files;
    if (!options.eventsPath.empty()) {
        files.push_back({"--events", options.eventsPath, false, {}});
    } else {
        files.push_back({"--music", CaptureMusicPath(options), false, {}});
    }
    for (const auto& [option, path] :
         {std::pair{"--wav", &options.wavPath}, std::pair{"--events-out", &options.eventsOutPath},
          std::pair{"--video", &options.videoPath}}) {
        if (!path->empty()) {
            files.push_back({option, *path, true, {}});
        }
    }
    for (NamedFile& file : files) {
        file.identity = IdentifyFile(file.name, file.output);
    }
    const FileIdentity standardError = IdentifyDescriptor(2);
    for (const NamedFile& file : files) {
        capture->outputOnStderr |= file.output && SameFile(file.identity, standardError);
    }
    if (options.hash) {
        files.push_back({"--hash", "standard output", true, IdentifyDescriptor(1)});
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t j = i + 1; j < files.size(); ++j) {
            if ((files[i].output || files[j].output) &&
                SameFile(files[i].identity, files[j].identity)) {
                const NamedFile& written = files[j].output ? files[j] : files[i];
                const NamedFile& other = files[j].output ? files[i] : files[j];
                return Fail(capture, kStatusBadInput,
                            std::string(written.option) + ": '" + written.name + "' is the file " +
                                other.option + (other.output ? " writes" : " reads") +
                                (other.name == written.name ? "" : " ('" + other.name + "')"));
            }
        }
    }
    return kStatusDone;
}

// The video's settings, and the check of its format against the installed ffmpeg started.
int CheckVideo(Capture* capture) {
    const CaptureOptions& options = capture->options;
    if (options.videoPath.empty()) {
        return kStatusDone;
    }
    std::string error;
    VideoSettings& video = capture->videoSettings;
    video.ffmpeg = FindProgram("ffmpeg");
    if (video.ffmpeg.empty()) {
#ifdef _WIN32
        return Fail(capture, kStatusBadInput, "--video: no ffmpeg.exe is on PATH");
#else
        return Fail(capture, kStatusBadInput,
                    "--video: the ffmpeg program is not on PATH (it comes with the Debian "
                    "package ffmpeg)");
#endif
    }
    video.container = FindVideoContainer(VideoFormatName(options), options.lossless, &error);
    video.rate = VideoFrameRate(options);
    video.layout = LayoutFrame(options.width, options.height);
    video.crf = options.crf;
    video.firstSlot = VideoSlotOf(options.fromMs, video.rate);
    video.endSlot = options.toMs != 0 ? VideoSlotOf(options.toMs, video.rate) : 0;
    if (!StartVideoProbe(video, &capture->videoProbe, &error)) {
        return Fail(capture, kStatusBadInput, "--video: " + error);
    }
    return kStatusDone;
}

// Every output is opened before the run, so that one that cannot be written fails at once.
int OpenOutputs(Capture* capture) {
    const CaptureOptions& options = capture->options;
    std::string error;
    capture->layout = LayoutFrame(options.width, options.height);
    if (!options.videoPath.empty() &&
        !FinishVideoProbe(capture->videoSettings, &capture->videoProbe, &error)) {
        return Fail(capture, kStatusBadInput, "--video: '" + options.videoPath + "': " + error);
    }
    if (!options.pngDir.empty() && !OpenFrameFolder(options.pngDir, &capture->pngs, &error)) {
        return Fail(capture, kStatusBadInput, "--png: " + error);
    }
    if (!options.wavPath.empty() && !OpenOutput(options.wavPath, true, &capture->wav, &error)) {
        return Fail(capture, kStatusBadInput, "--wav: " + error);
    }
    if (!options.eventsOutPath.empty() &&
        !OpenOutput(options.eventsOutPath, true, &capture->eventsOut, &error)) {
        return Fail(capture, kStatusBadInput, "--events-out: " + error);
    }
    if (!options.videoPath.empty()) {
        if (!StartVideo(capture->videoSettings, options.videoPath, &capture->video, &error)) {
            return Fail(capture, kStatusBadInput, "--video: " + error);
        }
        capture->wantVideo = true;
    }
    return kStatusDone;
}

// The run's sound from program start, frame i as interleaved stereo: silence until the play call,
// then what the music played by virtual time now (read from sound), then silence. Asked for in
// order.
void SoundFromStart(const Capture& capture, MusicSound* sound, DWORD now, std::uint64_t i,
                    std::int16_t* stereo) {
    const VirtualRecord& record = VirtualRecordOfRun();
    stereo[0] = 0;
    stereo[1] = 0;
    if (!record.musicStarted) {
        return;
    }
    const std::uint64_t lead = SoundFrameOfMs(record.musicStartTime);
    if (sound != nullptr && i >= lead && i - lead < PlayedFrames(capture.music, record, now)) {
        MusicSoundFrame(sound, i - lead, stereo);
    }
}

// The video's sound that is certain by virtual time now: later frames of the run cannot change it.
std::uint64_t CertainSoundFrames(const Capture& capture, DWORD now) {
    const VirtualRecord& record = VirtualRecordOfRun();
    std::uint64_t frames = record.musicStarted ? SoundFrameOfMs(record.musicStartTime) +
                                                     PlayedFrames(capture.music, record, now)
                                               : std::uint64_t{now} * 441 / 10;
    if (capture.video.settings.endSlot != 0) {
        frames = std::min(
            frames, SoundFrameOfSlot(capture.video.settings.endSlot, capture.video.settings.rate));
    }
    return frames;
}

// What the run writes of one rendered frame. False stops the run.
bool WriteFrame(Capture* capture, const VirtualFrame& frame) {
    const CaptureOptions& options = capture->options;
    capture->lastFrameTime = frame.time;
    if (InterruptSignal() != 0) {
        return false;
    }
    if (options.toMs != 0 && frame.time >= options.toMs) {
        capture->stoppedAtClipEnd = true;
        return true;  // the platform stops the run after this frame
    }
    const bool inClip = frame.time >= options.fromMs;
    // The hash and the PNG are made by the frame workers and written by RetireFrame, in order.
    if (inClip && (options.hash || !options.pngDir.empty()) &&
        !QueueFrame(frame, options.hash, !options.pngDir.empty())) {
        return false;
    }
    std::string error;
    if (capture->wantVideo) {
        const DWORD now = frame.time;
        if (!AddVideoFrame(&capture->video, frame, &error) ||
            !AddVideoSound(
                &capture->video, CertainSoundFrames(*capture, now),
                [capture, now](std::uint64_t i, std::int16_t* s) {
                    SoundFromStart(*capture, capture->videoSound, now, i, s);
                },
                &error)) {
            capture->frameError = "--video: " + error;
            capture->frameStatus = kStatusWriteFailed;
            return false;
        }
    }
    return true;
}

// What the run writes of a frame's hash and PNG, made by the frame workers: on the main thread,
// in frame order. False stops the run.
bool RetireFrame(Capture* capture, const FrameResult& result) {
    if (result.hashed) {
        capture->hashes += HashLine(result.number, result.time, result.crc);
    }
    if (capture->options.pngDir.empty()) {
        return true;
    }
    std::string error;
    if (!result.encoded) {
        error = capture->options.pngDir + "/" + FramePngName(result.number) + ": " + result.error;
    }
    if (!result.encoded || !WriteFolderPng(&capture->pngs, result.number, result.png, &error)) {
        capture->frameError = "--png: " + error;
        capture->frameStatus = kStatusWriteFailed;
        return false;
    }
    return true;
}

int RenderShow(Capture* capture, VirtualRunResult* result) {
    // The frames are hashed and compressed on every processor the run may use, by default; the
    // workers read each frame in the surface the virtual display keeps for them until it is
    // written, so that nothing is copied.
    const std::uint32_t jobs = capture->options.jobs != 0 ? capture->options.jobs : MachineCores();
    StartFrameWorkers(jobs, capture->layout,
                      [capture](const FrameResult& frame) { return RetireFrame(capture, frame); },
                      {KeepVirtualFrame, ReleaseVirtualFrame});
    VirtualConfig config = CaptureConfig(capture->options);
    config.music = &capture->music;
    config.onFrame = [capture](const VirtualFrame& frame) {
        if (!WriteFrame(capture, frame)) {
            StopVirtualRun();
        }
        ShowProgress(&capture->progress, frame.number, frame.time);
    };
    try {
        *result = RunVirtualShow(config);
    } catch (const VirtualRunError& runError) {
        return Fail(capture, kStatusBadInput, runError.what());
    }
    FinishFrames();
    StopFrameWorkers();
    if (InterruptSignal() != 0 || capture->frameStatus != kStatusDone) {
        return Fail(capture, capture->frameStatus, capture->frameError);
    }
    EndProgress(&capture->progress);
    return kStatusDone;
}

// Music frames first to end of the sound as the run played it, as WAV, a block at a time.
bool WriteWav(Capture* capture, std::uint64_t first, std::uint64_t end, std::string* error) {
    if (!WriteWavHeader(&capture->wav, end - first, error)) {
        return false;
    }
    constexpr std::size_t kBlock = 4096;
    std::int16_t block[kBlock * 2];
    for (std::uint64_t at = first; at < end;) {
        const auto frames = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end - at));
        for (std::size_t i = 0; i < frames; ++i) {
            block[2 * i] = 0;
            block[2 * i + 1] = 0;
            if (capture->wavSound != nullptr) {
                MusicSoundFrame(capture->wavSound, at + i, block + 2 * i);
            }
        }
        if (!WriteWavFrames(&capture->wav, block, frames, error)) {
            return false;
        }
        at += frames;
    }
    return true;
}

// A clip that starts after the run's last frame would be empty, whatever the outputs: one error
// for all, found once the run shows where the show ends.
int CheckClipReached(Capture* capture) {
    const CaptureOptions& options = capture->options;
    if (options.fromMs == 0 || capture->lastFrameTime >= options.fromMs) {
        return kStatusDone;
    }
    return Fail(capture, kStatusBadInput,
                "--from: the run's last frame was at " + std::to_string(capture->lastFrameTime) +
                    " ms, before the clip's start at " + std::to_string(options.fromMs) + " ms");
}

// The sound as the run played it, cut to the clip, as WAV; the delivered notes; the video's end.
// Everything is written first and only then put in place, so that a run that fails or is
// interrupted while it writes (a pipe whose reader stopped reading blocks the events script)
// leaves no output of its own behind, as it says.
int FinishOutputs(Capture* capture) {
    const CaptureOptions& options = capture->options;
    const VirtualRecord& record = VirtualRecordOfRun();
    std::string error;
    if (capture->wantVideo) {
        const DWORD end = capture->lastFrameTime;
        if (!FinishVideo(
                &capture->video, capture->stoppedAtClipEnd,
                [capture, end](std::uint64_t i, std::int16_t* s) {
                    SoundFromStart(*capture, capture->videoSound, end, i, s);
                },
                &error)) {
            return Fail(capture, kStatusWriteFailed, "--video: " + error);
        }
    }
    if (!options.wavPath.empty()) {
        // The clip in music time: the WAV starts at music time 0 or at --from, whichever is later.
        std::uint64_t first = 0;
        std::uint64_t end = PlayedFrames(capture->music, record, capture->lastFrameTime);
        if (record.musicStarted) {
            const std::uint64_t start = record.musicStartTime;
            if (options.fromMs > start) {
                first = std::min(end, SoundFrameOfMs(options.fromMs - start));
            }
            if (options.toMs != 0) {
                end =
                    options.toMs > start ? std::min(end, SoundFrameOfMs(options.toMs - start)) : 0;
            }
        }
        first = std::min(first, end);
        if (!WriteWav(capture, first, end, &error)) {
            return Fail(capture, kStatusWriteFailed, "--wav: " + error);
        }
    }
    if (!options.eventsOutPath.empty()) {
        const std::string script = DeliveredEventsScript(record, capture->mapListing);
        if (!WriteOutput(&capture->eventsOut, script.data(), script.size(), &error)) {
            return Fail(capture, kStatusWriteFailed, "--events-out: " + error);
        }
    }
    if (InterruptSignal() != 0) {
        return Fail(capture, kStatusWriteFailed, "interrupted");
    }
    if (capture->wantVideo) {
        if (!CommitVideo(&capture->video, &error)) {
            return Fail(capture, kStatusWriteFailed, "--video: " + error);
        }
        capture->wantVideo = false;
    }
    if (!CommitFrameFolder(&capture->pngs, &error)) {
        return Fail(capture, kStatusWriteFailed, "--png: " + error);
    }
    if (!CommitOutput(&capture->wav, &error)) {
        return Fail(capture, kStatusWriteFailed, "--wav: " + error);
    }
    if (!CommitOutput(&capture->eventsOut, &error)) {
        return Fail(capture, kStatusWriteFailed, "--events-out: " + error);
    }
    return kStatusDone;
}

int PrintHashes(Capture* capture, const VirtualRunResult& result) {
    if (!capture->options.hash) {
        return kStatusDone;
    }
    capture->hashes +=
        result.ended ? "exit " + std::to_string(result.exitCode) + "\n" : "exit none\n";
    if (std::fwrite(capture->hashes.data(), 1, capture->hashes.size(), stdout) !=
            capture->hashes.size() ||
        std::fflush(stdout) != 0) {
        return Fail(capture, kStatusWriteFailed,
                    std::string("standard output: ") + std::strerror(errno));
    }
    return kStatusDone;
}

// Progress goes to standard error for the outputs that take time: frames, video and sound
// files, and hash lines written to a file.
bool WantsProgress(const CaptureOptions& options) {
    struct stat out;
    const bool hashToFile = options.hash && fstat(1, &out) == 0 && S_ISREG(out.st_mode);
    return !options.videoPath.empty() || !options.pngDir.empty() || !options.wavPath.empty() ||
           hashToFile;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // The hash lines and the manual end their lines in "\n" alone, as on Linux.
    _setmode(1, _O_BINARY);
#endif
    InstallInterruptHandlers();
    Capture capture;
    std::string error;
    if (!ParseCaptureOptions(std::vector<std::string>(argv + 1, argv + argc), &capture.options,
                             &error)) {
        return Fail(&capture, kStatusBadInput, error);
    }
    if (capture.options.help) {
        std::fputs(CaptureUsage(), stdout);
        return kStatusDone;
    }
    if (capture.options.version) {
        std::printf("linebeat-capture %s\n", kLinebeatVersion);
        return kStatusDone;
    }
    // The steps of a run; an interrupt signal between them ends it as one during them does.
    VirtualRunResult result{};
    int status = RefuseSharedFiles(&capture);
    const auto next = [&capture, &status](auto step) {
        if (status == kStatusDone && InterruptSignal() != 0) {
            status = Fail(&capture, kStatusWriteFailed, "interrupted");
        }
        if (status == kStatusDone) {
            status = step();
        }
    };
    next([&] { return CheckVideo(&capture); });
    next([&] { return LoadMusic(&capture); });
    next([&] { return CheckWavLength(&capture); });
    next([&] { return OpenOutputs(&capture); });
    next([&] {
        StartProgress(&capture.progress, capture.options, capture.music,
                      WantsProgress(capture.options) && !capture.outputOnStderr);
        return RenderShow(&capture, &result);
    });
    next([&] { return CheckClipReached(&capture); });
    next([&] { return FinishOutputs(&capture); });
    if (status == kStatusDone) {
        status = PrintHashes(&capture, result);
    }
    return status;
}
