// The audio library on a real sound device: one device opened paused, one channel (a module played
// by the module player, or a stream read whole into memory), the mixer that fills the device's
// buffers, and the sync thread that calls the show's syncs at the moment their sound is heard.
//
// The mixer stamps each note and the end with the time it will be heard: the pull's own time,
// plus the device's latency, plus the event's offset in the buffer. A lock-free single-producer
// queue carries the stamped events to the sync thread, which sleeps until each is due and calls
// the matching syncs in order.
#include "platform/shared/audio/realtime_audio.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <semaphore.h>
#include <time.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/shared/audio/stream_decoder.h"
#include "platform/shared/audio/sync_rules.h"
#include "platform/shared/player/module_player.h"

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;
constexpr std::uint32_t kQueueSize = 8192;    // events in flight; a power of two
constexpr std::size_t kTickEventRoom = 4096;  // note starts of one pull, reserved up front

// A note or the end, with the AudioClockNs time at which it is heard.
struct HeardEvent {
    std::int64_t dueNs;
    DWORD type;  // BASS_SYNC_MUSICINST or BASS_SYNC_END
    DWORD instrument;
    DWORD note;
    DWORD data;
};

// Set-up, owned by the main thread.
bool g_initialised = false;
DWORD g_channel = 0;  // the open stream or module, 0 when none
bool g_channelStarted = false;

// The channel as the mixer plays it. The main thread holds the lock only to swap these.
std::mutex g_mixerLock;
ModulePlayer* g_module = nullptr;
std::vector<std::int16_t> g_stream;  // interleaved stereo
std::size_t g_streamFrame = 0;       // next frame of the stream
bool g_mixing = false;               // the channel plays
std::int64_t g_position = 0;         // frames handed out since the play call
bool g_endQueued = false;
std::vector<ModuleNoteEvent> g_tickEvents;  // reused by every pull; room reserved at set-up

// The queue from the mixer (producer) to the sync thread (consumer).
HeardEvent g_queue[kQueueSize];
std::atomic<std::uint32_t> g_queueHead{0};  // next event to take; written by the sync thread
std::atomic<std::uint32_t> g_queueTail{0};  // next free place; written by the mixer

// The sync thread and the syncs it calls.
std::thread g_syncThread;
std::atomic<bool> g_syncStop{false};
std::mutex g_syncsLock;  // the sync list, between registration and the sync thread
SyncList g_syncs;

// The sync thread's wake-up, posted by the mixer when it queued events and to stop the thread: a
// semaphore that the thread waits on, until a time of AudioClockNs or for good.
#ifdef _WIN32
HANDLE g_syncWake = nullptr;
LARGE_INTEGER g_counterFrequency;

void CreateWake() {
    g_syncWake = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
}
void DestroyWake() {
    CloseHandle(g_syncWake);
    g_syncWake = nullptr;
}
void PostWake() {
    ReleaseSemaphore(g_syncWake, 1, nullptr);
}
void WaitWake() {
    WaitForSingleObject(g_syncWake, INFINITE);
}
// Windows waits in whole milliseconds: rounded up, so that the thread never wakes before the due
// time (the system timer runs at 1 ms while the layer is initialised).
void WaitWakeUntil(std::int64_t dueNs) {
    const std::int64_t left = dueNs - AudioClockNs();
    if (left > 0) {
        WaitForSingleObject(g_syncWake, static_cast<DWORD>((left + 999999) / 1000000));
    }
}
#else
sem_t g_syncWake;

void CreateWake() {
    sem_init(&g_syncWake, 0, 0);
}
void DestroyWake() {
    sem_destroy(&g_syncWake);
}
void PostWake() {
    sem_post(&g_syncWake);
}
void WaitWake() {
    sem_wait(&g_syncWake);
}
void WaitWakeUntil(std::int64_t dueNs) {
    const timespec due = {static_cast<time_t>(dueNs / kNanosPerSecond),
                          static_cast<long>(dueNs % kNanosPerSecond)};
    sem_clockwait(&g_syncWake, CLOCK_MONOTONIC, &due);
}
#endif

// Called by the mixer only. A full queue drops the event rather than wait.
bool QueueEvent(const HeardEvent& event) {
    const std::uint32_t tail = g_queueTail.load(std::memory_order_relaxed);
    if (tail - g_queueHead.load(std::memory_order_acquire) == kQueueSize) {
        return false;
    }
    g_queue[tail % kQueueSize] = event;
    g_queueTail.store(tail + 1, std::memory_order_release);
    return true;
}

