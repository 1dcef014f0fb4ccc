// The analysis of plain audio against the decoding it rides on: three minutes of a synthesized
// band, as FLAC in memory, decoded alone, and analysed into note events.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cstring>
#include <vector>

#include "audio/analysis/sound_analysis.h"
#include "support/recordings.h"

namespace {

// A sound file held in memory, for libsndfile's virtual I/O.
struct MemoryFile {
    std::vector<unsigned char> bytes;
    // Byte offset shared by reads, writes and seeks; it must be back at 0 before the file is
    // opened for reading.
    sf_count_t position = 0;
};

sf_count_t MemoryLength(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}
sf_count_t MemorySeek(sf_count_t offset, int whence, void* user) {
    MemoryFile& file = *static_cast<MemoryFile*>(user);
    // For SEEK_END the base is the current size, so an offset of 0 lands just past the last byte.
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? file.position
                                                 : static_cast<sf_count_t>(file.bytes.size());
    file.position = base + offset;
    return file.position;
}
sf_count_t MemoryRead(void* data, sf_count_t count, void* user) {
    MemoryFile& file = *static_cast<MemoryFile*>(user);
    const sf_count_t left = static_cast<sf_count_t>(file.bytes.size()) - file.position;
    // With 100 bytes held and the position at 90, a request for 32 gets 10 and the next gets 0,
    // which signals the end. The lower bound of 0 covers a position beyond the end.
    const sf_count_t taken = std::max<sf_count_t>(0, std::min(count, left));
    std::memcpy(data, file.bytes.data() + file.position, static_cast<std::size_t>(taken));
    file.position += taken;
    return taken;
}
sf_count_t MemoryWrite(const void* data, sf_count_t count, void* user) {
    MemoryFile& file = *static_cast<MemoryFile*>(user);
    // Grows only when the write passes the end: 8 bytes at position 96 of 100 make it 104. A write
    // further back overwrites in place, which the FLAC encoder needs when it returns to complete
    // its header.
    if (static_cast<std::size_t>(file.position + count) > file.bytes.size()) {
        file.bytes.resize(static_cast<std::size_t>(file.position + count));
    }
    std::memcpy(file.bytes.data() + file.position, data, static_cast<std::size_t>(count));
    file.position += count;
    return count;
}
sf_count_t MemoryTell(void* user) {
    return static_cast<MemoryFile*>(user)->position;
}

// The initialiser is positional, so the functions must stay in the order of libsndfile's struct:
// length, seek, read, write, tell.
SF_VIRTUAL_IO g_memoryIo = {MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};

std::vector<std::int16_t> BandPcm(double seconds) {
    Recording kicks;
    Recording snares;
    Recording hats;
    Recording band = Groove(seconds, &kicks, &snares, &hats);
    const Recording melody = MelodyRecording(seconds);
    // The melody is mixed in at 0.3 of its level, and only as far as the shorter of the two
    // recordings reaches.
    for (std::size_t i = 0; i < band.mono.size() && i < melody.mono.size(); ++i) {
        band.mono[i] += 0.3f * melody.mono[i];
    }
    return RecordingPcm(band, seconds);
}

MemoryFile EncodeFlac(const std::vector<std::int16_t>& pcm) {
    MemoryFile file;
    SF_INFO info{};
    info.samplerate = kRecordingRate;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* sound = sf_open_virtual(&g_memoryIo, SFM_WRITE, &info, &file);
    sf_writef_short(sound, pcm.data(), static_cast<sf_count_t>(pcm.size() / 2));
    // Closing flushes the last encoded frames and completes the header, so the bytes are whole
    // only after this. It also ends libsndfile's use of the pointer to the local file before that
    // is returned.
    sf_close(sound);
    file.position = 0;
    return file;
}

// The FLAC decoded to 16-bit stereo, as the player's stream decoding does it.
void BM_DecodeFlac(benchmark::State& state) {
    const double seconds = static_cast<double>(state.range(0));
    MemoryFile file = EncodeFlac(BandPcm(seconds));
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(SecondsToFrames(seconds)) * 2);
    for (auto _ : state) {
        // The previous iteration left the position where its reading stopped. Opening and closing
        // are inside the loop, so their cost counts as decoding.
        file.position = 0;
        SF_INFO info{};
        SNDFILE* sound = sf_open_virtual(&g_memoryIo, SFM_READ, &info, &file);
        benchmark::DoNotOptimize(
            sf_readf_short(sound, pcm.data(), static_cast<sf_count_t>(pcm.size() / 2)));
        sf_close(sound);
    }
    // Seconds of sound a second: how many times faster than it plays.
    state.counters["x_real_time"] = benchmark::Counter(
        seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A recording's analysis, and live (onset detectors on half-hops, each onset classed at once).
void AnalyzeSoundIn(benchmark::State& state, AnalysisMode mode) {
    const double seconds = static_cast<double>(state.range(0));
    const std::vector<std::int16_t> pcm = BandPcm(seconds);
    std::size_t events = 0;
    for (auto _ : state) {
        events = AnalyzeWholeSound(pcm.data(), pcm.size() / 2, mode).size();
        benchmark::DoNotOptimize(events);
    }
    state.counters["x_real_time"] = benchmark::Counter(
        seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["events"] = static_cast<double>(events);
}

void BM_AnalyzeSound(benchmark::State& state) {
    AnalyzeSoundIn(state, AnalysisMode::kRecording);
}

void BM_AnalyzeLiveSound(benchmark::State& state) {
    AnalyzeSoundIn(state, AnalysisMode::kLive);
}

// Three minutes, and ten seconds for the test suite's short run.
BENCHMARK(BM_DecodeFlac)->Arg(180)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnalyzeSound)->Arg(180)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnalyzeLiveSound)->Arg(180)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
