// The music start-up sequence and the sync callbacks that drive the effects from the notes.
#include "music/music.h"

#include "compose/scheduler.h"
#include "shell/shell.h"

std::atomic<std::uint8_t> g_musicEnded{0};
DWORD g_musicChannel = 0;
const char* g_musicFile = kMusicFile;

constexpr DWORD kSyncEveryNote = 0xFFFF0000u;  // high word 0xFFFF: every note of the instrument
constexpr DWORD kSyncedInstruments = 32;       // instruments 0 to 31 arm their slots
constexpr DWORD kModuleFlags = 5;

void StartMusic() {
    if (BASS_Init(-1, 44100, 0, GetForegroundWindow()) == 0) {
        FatalExit("Can't initialize device");
    }

    // A file the library plays as a sampled stream is taken first, else a module. When neither
    // opens, the channel is 0: the calls below do nothing and the show runs silent.
    const HSTREAM stream = BASS_StreamCreateFile(FALSE, g_musicFile, 0, 0, 0);
    HMUSIC module = 0;
    if (stream == 0) {
        module = BASS_MusicLoad(FALSE, g_musicFile, 0, 0, kModuleFlags);
    }
    g_musicChannel = stream != 0 ? stream : module;

    BASS_ChannelSetSync(g_musicChannel, BASS_SYNC_END, 0, OnMusicEnd, 0);
    for (DWORD instrument = 0; instrument < kSyncedInstruments; ++instrument) {
        BASS_ChannelSetSync(g_musicChannel, BASS_SYNC_MUSICINST, instrument | kSyncEveryNote,
                            OnInstrument, instrument);
    }
    BASS_Start();
    if (stream != 0) {
        BASS_StreamPlay(stream, FALSE, 0);
    } else {
        BASS_MusicPlayEx(module, 0, -1, TRUE);
    }
}

void CALLBACK OnMusicEnd(HSYNC, DWORD, DWORD, DWORD) {
    g_musicEnded.store(1, std::memory_order_relaxed);
}

// ArmEffectSlot writes active, trigger, note and volume in that order, and keeps a note that
// arrives while the slot's effect is being called.
void CALLBACK OnInstrument(HSYNC, DWORD, DWORD data, DWORD user) {
    ArmEffectSlot(g_effectSlots[user], static_cast<std::int32_t>(data & 0xFFFF),
                  static_cast<std::int32_t>(data >> 16));
}
