// The module player: libxmp renders one tick at a time, the note tracker reads the tick's note
// starts, and the frames and events are handed out as the caller asks for them.
#include "audio/player/module_player.h"

#include <sys/stat.h>
#include <xmp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/player/module_player_testing.h"
#include "audio/player/note_events.h"

// An envelope-position effect (Lxx) taken out of a cell until every channel that plays the cell's
// track has an instrument: libxmp 4.5 reads outside its instrument list when Lxx comes on a
// channel that has none yet. Without an instrument the channel is silent and the effect changes
// nothing, so the sound stays the same.
struct HeldEnvelopePosition {
    xmp_event* cell;       // in the sounding context's module
    xmp_event* probeCell;  // the same cell in the probe's
    bool second;           // in the cell's second effect column
    unsigned char param;
    std::uint64_t channels;  // the channels whose patterns use the cell's track
};

struct ModulePlayer {
    xmp_context context = nullptr;  // the sound
    xmp_context probe = nullptr;    // the same module, played alongside for note volumes
    const xmp_module* module = nullptr;
    NoteTracker tracker;
    xmp_frame_info info;                 // the tick being handed out
    xmp_frame_info probeInfo;            // the same tick on the probe
    const std::int16_t* tick = nullptr;  // its frames, in libxmp's buffer until the next tick
    int tickFrames = 0;
    int tickOffset = 0;                     // frames of the tick already handed out
    std::int64_t played = 0;                // frames handed out since the start
    std::int64_t limit = kModuleMaxFrames;  // playback ends by force at the tick reaching it
    int emptyTicks = 0;                     // ticks in a row that held no frame
    bool ended = false;
    std::int64_t endFrame = -1;
    NoteStart starts[XMP_MAX_CHANNELS];
    bool mapped = false;  // the note map below turns the notes into the effects they arm
    ModuleNoteMap map;
    std::array<bool, kModuleMapInstruments + 1> secondTurn{};  // an in-turn instrument's next
    std::vector<HeldEnvelopePosition> heldEnvelopePositions;   // until their channels are ready
    std::uint64_t channelsWithInstrument = 0;
};

namespace {

// The note map of the modules opened next, when one is set.
bool g_noteMapSet = false;
ModuleNoteMap g_noteMap;

// Ticks without a frame are not music; this many in a row end playback rather than spin.
constexpr int kMaxEmptyTicks = 1000;
// Frames per call when a whole module is rendered.
constexpr int kRenderChunkFrames = 4096;

std::string LoadErrorText(int code) {
    switch (-code) {
        case XMP_ERROR_FORMAT:
            return kModuleFormatUnknown;
        case XMP_ERROR_LOAD:
            return "the module is corrupt or truncated";
        case XMP_ERROR_DEPACK:
            return "the packed module cannot be unpacked";
        case XMP_ERROR_SYSTEM:
            return std::strerror(errno);
        default:
            return "the module cannot be loaded (libxmp error " + std::to_string(-code) + ")";
    }
}

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
}

static_assert(XMP_MAX_CHANNELS <= 64, "a channel set is one 64-bit word");

constexpr int kFxEnvelopePosition = 0x15;  // libxmp's number of XM's Lxx

xmp_module* ModuleOf(xmp_context context) {
    xmp_module_info info;
    xmp_get_module_info(context, &info);
    return info.mod;
}

