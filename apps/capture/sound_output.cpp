// The run's played sound, WAV files written in one pass, and the delivered notes.
#include "capture/sound_output.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "audio/player/module_player.h"
#include "output/output_target.h"

// Reckons how much music a virtual run has played, streams 16-bit stereo PCM behind a WAV header,
// and turns the recorded syncs into script text. The header carries the final sizes and is not
// revisited, so the frame count must be known before WriteWavHeader, and WriteWavFrames must then
// deliver exactly that many. Nothing is kept between calls: the results come from the arguments
// alone, and write failures return as false.
std::uint64_t PlayedFrames(const MusicSource& music, const VirtualRecord& record, DWORD now) {
    if (!record.musicStarted) {
        return 0;
    }
    // Frames of the music until it stopped; a music source counts in its own positions.
    const std::uint64_t rate = music.positionRate;
    // Without a known end the limit is the largest value, so the min below leaves the clock's
    // count.
    const std::uint64_t endFrames =
        music.hasEnd ? music.endPosition * kModuleSampleRate / rate : UINT64_MAX;
    // A recorded end sync settles the count at the full length, whatever the clock says.
    for (const VirtualSync& sync : record.syncs) {
        if (sync.type == BASS_SYNC_END) {
            return endFrames;
        }
    }
    const DWORD stop = record.musicStopped ? record.musicStopTime : now;
    // DWORD is unsigned: a stop before the start would wrap to a huge time, so it counts as 0.
    const std::uint64_t playedMs = stop >= record.musicStartTime
                                       ? static_cast<std::uint64_t>(stop - record.musicStartTime)
                                       : 0;
    return std::min(endFrames, playedMs * kModuleSampleRate / 1000);
}

std::uint64_t SoundFrameOfMs(std::uint64_t ms) {
    // 44.1 frames a millisecond in integers, with halves rounded up: 5 ms gives 2210 / 10 = 221,
    // where PlayedFrames rounds down to 220.
    return (ms * 441 + 5) / 10;
}

namespace {

void PutLe(std::uint8_t* out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace

bool WriteWavHeader(OutputTarget* output, std::uint64_t frames, std::string* error) {
    // The canonical 44-byte header of 16-bit PCM: RIFF, the format chunk and the data chunk.
    if (frames > kMaxWavFrames) {
        *error = "'" + output->name + "': the sound is too long for a WAV file";
        return false;
    }
    // The limit above keeps this product, and the 36 added below, within 32 bits.
    const auto dataBytes = static_cast<std::uint32_t>(frames * 4);
    std::uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
    PutLe(header + 4, 36 + dataBytes, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe(header + 16, 16, 4);
    PutLe(header + 20, 1, 2);  // PCM
    PutLe(header + 22, 2, 2);  // channels
    PutLe(header + 24, kModuleSampleRate, 4);
    PutLe(header + 28, kModuleSampleRate * 4, 4);  // bytes per second
    PutLe(header + 32, 4, 2);                      // bytes per frame
    PutLe(header + 34, 16, 2);                     // bits per sample
    std::memcpy(header + 36, "data", 4);
    PutLe(header + 40, dataBytes, 4);
    return WriteOutput(output, header, sizeof header, error);
}

bool WriteWavFrames(OutputTarget* output, const std::int16_t* stereo, std::size_t frames,
                    std::string* error) {
    if constexpr (std::endian::native == std::endian::little) {
        return WriteOutput(output, stereo, frames * 4, error);
    } else {
        std::vector<std::uint8_t> bytes(frames * 4);
        for (std::size_t i = 0; i < frames * 2; ++i) {
            // The cast keeps a negative sample's bits: -2 becomes FE FF.
            PutLe(bytes.data() + 2 * i, static_cast<std::uint16_t>(stereo[i]), 2);
        }
        return WriteOutput(output, bytes.data(), bytes.size(), error);
    }
}

std::string DeliveredEventsScript(const VirtualRecord& record, const std::string& map) {
    std::string script = "# the notes linebeat-capture gave the show, at their music times (ms)\n";
    if (!map.empty()) {
        script += "# the module's instruments and the effects they arm:\n";
        for (std::size_t at = 0; at < map.size();) {
            // A last line without a newline makes find return npos, which min cuts to the map's
            // end.
            const std::size_t end = std::min(map.find('\n', at), map.size());
            script += '#';
            script.append(map, at, end - at);
            script += '\n';
            at = end + 1;
        }
    }
    char line[96];
    for (const VirtualSync& sync : record.syncs) {
        if (sync.type == BASS_SYNC_MUSICINST) {
            // data packs the note low and the volume high: 0x0040003C prints as "60 64".
            std::snprintf(line, sizeof line, "%u %u %u %u\n", static_cast<unsigned>(sync.musicTime),
                          static_cast<unsigned>(sync.instrument),
                          static_cast<unsigned>(sync.data & 0xFFFF),
                          static_cast<unsigned>(sync.data >> 16));
            script += line;
        } else if (sync.type == BASS_SYNC_END) {
            std::snprintf(line, sizeof line, "end %u\n", static_cast<unsigned>(sync.musicTime));
            script += line;
        }
    }
    return script;
}
