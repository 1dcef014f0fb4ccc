// The music start-up sequence and the sync callbacks that drive the effects from the notes.
#include "music/music.h"

#include "compose/scheduler.h"
#include "music/playlist.h"
#include "shell/shell.h"

std::atomic<std::uint8_t> g_musicEnded{0};
DWORD g_musicChannel = 0;
const char* g_musicFile = kMusicFile;

constexpr DWORD kSyncEveryNote = 0xFFFF0000u;  // high word 0xFFFF: every note of the instrument
constexpr DWORD kSyncedInstruments = 32;       // instruments 0 to 31 arm their slots
constexpr DWORD kModuleFlags = 5;

namespace {

bool g_playlistDone = false;    // the list has no file left to play
bool g_keepUnplayable = false;  // a list of one file: one that cannot play gives the silent show

// Opens file as a stream, else as a module, registers the syncs and starts playback from the
// beginning. False when it opened as neither: the channel is 0, the calls after the loads do
// nothing and the music stays silent.
bool PlayMusicFile(const char* file) {
    // A file the library plays as a sampled stream is taken first, else a module.
    const HSTREAM stream = BASS_StreamCreateFile(FALSE, file, 0, 0, 0);
    HMUSIC module = 0;
    if (stream == 0) {
        module = BASS_MusicLoad(FALSE, file, 0, 0, kModuleFlags);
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
    return g_musicChannel != 0;
}

// Plays the playlist's file in turn, or, dropping each file that cannot play from the list (its
// line said why), the first after it that can. False when none is left.
bool PlayFromPlaylist() {
    for (;;) {
        g_musicEnded.store(0, std::memory_order_relaxed);
        if (PlayMusicFile(PlaylistFile()) || g_keepUnplayable) {
            return true;
        }
        if (!PlaylistDropFile()) {
            g_playlistDone = true;
            return false;
        }
    }
}

}  // namespace

void StartMusic() {
    if (BASS_Init(-1, 44100, 0, GetForegroundWindow()) == 0) {
        FatalExit("Can't initialize device");
    }
    g_playlistDone = false;
    if (PlaylistSize() == 0) {
        PlayMusicFile(g_musicFile);
        return;
    }
    // A list where no file can play ends the show.
    g_keepUnplayable = PlaylistSize() == 1;
    if (!PlayFromPlaylist()) {
        g_musicEnded.store(1, std::memory_order_relaxed);
    }
}

bool StartNextMusic(int step) {
    if (g_playlistDone || !PlaylistStep(step)) {
        g_playlistDone = true;
        return false;
    }
    return PlayFromPlaylist();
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