// Takes out every Lxx whose cell names no instrument the channel could play, in both contexts,
// and remembers it; called before playback starts.
void HoldEnvelopePositions(ModulePlayer* player) {
    xmp_module* module = ModuleOf(player->context);
    xmp_module* probe = ModuleOf(player->probe);
    if (module == nullptr || probe == nullptr || module->xxp == nullptr || module->xxt == nullptr ||
        probe->xxt == nullptr || module->trk != probe->trk) {
        return;
    }
    const int channels = std::clamp(module->chn, 0, XMP_MAX_CHANNELS);
    std::vector<std::uint64_t> users(static_cast<std::size_t>(std::max(module->trk, 0)), 0);
    for (int p = 0; p < module->pat; ++p) {
        const xmp_pattern* pattern = module->xxp[p];
        for (int c = 0; pattern != nullptr && c < channels; ++c) {
            const int track = pattern->index[c];
            if (track >= 0 && track < module->trk) {
                users[static_cast<std::size_t>(track)] |= std::uint64_t{1} << c;
            }
        }
    }
    for (int t = 0; t < module->trk; ++t) {
        xmp_track* track = module->xxt[t];
        xmp_track* probeTrack = probe->xxt[t];
        if (track == nullptr || probeTrack == nullptr || users[static_cast<std::size_t>(t)] == 0) {
            continue;
        }
        for (int row = 0; row < std::min(track->rows, probeTrack->rows); ++row) {
            xmp_event& cell = track->event[row];
            const int ins = cell.ins - 1;
            const bool playable =
                ins >= 0 && ins < module->ins && module->xxi != nullptr && module->xxi[ins].nsm > 0;
            if (playable) {
                continue;
            }
            for (const bool second : {false, true}) {
                unsigned char& type = second ? cell.f2t : cell.fxt;
                if (type != kFxEnvelopePosition) {
                    continue;
                }
                xmp_event& probeCell = probeTrack->event[row];
                player->heldEnvelopePositions.push_back({&cell, &probeCell, second,
                                                         second ? cell.f2p : cell.fxp,
                                                         users[static_cast<std::size_t>(t)]});
                type = 0;
                (second ? cell.f2p : cell.fxp) = 0;
                (second ? probeCell.f2t : probeCell.fxt) = 0;
                (second ? probeCell.f2p : probeCell.fxp) = 0;
            }
        }
    }
}

// Puts back the held Lxx effects whose channels all have an instrument now; called after each
// tick, once the note tracker has read it.
void ReleaseEnvelopePositions(ModulePlayer* player) {
    if (player->heldEnvelopePositions.empty()) {
        return;
    }
    std::uint64_t ready = 0;
    for (int c = 0; c < player->tracker.channels; ++c) {
        if (player->tracker.channel[c].instrument >= 0) {
            ready |= std::uint64_t{1} << c;
        }
    }
    if (ready == player->channelsWithInstrument) {
        return;
    }
    player->channelsWithInstrument = ready;
    std::vector<HeldEnvelopePosition>& held = player->heldEnvelopePositions;
    for (std::size_t i = 0; i < held.size();) {
        const HeldEnvelopePosition& h = held[i];
        if ((h.channels & ~ready) != 0) {
            ++i;
            continue;
        }
        for (xmp_event* cell : {h.cell, h.probeCell}) {
            (h.second ? cell->f2t : cell->fxt) = kFxEnvelopePosition;
            (h.second ? cell->f2p : cell->fxp) = h.param;
        }
        held[i] = held.back();
        held.pop_back();
    }
}

// Frees what a player holds; the contexts may be null or hold no module.
void FreePlayer(ModulePlayer* player) {
    for (xmp_context context : {player->context, player->probe}) {
        if (context == nullptr) {
            continue;
        }
        const int state = xmp_get_player(context, XMP_PLAYER_STATE);
        if (state == XMP_STATE_PLAYING) {
            xmp_end_player(context);
        }
        if (state != XMP_STATE_UNLOADED) {
            xmp_release_module(context);
        }
        xmp_free_context(context);
    }
    delete player;
}

// Loads the module into both contexts with load(context) and starts playback. On failure
// frees everything and returns nullptr with the reason in *error.
template <typename Load>
ModulePlayer* StartPlayer(Load load, std::string* error) {
    ModulePlayer* player = new ModulePlayer;
    player->context = xmp_create_context();
    player->probe = xmp_create_context();
    if (player->context == nullptr || player->probe == nullptr) {
        FreePlayer(player);
        SetError(error, "out of memory");
        return nullptr;
    }
    for (xmp_context context : {player->context, player->probe}) {
        const int loaded = load(context);
        if (loaded != 0) {
            SetError(error, LoadErrorText(loaded));
            FreePlayer(player);
            return nullptr;
        }
    }
    PrepareVolumeProbe(player->probe);
    HoldEnvelopePositions(player);
    // The probe's sound is never heard: the lowest rate and no interpolation keep it cheap.
    // Its ticks follow the same rows whatever the rate. It mixes in stereo: libxmp 4.5's mono
    // mixer reads past the end of some samples.
    int started = xmp_start_player(player->context, kModuleSampleRate, 0);
    if (started == 0) {
        started = xmp_start_player(player->probe, XMP_MIN_SRATE, XMP_FORMAT_8BIT);
    }
    if (started != 0) {
        FreePlayer(player);
        SetError(error, "the player cannot start the module (libxmp error " +
                            std::to_string(-started) + ")");
        return nullptr;
    }
    xmp_set_player(player->probe, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);

    xmp_module_info moduleInfo;
    xmp_get_module_info(player->context, &moduleInfo);
    player->module = moduleInfo.mod;
    ResetNoteTracker(player->tracker, player->module);
    player->mapped = g_noteMapSet;
    player->map = g_noteMap;
    std::memset(&player->info, 0, sizeof player->info);
    std::memset(&player->probeInfo, 0, sizeof player->probeInfo);
    return player;
}

