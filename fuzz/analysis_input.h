// The analysis fuzzer's input as bytes: a sound's rate and channels, the block sizes it is fed to
// the analysis in, then its samples. The fuzzer reads it; the seed writer writes it.
//
//   bytes 0-2   the rate in Hz less 1, little-endian (1 to 16,777,216 Hz)
//   byte 3      the channels less 1, of the low 3 bits (1 to 8)
//   byte 4      the block sizes that follow less 1, of the low 3 bits (1 to 8)
//   then        each block size in frames, 2 bytes little-endian (0 to 65,535), used in turn
//   then        the samples, 16-bit little-endian, interleaved; an odd byte at the end is dropped
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AnalysisInput {
    std::uint32_t rate = 44100;
    int channels = 2;
    std::vector<std::uint16_t> blocks{4096};
    std::vector<std::int16_t> samples;
};

// False when the bytes are too short to hold the header.
inline bool ParseAnalysisInput(const std::uint8_t* data, std::size_t size, AnalysisInput* input) {
    if (size < 5) {
        return false;
    }
    input->rate = (data[0] | data[1] << 8 | static_cast<std::uint32_t>(data[2]) << 16) + 1;
    input->channels = (data[3] & 7) + 1;
    const std::size_t blocks = (data[4] & 7) + 1;
    if (size < 5 + 2 * blocks) {
        return false;
    }
    input->blocks.clear();
    for (std::size_t i = 0; i < blocks; ++i) {
        input->blocks.push_back(static_cast<std::uint16_t>(data[5 + 2 * i] | data[6 + 2 * i] << 8));
    }
    const std::uint8_t* bytes = data + 5 + 2 * blocks;
    const std::size_t count = (size - 5 - 2 * blocks) / 2;
    input->samples.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        input->samples[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return true;
}

inline std::vector<std::uint8_t> AnalysisInputBytes(const AnalysisInput& input) {
    std::vector<std::uint8_t> bytes;
    const std::uint32_t rate = input.rate - 1;
    bytes.push_back(static_cast<std::uint8_t>(rate));
    bytes.push_back(static_cast<std::uint8_t>(rate >> 8));
    bytes.push_back(static_cast<std::uint8_t>(rate >> 16));
    bytes.push_back(static_cast<std::uint8_t>(input.channels - 1));
    bytes.push_back(static_cast<std::uint8_t>(input.blocks.size() - 1));
    for (const std::uint16_t block : input.blocks) {
        bytes.push_back(static_cast<std::uint8_t>(block));
        bytes.push_back(static_cast<std::uint8_t>(block >> 8));
    }
    for (const std::int16_t sample : input.samples) {
        bytes.push_back(static_cast<std::uint8_t>(sample));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8));
    }
    return bytes;
}
