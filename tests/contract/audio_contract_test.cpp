// The audio library's calls, in the same sequences and with the same expected results on every
// backend: set-up and release in any order, loads that fail and loads that replace, the checks of
// the sync registrations, a channel that plays once and only through the call of its kind, and
// the end sync that fires once, for the channel loaded last.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "audio/library/sync_rules.h"
#include "contract/contract_backend.h"
#include "module_fixtures.h"

namespace {

enum class Music { kNone, kModule, kSound };

enum class Call {
    kInit,
    kStart,
    kFree,
    kStreamCreateFile,
    kMusicLoad,
    kStreamFromMemory,
    kModuleAtOffset,
    kSyncEnd,      // a BASS_SYNC_END sync on channel, user = the step's user
    kSyncNote,     // a sync on every note of instrument 1
    kSyncBadType,  // a sync type the library does not know
    kSyncNoProc,
    kStreamPlay,
    kMusicPlayEx,
    kRunToEnd,  // lets the music play out; expected: the end syncs called so far
};

// Any handle but 0.
constexpr DWORD kSomeHandle = 0xFFFFFFFFu;

struct Step {
    Call call;
    DWORD channel;
    DWORD expected;
    DWORD user = 0;
};

struct Case {
    const char* name;
    Music music;
    std::vector<Step> steps;
};

// The user values of the end syncs called, in order, from whatever thread calls them.
std::mutex g_endUsersLock;
std::vector<DWORD> g_endUsers;

void CALLBACK OnEnd(HSYNC, DWORD, DWORD, DWORD user) {
    std::lock_guard<std::mutex> lock(g_endUsersLock);
    g_endUsers.push_back(user);
}

std::vector<DWORD> EndUsers() {
    std::lock_guard<std::mutex> lock(g_endUsersLock);
    return g_endUsers;
}
void CALLBACK OnNote(HSYNC, DWORD, DWORD, DWORD) {}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"FreeAndInitInAnyOrder",
         Music::kModule,
         {{Call::kFree, 0, FALSE},
          {Call::kStart, 0, FALSE},
          {Call::kInit, 0, TRUE},
          {Call::kInit, 0, FALSE},
          {Call::kStart, 0, TRUE},
          {Call::kFree, 0, TRUE},
          {Call::kFree, 0, FALSE},
          {Call::kInit, 0, TRUE},
          {Call::kFree, 0, TRUE}}},
        {"NothingLoadsBeforeInitOrAfterFree",
         Music::kModule,
         {{Call::kMusicLoad, 0, 0},
          {Call::kSyncEnd, kModuleHandle, 0},
          {Call::kMusicPlayEx, kModuleHandle, FALSE},
          {Call::kInit, 0, TRUE},
          {Call::kMusicLoad, 0, kModuleHandle},
          {Call::kFree, 0, TRUE},
          {Call::kMusicLoad, 0, 0},
          {Call::kSyncEnd, kModuleHandle, 0},
          {Call::kMusicPlayEx, kModuleHandle, FALSE}}},
        {"OnlyWholeFilesFromDisk",
         Music::kModule,
         {{Call::kInit, 0, TRUE},
          {Call::kStreamFromMemory, 0, 0},
          {Call::kModuleAtOffset, 0, 0},
          {Call::kFree, 0, TRUE}}},
        {"ModulePlaysOnceThroughItsOwnCall",
         Music::kModule,
         {{Call::kInit, 0, TRUE},
          {Call::kStreamCreateFile, 0, 0},
          {Call::kMusicLoad, 0, kModuleHandle},
          {Call::kSyncEnd, 0, 0},
          {Call::kSyncEnd, kStreamHandle, 0},
          {Call::kSyncBadType, kModuleHandle, 0},
          {Call::kSyncNoProc, kModuleHandle, 0},
          {Call::kSyncNote, kModuleHandle, kSomeHandle},
          {Call::kSyncEnd, kModuleHandle, kSomeHandle, 7},
          {Call::kStart, 0, TRUE},
          {Call::kStreamPlay, kModuleHandle, FALSE},
          {Call::kMusicPlayEx, kStreamHandle, FALSE},
          {Call::kMusicPlayEx, kModuleHandle, TRUE},
          {Call::kMusicPlayEx, kModuleHandle, FALSE},
          {Call::kRunToEnd, 0, 1, 7},
          {Call::kMusicPlayEx, kModuleHandle, FALSE},
          {Call::kFree, 0, TRUE}}},
        {"StreamPlaysOnceThroughItsOwnCall",
         Music::kSound,
         {{Call::kInit, 0, TRUE},
          {Call::kStreamCreateFile, 0, kStreamHandle},
          {Call::kSyncEnd, kStreamHandle, kSomeHandle, 3},
          {Call::kMusicLoad, 0, 0},  // a failed load leaves the stream and its syncs
          {Call::kStart, 0, TRUE},
          {Call::kMusicPlayEx, kStreamHandle, FALSE},
          {Call::kStreamPlay, kModuleHandle, FALSE},
          {Call::kStreamPlay, kStreamHandle, TRUE},
          {Call::kStreamPlay, kStreamHandle, FALSE},
          {Call::kRunToEnd, 0, 1, 3},
          {Call::kFree, 0, TRUE}}},
        {"ALoadReplacesTheChannelAndItsSyncs",
         Music::kModule,
         {{Call::kInit, 0, TRUE},
          {Call::kMusicLoad, 0, kModuleHandle},
          {Call::kSyncEnd, kModuleHandle, kSomeHandle, 1},
          {Call::kMusicLoad, 0, kModuleHandle},
          {Call::kSyncEnd, kModuleHandle, kSomeHandle, 2},
          {Call::kStart, 0, TRUE},
          {Call::kMusicPlayEx, kModuleHandle, TRUE},
          {Call::kRunToEnd, 0, 1, 2},
          {Call::kFree, 0, TRUE}}},
        {"NoMusicNoChannel",
         Music::kNone,
         {{Call::kInit, 0, TRUE},
          {Call::kStreamCreateFile, 0, 0},
          {Call::kMusicLoad, 0, 0},
          {Call::kSyncEnd, 0, 0},
          {Call::kStart, 0, TRUE},
          {Call::kStreamPlay, 0, FALSE},
          {Call::kMusicPlayEx, 0, FALSE},
          {Call::kFree, 0, TRUE}}},
    };
    return cases;
}

