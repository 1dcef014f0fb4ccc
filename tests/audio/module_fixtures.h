// Small modules of the tests, made in a scratch directory with the XM writer, and the note times
// the module player gives a module offline, against which the audio layers are checked. Nothing
// here needs libsndfile, so the backend contract's cases built for the page and for Windows use it
// too (audio_fixtures.h adds the sound files).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/player/module_player.h"
#include "track/xm_writer.h"

// A directory of its own for one test, removed with everything in it afterwards.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                ("linebeat-audio-" + name + "-" + std::to_string(getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A short sawtooth that dies away by itself, so that overlapping notes stay clear of clipping.
inline XmInstrument ShortInstrument(int number) {
    XmInstrument instrument;
    instrument.name = "fixture " + std::to_string(number);
    instrument.samples.push_back(MakeXmSawtooth(
        {.frames = 4000, .period = 50, .low = -10000, .step = 400, .fades = true}, 48));
    return instrument;
}

// An empty song of one pattern played `repeats` times, on four channels at speed 6, with
// instruments 1 to `instruments` that all play.
inline XmModule EmptySong(int rows, int bpm = 125, int repeats = 1, int instruments = 33) {
    XmModule module;
    module.name = "audio fixture";
    module.channels = 4;
    module.speed = 6;
    module.bpm = bpm;
    module.orders.assign(static_cast<std::size_t>(repeats), 0);
    module.patterns.push_back(MakeXmPattern(rows, module.channels));
    for (int i = 1; i <= instruments; ++i) {
        module.instruments.push_back(ShortInstrument(i));
    }
    return module;
}

inline void PutNote(XmModule& module, int row, int channel, int note, int instrument,
                    std::uint8_t volumeColumn = 0, std::uint8_t effect = 0,
                    std::uint8_t param = 0) {
    XmCellAt(module.patterns[0], module.channels, row, channel) = {
        static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(instrument), volumeColumn,
        effect, param};
}

// Notes of several of the show's instruments, of one without an effect (4) and of one above 31
// (33), some delayed by a tick (ED1) so that they fall between rows, on 16 rows (about 1.9 s at
// 125 BPM).
inline XmModule ShortSong(int bpm = 125) {
    XmModule module = EmptySong(16, bpm);
    PutNote(module, 0, 0, 37, 1);
    PutNote(module, 0, 1, 49, 5, 0x30);
    PutNote(module, 2, 2, 52, 7, 0, 0xE, 0xD1);
    PutNote(module, 3, 0, 40, 4);
    PutNote(module, 5, 3, 61, 33);
    PutNote(module, 6, 1, 44, 4, 0x50);
    PutNote(module, 9, 2, 56, 13, 0, 0xE, 0xD3);
    PutNote(module, 12, 0, 39, 31);
    return module;
}

// A busy song: a note every row on one channel and a delayed one on another, cycling through
// instruments 1 to 8, for rows x 6 ticks.
inline XmModule BusySong(int rows, int bpm = 125, int repeats = 1) {
    XmModule module = EmptySong(rows, bpm, repeats, 8);
    for (int row = 0; row < rows; ++row) {
        PutNote(module, row, 0, 30 + row % 24, 1 + row % 8);
        if (row % 3 == 1) {
            PutNote(module, row, 1, 50 + row % 12, 1 + (row + 4) % 8, 0, 0xE,
                    static_cast<std::uint8_t>(0xD0 + row % 5));
        }
    }
    return module;
}

inline std::string WriteModule(const XmModule& module, const std::string& path) {
    std::string error;
    EXPECT_TRUE(WriteXmFile(module, path, &error)) << error;
    return path;
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The module as the player renders it offline: the reference for every note time.
inline ModuleRendering RenderReference(const std::string& path, bool keepPcm = false) {
    std::string error;
    ModulePlayer* player = OpenModulePlayer(path, &error);
    if (player == nullptr) {
        ADD_FAILURE() << error;
        return {};
    }
    ModuleRendering rendering = RenderWholeModule(player, kModuleMaxFrames, keepPcm);
    CloseModulePlayer(player);
    return rendering;
}
