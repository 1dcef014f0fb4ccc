// linebeat-sync-probe: watches and listens to the show from outside. It records a PulseAudio
// source (the monitor of the sink the show plays into) in reads of 1 ms and notes which frame of
// the recording is each burst's first loud one. When that frame left the server comes from the
// reads' CLOCK_MONOTONIC times: a read returns no earlier than its last frame was played, and
// later by whatever the server and the scheduler add (a server that hands the monitor over a
// quantum at a time returns a whole quantum's reads at its end), so over the half second from the
// burst on the earliest of (a read's time less its last frame's place in the recording) is when
// the recording's first frame was played, and the burst's frame was played its place later. The
// same over the half second before the burst tells whether the server fell behind in between (a
// server that stalls plays on later than before): then the burst was played later than the
// show's sound was due, whatever the show did, and its line says by how much. Beside
// that it polls an Xvfb screen file (-fbdir) every 0.4 ms and notes when the
// pixels about the screen's centre turn from black to lit: the first frame of the spiral that
// the burst arms. It runs until its standard input ends, then prints one line per event:
// "sound NS BEHIND_NS" and "light NS".
//
// It records at the source's own RATE: a recording the server resamples reaches the probe later
// by the resampler's delay (0.6 to 1.3 ms from 48 kHz to 44.1 kHz on PipeWire), which would count
// as the sound's.
//
//     linebeat-sync-probe SCREEN_FILE SOURCE RATE
#include <fcntl.h>
#include <pulse/simple.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kMaxRate = 384000;
constexpr int kLoud = 4000;  // a burst's frames are far louder; silence is 0
constexpr long kPollNs = 400000;
constexpr int kCentreX = 320;
constexpr int kCentreY = 240;

int g_rate = 0;        // the recording's frames per second
int g_readFrames = 0;  // a read's: 1 ms
std::atomic<bool> g_stop{false};
std::vector<std::int64_t> g_burstFrames;  // each burst's first loud frame in the recording
std::vector<std::int64_t> g_readEnds;     // each read's frames since the recording began
std::vector<std::int64_t> g_readNs;       // and when it returned
std::vector<std::int64_t> g_lights;

std::int64_t NowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "linebeat-sync-probe: %s\n", what);
    std::exit(1);
}

void Listen(const char* source) {
    const pa_sample_spec sampleFormat = {PA_SAMPLE_S16NE, static_cast<std::uint32_t>(g_rate), 2};
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(g_readFrames * 4);
    int error = 0;
    pa_simple* recording = pa_simple_new(nullptr, "linebeat-sync-probe", PA_STREAM_RECORD, source,
                                         "probe", &sampleFormat, nullptr, &attributes, &error);
    if (recording == nullptr) {
        Fail("cannot record the sound server's monitor");
    }
    std::int16_t frames[kMaxRate / 1000 * 2];
    const int quietBeforeBurst = g_rate / 10;  // a burst follows at least 100 ms of quiet
    int quiet = 0;
    std::int64_t recorded = 0;
    while (!g_stop.load()) {
        if (pa_simple_read(recording, frames, static_cast<std::size_t>(g_readFrames) * 4, &error) !=
            0) {
            Fail("the recording broke off");
        }
        g_readNs.push_back(NowNs());
        for (int i = 0; i < g_readFrames; ++i) {
            if (std::abs(frames[2 * i]) >= kLoud || std::abs(frames[2 * i + 1]) >= kLoud) {
                if (quiet >= quietBeforeBurst) {
                    g_burstFrames.push_back(recorded + i);
                }
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        recorded += g_readFrames;
        g_readEnds.push_back(recorded);
    }
    pa_simple_free(recording);
}

std::int64_t FramesNs(std::int64_t frames) {
    return frames * 1000000000 / g_rate;
}

// When the recording's first frame was played, by the reads whose last frames lie in [from, to);
// INT64_MAX when there is none.
std::int64_t OriginNs(std::int64_t from, std::int64_t to) {
    std::int64_t originNs = INT64_MAX;
    for (std::size_t i = 0; i < g_readEnds.size(); ++i) {
        if (g_readEnds[i] - 1 >= from && g_readEnds[i] - 1 < to) {
            originNs = std::min(originNs, g_readNs[i] - FramesNs(g_readEnds[i] - 1));
        }
    }
    return originNs;
}

std::uint32_t BigEndianWord(const std::uint8_t* bytes, int index) {
    const std::uint8_t* p = bytes + 4 * index;
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void Watch(const char* screenFile) {
    const int fd = open(screenFile, O_RDONLY);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) {
        Fail("cannot open the screen file");
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        Fail("cannot map the screen file");
    }
    // The XWD header: its size, the pixels' bits and row length, and the colour map after it.
    const auto* bytes = static_cast<const std::uint8_t*>(mapped);
    const std::uint32_t headerSize = BigEndianWord(bytes, 0);
    const std::uint32_t bitsPerPixel = BigEndianWord(bytes, 11);
    const std::uint32_t bytesPerLine = BigEndianWord(bytes, 12);
    const std::uint32_t colours = BigEndianWord(bytes, 19);
    const std::size_t pixels = headerSize + colours * 12;
    if (bitsPerPixel != 32 || pixels + (kCentreY + 2) * bytesPerLine > size) {
        Fail("the screen file is not a 32-bit screen of 640 x 480 or more");
    }
    bool lit = false;
    while (!g_stop.load()) {
        bool any = false;
        for (int y = kCentreY - 1; y <= kCentreY + 1; ++y) {
            const auto* row = reinterpret_cast<const volatile std::uint32_t*>(
                bytes + pixels + static_cast<std::size_t>(y) * bytesPerLine);
            for (int x = kCentreX - 1; x <= kCentreX + 1; ++x) {
                any |= (row[x] & 0xFFFFFFu) != 0;
            }
        }
        if (any && !lit) {
            g_lights.push_back(NowNs());
        }
        lit = any;
        const timespec pause = {0, kPollNs};
        nanosleep(&pause, nullptr);
    }
    munmap(mapped, size);
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    g_rate = argc == 4 ? std::atoi(argv[3]) : 0;
    if (argc != 4 || g_rate < 1000 || g_rate > kMaxRate) {
        std::fprintf(stderr, "usage: linebeat-sync-probe SCREEN_FILE SOURCE RATE (1000 to %d)\n",
                     kMaxRate);
        return 2;
    }
    g_readFrames = g_rate / 1000;
    g_burstFrames.reserve(1000);
    g_readEnds.reserve(200000);
    g_readNs.reserve(200000);
    g_lights.reserve(100000);
    std::thread listener(Listen, argv[2]);
    std::thread watcher(Watch, argv[1]);
    std::fprintf(stdout, "ready\n");
    std::fflush(stdout);
    char ignored[64];
    while (read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
    }
    g_stop.store(true);
    listener.join();
    watcher.join();
    for (const std::int64_t frame : g_burstFrames) {
        const std::int64_t originNs = OriginNs(frame, frame + g_rate / 2);
        const std::int64_t beforeNs = OriginNs(frame - g_rate / 2, frame);
        const std::int64_t behindNs = beforeNs == INT64_MAX ? 0 : originNs - beforeNs;
        std::printf("sound %lld %lld\n", static_cast<long long>(originNs + FramesNs(frame)),
                    static_cast<long long>(behindNs));
    }
    for (const std::int64_t t : g_lights) {
        std::printf("light %lld\n", static_cast<long long>(t));
    }
    return 0;
}