void EndPlayback(ModulePlayer* player) {
    player->ended = true;
    player->endFrame = player->played;
    player->tick = nullptr;
    player->tickFrames = 0;
    player->tickOffset = 0;
}

// Queues the events the note map gives a note started on this tick: the effects its instrument
// arms, by where its row lies in the beat.
void AddMappedEvents(ModulePlayer* player, const NoteStart& s,
                     std::vector<ModuleNoteEvent>* events) {
    if (s.instrument > kModuleMapInstruments) {
        events->push_back({player->played, s.instrument, s.note, s.volume, s.channel});
        return;
    }
    const ModuleInstrumentArming& arming =
        player->map.instruments[static_cast<std::size_t>(s.instrument)];
    const int beat = std::max(player->map.rowsPerBeat, 1);
    const int row = player->info.row;
    int effect = arming.effect;
    int second = 0;
    switch (arming.arming) {
        case NoteArming::kOne:
            break;
        case NoteArming::kInTurn: {
            bool& turn = player->secondTurn[static_cast<std::size_t>(s.instrument)];
            effect = turn ? arming.second : arming.effect;
            turn = !turn;
            break;
        }
        case NoteArming::kBarAlso:
            second = row % (4 * beat) == 0 ? arming.second : 0;
            break;
        case NoteArming::kOffBeatAlso:
            second = beat % 2 == 0 && row % beat == beat / 2 ? arming.second : 0;
            break;
    }
    for (const int armed : {effect, second}) {
        if (armed != 0) {
            events->push_back({player->played, armed, s.note, s.volume, s.channel});
        }
    }
}

// Plays the next tick and queues its note events. Returns false when the music has ended.
bool NextTick(ModulePlayer* player, std::vector<ModuleNoteEvent>* events) {
    if (player->played >= player->limit) {
        return false;
    }
    if (xmp_play_frame(player->context) != 0) {
        return false;
    }
    xmp_get_frame_info(player->context, &player->info);
    // libxmp counts a loop when playback passes the last order or jumps back to a row already
    // played; what it plays then is the start of the replay and is not delivered.
    if (player->info.loop_count > 0) {
        return false;
    }
    player->tick = static_cast<const std::int16_t*>(player->info.buffer);
    player->tickFrames = player->tick != nullptr
                             ? std::max(player->info.buffer_size, 0) / (2 * kModuleOutputChannels)
                             : 0;
    player->tickOffset = 0;
    if (player->tickFrames == 0) {
        if (++player->emptyTicks >= kMaxEmptyTicks) {
            return false;
        }
    } else {
        player->emptyTicks = 0;
    }

    // The probe plays the same tick; should it ever fall out of step, its volumes are not used.
    xmp_play_frame(player->probe);
    xmp_get_frame_info(player->probe, &player->probeInfo);
    const bool inStep = player->probeInfo.pos == player->info.pos &&
                        player->probeInfo.row == player->info.row &&
                        player->probeInfo.frame == player->info.frame;
    const int count = TrackNoteTick(player->tracker, player->info,
                                    inStep ? player->probeInfo : player->info, player->starts);
    ReleaseEnvelopePositions(player);
    if (events != nullptr) {
        for (int i = 0; i < count; ++i) {
            const NoteStart& s = player->starts[i];
            if (player->mapped) {
                AddMappedEvents(player, s, events);
            } else {
                events->push_back({player->played, s.instrument, s.note, s.volume, s.channel});
            }
        }
    }
    return true;
}

}  // namespace

