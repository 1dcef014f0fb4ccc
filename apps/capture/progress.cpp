// The progress line of a capture: share done, speed and time left, measured on the wall clock.
#include "capture/progress.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/backends/virtual/virtual_platform.h"

namespace {

constexpr double kFirstShowSeconds = 1.0;  // runs shorter than this show nothing
constexpr double kTerminalEvery = 0.1;
constexpr double kLogEvery = 5.0;
constexpr double kIntroMs = 5020;  // the intro's length, until the music start is known

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The run's length in virtual milliseconds as far as it is known now, or -1.
double TotalMs(const Progress& progress) {
    double total = -1;
    const auto bound = [&total](double ms) { total = total < 0 ? ms : std::min(total, ms); };
    const MusicSource& music = *progress.music;
    if (music.hasEnd && music.positionRate != 0) {
        const VirtualRecord& record = VirtualRecordOfRun();
        const double musicMs = static_cast<double>(music.endPosition) * 1000 / music.positionRate;
        bound((record.musicStarted ? record.musicStartTime : kIntroMs) + musicMs);
    }
    if (progress.keyEndMs != 0) {
        bound(progress.keyEndMs);
    }
    if (progress.toMs != 0) {
        bound(progress.toMs);
    }
    return total;
}

void Print(Progress* progress, double fraction, double doneMs, double totalMs, bool last) {
    const double elapsed = WallSeconds() - progress->startSeconds;
    const double speed = elapsed > 0 ? doneMs / 1000 / elapsed : 0;
    char line[160];
    int length = std::snprintf(line, sizeof line, "linebeat-capture: %3d%%  %.1f s",
                               static_cast<int>(fraction * 100), doneMs / 1000);
    if (totalMs > 0) {
        length += std::snprintf(line + length, sizeof line - length, " of %.1f s", totalMs / 1000);
    }
    length += std::snprintf(line + length, sizeof line - length, ", %.1fx real time", speed);
    if (last) {
        std::snprintf(line + length, sizeof line - length, ", done in %.1f s", elapsed);
    } else if (fraction > 0 && fraction < 1) {
        const double left = elapsed * (1 - fraction) / fraction;
        std::snprintf(line + length, sizeof line - length, ", %.0f s left", left + 0.5);
    }
    if (progress->terminal) {
        std::fprintf(stderr, "\r%s\033[K", line);
        progress->lineOpen = !last;
        if (last) {
            std::fputc('\n', stderr);
        }
    } else {
        std::fprintf(stderr, "%s\n", line);
    }
    std::fflush(stderr);
    progress->shown = true;
}

}  // namespace

void StartProgress(Progress* progress, const CaptureOptions& options, const MusicSource& music,
                   bool wanted) {
    *progress = Progress{};
    progress->wanted = wanted;
    progress->terminal = isatty(2) == 1;
    progress->startSeconds = WallSeconds();
    progress->lastShown = progress->startSeconds - kLogEvery;  // the first line comes at once
    progress->frameLimit = options.frames;
    progress->toMs = options.toMs;
    progress->music = &music;
    for (const VirtualInput& key : options.keys) {
        // Alt and F10 end the show at any time, Escape only after the intro.
        const bool ends = key.message == WM_SYSKEYDOWN || key.time >= kIntroMs;
        if (ends && (progress->keyEndMs == 0 || key.time < progress->keyEndMs)) {
            progress->keyEndMs = std::max<std::uint32_t>(1, key.time);
        }
    }
}

void ShowProgress(Progress* progress, std::uint32_t frame, std::uint32_t timeMs) {
    if (!progress->wanted) {
        return;
    }
    const double now = WallSeconds();
    const double every = progress->terminal ? kTerminalEvery : kLogEvery;
    // The first line comes after about a second, the next ones every interval.
    if (now - progress->startSeconds < kFirstShowSeconds || now - progress->lastShown < every) {
        return;
    }
    progress->lastShown = now;
    double total = TotalMs(*progress);
    if (progress->frameLimit != 0 && frame != 0) {
        // The frame limit's time, as the frames have come so far.
        const double limitMs = static_cast<double>(timeMs) * progress->frameLimit / frame;
        total = total < 0 ? limitMs : std::min(total, limitMs);
    }
    double fraction = total > 0 ? std::min(0.999, timeMs / total) : 0;
    if (progress->frameLimit != 0) {
        fraction = std::max(fraction, static_cast<double>(frame) / progress->frameLimit);
    }
    progress->lastFraction = std::min(0.999, fraction);
    Print(progress, progress->lastFraction, timeMs, total, false);
}

void EndProgress(Progress* progress) {
    if (!progress->wanted || !progress->shown) {
        return;
    }
    const VirtualRecord& record = VirtualRecordOfRun();
    const double doneMs = record.frameTimes.empty() ? 0 : record.frameTimes.back();
    Print(progress, 1.0, doneMs, doneMs, true);
}

void EndProgressLine(Progress* progress) {
    if (progress->lineOpen) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
        progress->lineOpen = false;
    }
}