// When the frame at offset in a buffer handed over at nowNs is heard, with latency frames still
// to play before that buffer.
std::int64_t HeardAt(std::int64_t nowNs, std::int64_t latency, std::int64_t offset) {
    return nowNs + (offset + latency) * kNanosPerSecond / kModuleSampleRate;
}

// Calls the syncs that wait for the event. The list is copied so that a sync may register more.
void RunSyncs(const HeardEvent& event) {
    SyncRecord syncs[kMaxSyncs];
    int count;
    DWORD channel;
    {
        std::lock_guard<std::mutex> lock(g_syncsLock);
        count = g_syncs.count;
        std::copy(g_syncs.syncs, g_syncs.syncs + count, syncs);
        channel = g_channel;
    }
    for (int i = 0; i < count && !g_syncStop.load(std::memory_order_relaxed); ++i) {
        const SyncRecord& sync = syncs[i];
        if (sync.type != event.type) {
            continue;
        }
        if (sync.type == BASS_SYNC_MUSICINST &&
            !SyncWantsNote(sync.param, event.instrument, event.note)) {
            continue;
        }
        sync.proc(sync.handle, channel, event.data, sync.user);
    }
}

// The sync thread: takes the events in order and runs each when it is heard.
void SyncThreadMain() {
    while (!g_syncStop.load(std::memory_order_relaxed)) {
        const std::uint32_t head = g_queueHead.load(std::memory_order_relaxed);
        if (head == g_queueTail.load(std::memory_order_acquire)) {
            WaitWake();
            continue;
        }
        const HeardEvent event = g_queue[head % kQueueSize];
        if (event.dueNs > AudioClockNs()) {
            WaitWakeUntil(event.dueNs);  // woken early by new events or by the stop: look again
            continue;
        }
        g_queueHead.store(head + 1, std::memory_order_release);
        RunSyncs(event);
    }
}

// Puts a new channel (or none) in the mixer's hands and frees the one it replaces. The syncs of
// the old channel go with it.
void ReplaceChannel(DWORD handle, ModulePlayer* module, std::vector<std::int16_t> stream) {
    ModulePlayer* oldModule;
    {
        std::lock_guard<std::mutex> lock(g_mixerLock);
        oldModule = g_module;
        g_module = module;
        g_stream.swap(stream);
        g_streamFrame = 0;
        g_mixing = false;
        g_position = 0;
        g_endQueued = false;
    }
    CloseModulePlayer(oldModule);
    std::lock_guard<std::mutex> lock(g_syncsLock);
    g_channel = handle;
    g_channelStarted = false;
    g_syncs.count = 0;
}

bool StartChannel(DWORD handle) {
    if (!g_initialised || handle == 0 || handle != g_channel || g_channelStarted) {
        return false;
    }
    g_channelStarted = true;
    std::lock_guard<std::mutex> lock(g_mixerLock);
    g_mixing = true;
    return true;
}

}  // namespace

std::int64_t AudioClockNs() {
#ifdef _WIN32
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const std::int64_t frequency = g_counterFrequency.QuadPart;
    return now.QuadPart / frequency * kNanosPerSecond +
           now.QuadPart % frequency * kNanosPerSecond / frequency;
#else
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
#endif
}

void AudioPull(std::int16_t* stereo, int frames, std::int64_t latencyFrames) {
    const std::int64_t now = AudioClockNs();
    std::size_t done = 0;
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(g_mixerLock);
        const std::size_t wanted = static_cast<std::size_t>(std::max(frames, 0));
        if (g_mixing && g_module != nullptr) {
            g_tickEvents.clear();
            done = RenderModule(g_module, stereo, wanted, &g_tickEvents);
            for (const ModuleNoteEvent& note : g_tickEvents) {
                const DWORD data =
                    SyncNoteData(static_cast<DWORD>(note.note), static_cast<DWORD>(note.volume));
                queued |= QueueEvent({HeardAt(now, latencyFrames, note.frame - g_position),
                                      BASS_SYNC_MUSICINST, static_cast<DWORD>(note.instrument),
                                      static_cast<DWORD>(note.note), data});
            }
        } else if (g_mixing) {
            const std::size_t left = g_stream.size() / 2 - g_streamFrame;
            done = std::min(wanted, left);
            if (done > 0) {
                std::memcpy(stereo, g_stream.data() + g_streamFrame * 2,
                            done * 2 * sizeof(std::int16_t));
            }
            g_streamFrame += done;
        }
        if (g_mixing) {
            g_position += static_cast<std::int64_t>(done);
            const bool ended =
                g_module != nullptr ? ModuleEnded(g_module) : g_streamFrame == g_stream.size() / 2;
            if (ended && !g_endQueued) {
                g_endQueued = true;
                g_mixing = false;
                queued |= QueueEvent({HeardAt(now, latencyFrames, static_cast<std::int64_t>(done)),
                                      BASS_SYNC_END, 0, 0, 0});
            }
        }
        std::memset(stereo + done * 2, 0, (wanted - done) * 2 * sizeof(std::int16_t));
    }
    if (queued) {
        PostWake();
    }
}