ModulePlayer* OpenModulePlayer(const std::string& path, std::string* error) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        SetError(error, path + ": " + std::strerror(errno));
        return nullptr;
    }
    // libxmp would wait forever on a pipe or a device, and reads a file to its end twice.
    if (!S_ISREG(info.st_mode)) {
        SetError(error,
                 path + (S_ISDIR(info.st_mode) ? ": is a directory" : ": not a regular file"));
        return nullptr;
    }
    if (info.st_size > kModuleMaxFileBytes) {
        SetError(error,
                 path + ": " + std::to_string(info.st_size) + " bytes, too large for a module");
        return nullptr;
    }
    ModulePlayer* player = StartPlayer(
        [&path](xmp_context context) { return xmp_load_module(context, path.c_str()); }, error);
    if (player == nullptr && error != nullptr) {
        *error = path + ": " + *error;
    }
    return player;
}

bool IsModuleFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_size <= kModuleMaxFileBytes && xmp_test_module(path.c_str(), nullptr) == 0;
}

ModulePlayer* OpenModulePlayerFromMemory(const void* data, std::size_t size, std::string* error) {
    if (data == nullptr || size == 0) {
        SetError(error, "the module is empty");
        return nullptr;
    }
    return StartPlayer(
        [data, size](xmp_context context) {
            return xmp_load_module_from_memory(context, data, static_cast<long>(size));
        },
        error);
}

void CloseModulePlayer(ModulePlayer* player) {
    if (player != nullptr) {
        FreePlayer(player);
    }
}

std::size_t RenderModule(ModulePlayer* player, std::int16_t* stereo, std::size_t frames,
                         std::vector<ModuleNoteEvent>* events) {
    std::size_t done = 0;
    while (done < frames && !player->ended) {
        if (player->tickOffset == player->tickFrames) {
            if (!NextTick(player, events)) {
                EndPlayback(player);
                break;
            }
            continue;
        }
        const std::size_t count = std::min(
            frames - done, static_cast<std::size_t>(player->tickFrames - player->tickOffset));
        std::memcpy(
            stereo + done * kModuleOutputChannels,
            player->tick + static_cast<std::size_t>(player->tickOffset) * kModuleOutputChannels,
            count * kModuleOutputChannels * sizeof(std::int16_t));
        player->tickOffset += static_cast<int>(count);
        player->played += static_cast<std::int64_t>(count);
        done += count;
    }
    return done;
}

void SetModuleNoteMap(const ModuleNoteMap* map) {
    g_noteMapSet = map != nullptr;
    g_noteMap = map != nullptr ? *map : ModuleNoteMap{};
}

void SetModuleFrameLimit(ModulePlayer* player, std::int64_t frames) {
    player->limit = std::clamp<std::int64_t>(frames, 0, kModuleMaxFrames);
}

bool ModuleEnded(const ModulePlayer* player) {
    return player->ended;
}

std::int64_t ModuleEndFrame(const ModulePlayer* player) {
    return player->endFrame;
}

std::int64_t ModuleFramesPlayed(const ModulePlayer* player) {
    return player->played;
}

std::string ModuleTitle(const ModulePlayer* player) {
    return std::string(player->module->name, strnlen(player->module->name, XMP_NAME_SIZE));
}

ModuleRendering RenderWholeModule(ModulePlayer* player, std::int64_t maxFrames, bool keepPcm) {
    ModuleRendering rendering;
    const std::int64_t limit = std::clamp<std::int64_t>(maxFrames, 0, kModuleMaxFrames);
    std::vector<std::int16_t> scratch(keepPcm ? 0 : kRenderChunkFrames * kModuleOutputChannels);
    while (rendering.frames < limit && !player->ended) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::int64_t>(kRenderChunkFrames, limit - rendering.frames));
        std::int16_t* out = scratch.data();
        if (keepPcm) {
            rendering.pcm.resize(static_cast<std::size_t>(rendering.frames + want) *
                                 kModuleOutputChannels);
            out = rendering.pcm.data() +
                  static_cast<std::size_t>(rendering.frames) * kModuleOutputChannels;
        }
        rendering.frames +=
            static_cast<std::int64_t>(RenderModule(player, out, want, &rendering.events));
    }
    if (keepPcm) {
        rendering.pcm.resize(static_cast<std::size_t>(rendering.frames) * kModuleOutputChannels);
    }
    rendering.endFrame = player->endFrame;
    return rendering;
}