// A tenth of a second of a 440 Hz tone as a WAV file of 16-bit stereo at 44,100 Hz, written here
// byte by byte (the page's and the Windows program's builds have no libsndfile).
std::string WriteToneWav(const std::string& path) {
    constexpr std::uint32_t kFrames = 4410;
    std::string bytes;
    const auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    bytes += "RIFF";
    put(36 + kFrames * 4, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(2, 2);
    put(44100, 4);
    put(44100 * 4, 4);
    put(4, 2);
    put(16, 2);
    bytes += "data";
    put(kFrames * 4, 4);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        const auto sample = static_cast<std::int16_t>(
            std::lrint(16000 * std::sin(2 * 3.141592653589793 * 440 * i / 44100)));
        put(static_cast<std::uint16_t>(sample), 2);
        put(static_cast<std::uint16_t>(sample), 2);
    }
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A module of four rows at speed 3 with one note (about a quarter of a second), or a tenth of a
// second of sound.
std::string WriteMusic(Music music, const ScratchDir& dir) {
    switch (music) {
        case Music::kModule: {
            XmModule module = EmptySong(4, 125, 1, 1);
            module.speed = 3;
            PutNote(module, 0, 0, 49, 1);
            return WriteModule(module, dir.File("song.xm"));
        }
        case Music::kSound:
            return WriteToneWav(dir.File("tone.wav"));
        case Music::kNone:
            break;
    }
    return "";
}

DWORD Perform(const Step& step, const std::string& path) {
    const char* file = path.c_str();
    switch (step.call) {
        case Call::kInit:
            return BASS_Init(-1, 44100, 0, nullptr);
        case Call::kStart:
            return BASS_Start();
        case Call::kFree:
            return BASS_Free();
        case Call::kStreamCreateFile:
            return BASS_StreamCreateFile(FALSE, file, 0, 0, 0);
        case Call::kMusicLoad:
            return BASS_MusicLoad(FALSE, file, 0, 0, 5);
        case Call::kStreamFromMemory:
            return BASS_StreamCreateFile(TRUE, file, 0, 4, 0);
        case Call::kModuleAtOffset:
            return BASS_MusicLoad(FALSE, file, 16, 0, 5);
        case Call::kSyncEnd:
            return BASS_ChannelSetSync(step.channel, BASS_SYNC_END, 0, OnEnd, step.user);
        case Call::kSyncNote:
            return BASS_ChannelSetSync(step.channel, BASS_SYNC_MUSICINST, 1 | (kSyncAnyNote << 16),
                                       OnNote, 0);
        case Call::kSyncBadType:
            return BASS_ChannelSetSync(step.channel, 99, 0, OnEnd, 0);
        case Call::kSyncNoProc:
            return BASS_ChannelSetSync(step.channel, BASS_SYNC_END, 0, nullptr, 0);
        case Call::kStreamPlay:
            return BASS_StreamPlay(step.channel, FALSE, 0);
        case Call::kMusicPlayEx:
            return BASS_MusicPlayEx(step.channel, 0, -1, TRUE);
        case Call::kRunToEnd:
            kContractBackend.runUntil([] { return !EndUsers().empty(); }, 3000);
            return static_cast<DWORD>(EndUsers().size());
    }
    return 0;
}

// How a case shows in the test's messages.
void PrintTo(const Case& test, std::ostream* os) {
    *os << test.name;
}

class AudioContractTest : public ::testing::TestWithParam<Case> {};

TEST_P(AudioContractTest, AnswersAsEveryBackendDoes) {
    const Case& test = GetParam();
    const ScratchDir dir(std::string("contract-") + test.name);
    const std::string path = WriteMusic(test.music, dir);
    {
        std::lock_guard<std::mutex> lock(g_endUsersLock);
        g_endUsers.clear();
    }
    kContractBackend.setUp(path);
    for (std::size_t i = 0; i < test.steps.size(); ++i) {
        const Step& step = test.steps[i];
        const DWORD result = Perform(step, path);
        if (step.expected == kSomeHandle) {
            EXPECT_NE(result, 0u) << kContractBackend.name << ", step " << i;
        } else {
            EXPECT_EQ(result, step.expected) << kContractBackend.name << ", step " << i;
        }
        if (step.call == Call::kRunToEnd && !EndUsers().empty()) {
            EXPECT_EQ(EndUsers().back(), step.user) << kContractBackend.name << ", step " << i;
        }
    }
    BASS_Free();
    kContractBackend.tearDown();
}

INSTANTIATE_TEST_SUITE_P(Sequences, AudioContractTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