// Opens the output device at 44,100 Hz whatever the rate asked for (the player's rate), paused
// until BASS_Start; device, flags and window are not used. 0 when there is no device.
BOOL WINAPI BASS_Init(int, DWORD, DWORD, HWND) {
    if (g_initialised || !OpenAudioDevice()) {
        return FALSE;
    }
#ifdef _WIN32
    QueryPerformanceFrequency(&g_counterFrequency);
    timeBeginPeriod(1);  // the sync thread's waits to the millisecond
#endif
    g_queueHead.store(0);
    g_queueTail.store(0);
    g_syncStop.store(false);
    // The mixer only touches the note list while a module plays, and none does yet.
    g_tickEvents.reserve(kTickEventRoom);
    CreateWake();
    g_syncThread = std::thread(SyncThreadMain);
    g_initialised = true;
    return TRUE;
}

// Whole files only, read from disk (memory, offset and length other than 0: no stream).
HSTREAM WINAPI BASS_StreamCreateFile(BOOL memory, const void* file, DWORD offset, DWORD length,
                                     DWORD) {
    if (!g_initialised || memory || file == nullptr || offset != 0 || length != 0) {
        return 0;
    }
    std::vector<std::int16_t> stream;
    std::string error;
    if (!DecodeStreamFile(static_cast<const char*>(file), &stream, &error)) {
        return 0;
    }
    ReplaceChannel(kStreamHandle, nullptr, std::move(stream));
    return kStreamHandle;
}

// Whole files only, as for streams; the flags are not used.
HMUSIC WINAPI BASS_MusicLoad(BOOL memory, const void* file, DWORD offset, DWORD length, DWORD) {
    if (!g_initialised || memory || file == nullptr || offset != 0 || length != 0) {
        return 0;
    }
    std::string error;
    ModulePlayer* module = OpenModulePlayer(static_cast<const char*>(file), &error);
    if (module == nullptr) {
        return 0;
    }
    ReplaceChannel(kModuleHandle, module, {});
    return kModuleHandle;
}

HSYNC WINAPI BASS_ChannelSetSync(DWORD channel, DWORD type, DWORD param, SYNCPROC* proc,
                                 DWORD user) {
    if (!g_initialised || channel == 0 || channel != g_channel) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_syncsLock);
    return AddSync(g_syncs, type, param, proc, user);
}

// Starts the output: the device plays silence until a channel plays.
BOOL WINAPI BASS_Start() {
    if (!g_initialised) {
        return FALSE;
    }
    StartAudioDevice();
    return TRUE;
}

// A channel plays once, from its start.
BOOL WINAPI BASS_StreamPlay(HSTREAM stream, BOOL, DWORD) {
    return StartChannel(stream) ? TRUE : FALSE;
}

BOOL WINAPI BASS_MusicPlayEx(HMUSIC module, DWORD, int, BOOL) {
    return StartChannel(module) ? TRUE : FALSE;
}

// The sound stops at once with the device; then the sync thread is stopped and joined, so that no
// sync runs after the return, and the channel is freed.
BOOL WINAPI BASS_Free() {
    if (!g_initialised) {
        return FALSE;
    }
    CloseAudioDevice();
    g_syncStop.store(true);
    PostWake();
    g_syncThread.join();
    DestroyWake();
#ifdef _WIN32
    timeEndPeriod(1);
#endif
    ReplaceChannel(0, nullptr, {});
    g_initialised = false;
    return TRUE;
}
