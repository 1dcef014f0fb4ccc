// The audio library's transport on a real sound device: one device opened paused, one channel (a
// module played by the module player, or a sound file streamed by the decoder thread), the mixer
// that fills the device's buffers, and the sync thread that runs the show's syncs at the moment
// their sound is heard. The library's rules (audio_library.cpp) are above it.
//
// The mixer stamps each note and the end with the time it will be heard: the pull's own time,
// plus the device's latency, plus the event's offset in the buffer. A lock-free single-producer
// queue carries the stamped events to the sync thread, which sleeps until each is due and calls
// the matching syncs in order.
//
// A stream is decoded block by block on a decoder thread of this layer, never whole: the thread
// keeps a ring of kStreamRingFrames decoded frames filled ahead of the mixer, so memory stays the
// same whatever the file's length and nothing waits for the decoding but the first block. Every
// block passes the decoder's block hook (stream_decoder.h) on that thread before it enters the
// ring; the notes the hook returns travel to the mixer through a queue of their own and are
// stamped and synced as a module's notes are.
#include "audio/mixer/realtime_audio.h"
#include "audio/mixer/realtime_audio_testing.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <semaphore.h>
#include <time.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/decoder/stream_decoder.h"
#include "audio/library/audio_library.h"
#include "audio/player/module_player.h"

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;
constexpr std::uint32_t kQueueSize = 8192;            // events in flight; a power of two
constexpr std::size_t kTickEventRoom = 4096;          // note starts of one pull, reserved up front
constexpr std::uint32_t kStreamNoteQueueSize = 4096;  // stream notes in flight; a power of two
constexpr auto kDecoderIdleWait = std::chrono::milliseconds(5);  // a full ring's recheck

// Milliseconds added to every event's heard time (SetAudioVisualOffsetMs); set before BASS_Init.
int g_avOffsetMs = 0;

// A note or the end, with the AudioClockNs time at which it is heard.
struct StampedEvent {
    std::int64_t dueNs;
    HeardEvent event;
};

// The channel as the mixer plays it. The main thread holds the lock only to swap these.
std::mutex g_mixerLock;
ModulePlayer* g_module = nullptr;
bool g_streaming = false;     // the channel is the stream of the decoder thread
bool g_mixing = false;        // the channel plays
std::int64_t g_position = 0;  // frames handed out since the play call
bool g_endQueued = false;
std::vector<ModuleNoteEvent> g_tickEvents;  // reused by every pull; room reserved at set-up

// The stream: its decoder, owned by the decoder thread while it runs, and the ring of decoded
// interleaved stereo frames from that thread (producer) to the mixer (consumer). The counters
// only grow; a frame's place in the ring is its number modulo kStreamRingFrames.
StreamDecoder* g_decoder = nullptr;
std::string g_streamFile;  // its name, for messages
std::thread g_decoderThread;
std::atomic<bool> g_decoderStop{false};
std::int16_t g_ring[kStreamRingFrames * 2];
std::atomic<std::uint64_t> g_ringWritten{0};  // frames put in; written by the decoder thread
std::atomic<std::uint64_t> g_ringRead{0};     // frames taken out; written by the mixer
std::atomic<bool> g_streamDecoded{false};     // every frame of the stream is in the ring
std::int16_t g_decodedBlock[kStreamBlockFrames * 2];  // the decoder thread's block in hand
std::vector<ModuleNoteEvent> g_blockNotes;            // the block hook's notes of that block

// The notes of the block hook, from the decoder thread (producer) to the mixer (consumer), in
// order of position; each is queued before the frames it sounds in enter the ring.
ModuleNoteEvent g_streamNotes[kStreamNoteQueueSize];
std::atomic<std::uint32_t> g_streamNotesHead{0};  // written by the mixer
std::atomic<std::uint32_t> g_streamNotesTail{0};  // written by the decoder thread
std::atomic<std::uint64_t> g_lateStreamNotes{0};  // notes that reached the mixer after their frame

// The player's controls on the channel, under the mixer's lock: the pause, the module's file (a
// seek back plays it again from its start), and the volume of all the sound.
bool g_channelPaused = false;
std::string g_modulePath;
std::atomic<int> g_volumePercent{100};
constexpr std::size_t kSeekChunkFrames = 4096;  // frames a seek renders at a time, unheard

const char* g_unplayableOutcome = "the show runs silent";  // how the line on unplayable music ends

// The queue from the mixer (producer) to the sync thread (consumer).
StampedEvent g_queue[kQueueSize];
std::atomic<std::uint32_t> g_queueHead{0};  // next event to take; written by the sync thread
std::atomic<std::uint32_t> g_queueTail{0};  // next free place; written by the mixer

// The live source that stands for the music, when there is one (main thread), and whether it is
// listening.
const LiveSource* g_liveSource = nullptr;
bool g_listening = false;

// The sync thread, which hands the events to the library's syncs.
std::thread g_syncThread;
std::atomic<bool> g_syncStop{false};

// The sync thread's wake-up, posted by the mixer when it queued events and to stop the thread: a
// semaphore that the thread waits on, until a time of AudioClockNs or for good.
#ifdef _WIN32
HANDLE g_syncWake = nullptr;
LARGE_INTEGER g_counterFrequency;

bool CreateWake() {
    g_syncWake = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
    return g_syncWake != nullptr;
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

bool CreateWake() {
    return sem_init(&g_syncWake, 0, 0) == 0;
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

// Called by the mixer only (or, with a live source, by its thread: no mixer runs). A full queue
// drops the event rather than wait.
bool QueueEvent(const StampedEvent& event) {
    const std::uint32_t tail = g_queueTail.load(std::memory_order_relaxed);
    if (tail - g_queueHead.load(std::memory_order_acquire) == kQueueSize) {
        return false;
    }
    g_queue[tail % kQueueSize] = event;
    g_queueTail.store(tail + 1, std::memory_order_release);
    return true;
}

// When the frame at offset in a buffer handed over at nowNs is heard, with latency frames still
// to play before that buffer; the user's audio-visual offset is added here, once for every event.
std::int64_t HeardAt(std::int64_t nowNs, std::int64_t latency, std::int64_t offset) {
    return nowNs + (offset + latency) * kNanosPerSecond / kModuleSampleRate +
           std::int64_t{g_avOffsetMs} * (kNanosPerSecond / 1000);
}

// The sync thread: takes the events in order and runs each when it is heard.
void SyncThreadMain() {
    while (!g_syncStop.load(std::memory_order_relaxed)) {
        const std::uint32_t head = g_queueHead.load(std::memory_order_relaxed);
        if (head == g_queueTail.load(std::memory_order_acquire)) {
            WaitWake();
            continue;
        }
        const StampedEvent stamped = g_queue[head % kQueueSize];
        if (stamped.dueNs > AudioClockNs()) {
            WaitWakeUntil(stamped.dueNs);  // woken early by new events or by the stop: look again
            continue;
        }
        g_queueHead.store(head + 1, std::memory_order_release);
        RunHeardSyncs(stamped.event);
    }
}

// Decodes the next block and puts it, with its notes, in the ring. The caller has checked that
// the ring has room for a block. False once the stream has no more frames. Called by the decoder
// thread, and once by LoadStream before that thread starts.
bool DecodeIntoRing() {
    g_blockNotes.clear();
    const std::size_t frames = DecodeStreamBlock(g_decoder, g_decodedBlock, &g_blockNotes);
    for (const ModuleNoteEvent& note : g_blockNotes) {
        // The mixer takes notes as it plays; a full queue waits for it (or for the stop).
        for (;;) {
            const std::uint32_t tail = g_streamNotesTail.load(std::memory_order_relaxed);
            if (tail - g_streamNotesHead.load(std::memory_order_acquire) < kStreamNoteQueueSize) {
                g_streamNotes[tail % kStreamNoteQueueSize] = note;
                g_streamNotesTail.store(tail + 1, std::memory_order_release);
                break;
            }
            if (g_decoderStop.load(std::memory_order_relaxed)) {
                return false;
            }
            std::this_thread::sleep_for(kDecoderIdleWait);
        }
    }
    if (frames == 0) {
        const std::string& error = StreamDecodeError(g_decoder);
        if (!error.empty()) {
            ReportAudioProblem(g_streamFile + ": cannot be read further (" + error +
                               "); the music ends there");
        }
        g_streamDecoded.store(true, std::memory_order_release);
        return false;
    }
    const std::uint64_t written = g_ringWritten.load(std::memory_order_relaxed);
    const std::size_t start = static_cast<std::size_t>(written % kStreamRingFrames);
    const std::size_t first = std::min(frames, kStreamRingFrames - start);
    std::memcpy(g_ring + start * 2, g_decodedBlock, first * 2 * sizeof(std::int16_t));
    std::memcpy(g_ring, g_decodedBlock + first * 2, (frames - first) * 2 * sizeof(std::int16_t));
    g_ringWritten.store(written + frames, std::memory_order_release);
    return true;
}

bool RingHasRoomForBlock() {
    const std::uint64_t filled =
        g_ringWritten.load(std::memory_order_relaxed) - g_ringRead.load(std::memory_order_acquire);
    return kStreamRingFrames - filled >= kStreamBlockFrames;
}

// The decoder thread: keeps the ring filled until the stream's end or the stop.
void DecoderThreadMain() {
    while (!g_decoderStop.load(std::memory_order_relaxed)) {
        if (!RingHasRoomForBlock()) {
            std::this_thread::sleep_for(kDecoderIdleWait);
        } else if (!DecodeIntoRing()) {
            return;
        }
    }
}

// Stops and joins the decoder thread. Main thread only.
void StopDecoding() {
    if (g_decoderThread.joinable()) {
        g_decoderStop.store(true);
        g_decoderThread.join();
    }
}

// Empties the ring and the notes' queue and fills the ring from the decoder's place on, then
// starts the decoder thread for the rest. Main thread only, while the mixer takes nothing from
// the stream and no decoder thread runs.
void StartDecoding() {
    g_ringWritten.store(0);
    g_ringRead.store(0);
    g_streamNotesHead.store(0);
    g_streamNotesTail.store(0);
    g_streamDecoded.store(false);
    g_decoderStop.store(false);
    // A block hook that gives its notes late must be further ahead than that before the stream
    // plays, or its first notes would come after their sound.
    const std::uint64_t primed = static_cast<std::uint64_t>(StreamBlockHookLag()) + 1;
    bool more = true;
    while (more && g_ringWritten.load() < primed && RingHasRoomForBlock()) {
        more = DecodeIntoRing();
    }
    if (more) {
        g_decoderThread = std::thread(DecoderThreadMain);
    }
}

// Stops and joins the decoder thread and frees the stream's decoder. Main thread only.
void StopStream() {
    StopDecoding();
    CloseStreamDecoder(g_decoder);
    g_decoder = nullptr;
}

// Puts a new channel (or none) in the mixer's hands and frees the one it replaces. A new stream's
// decoder is in g_decoder with its first block in the ring, and streaming says so.
void ReplaceChannel(ModulePlayer* module, bool streaming) {
    ModulePlayer* oldModule;
    {
        std::lock_guard<std::mutex> lock(g_mixerLock);
        oldModule = g_module;
        g_module = module;
        g_streaming = streaming;
        g_mixing = false;
        g_position = 0;
        g_endQueued = false;
        g_channelPaused = false;
    }
    CloseModulePlayer(oldModule);
    if (!streaming) {
        StopStream();
    }
}

// Says why the music file plays neither as a stream nor as a module, once the module loader has
// refused it too: the file's own trouble (missing, unreadable, no regular file) as both loaders
// found it, else what the module loader found, which knows more of a damaged module.
void ReportUnplayableMusic(const std::string& moduleError) {
    std::string why = moduleError;
    const std::string unknown = kModuleFormatUnknown;
    if (why.size() >= unknown.size() &&
        why.compare(why.size() - unknown.size(), unknown.size(), unknown) == 0) {
        why.replace(why.size() - unknown.size(), unknown.size(),
                    "neither a module nor a sound file");
    }
    ReportAudioProblem(why + "; " + g_unplayableOutcome);
}

// A note of the module or of the block hook, heard at dueNs.
StampedEvent NoteHeardAt(std::int64_t dueNs, const ModuleNoteEvent& note) {
    const DWORD pitch = static_cast<DWORD>(note.note);
    return {dueNs,
            {BASS_SYNC_MUSICINST, static_cast<DWORD>(note.instrument), pitch,
             SyncNoteData(pitch, static_cast<DWORD>(note.volume)),
             static_cast<std::uint64_t>(note.frame)}};
}

// Mixes the module's next frames into stereo and queues their notes; how many frames.
std::size_t PullModule(std::int16_t* stereo, std::size_t wanted, std::int64_t now,
                       std::int64_t latency, bool* queued) {
    g_tickEvents.clear();
    const std::size_t done = RenderModule(g_module, stereo, wanted, &g_tickEvents);
    for (const ModuleNoteEvent& note : g_tickEvents) {
        *queued |= QueueEvent(NoteHeardAt(HeardAt(now, latency, note.frame - g_position), note));
    }
    return done;
}

// Takes the stream's next decoded frames from the ring into stereo; how many frames. ended says
// whether they are its last.
std::size_t TakeFromRing(std::int16_t* stereo, std::size_t wanted, bool* ended) {
    // Whether the stream is decoded to its end is read before the frames there are, so that an
    // end seen here has all its frames counted.
    const bool decoded = g_streamDecoded.load(std::memory_order_acquire);
    const std::uint64_t read = g_ringRead.load(std::memory_order_relaxed);
    const std::uint64_t written = g_ringWritten.load(std::memory_order_acquire);
    const std::size_t done =
        static_cast<std::size_t>(std::min<std::uint64_t>(wanted, written - read));
    const std::size_t start = static_cast<std::size_t>(read % kStreamRingFrames);
    const std::size_t first = std::min(done, kStreamRingFrames - start);
    std::memcpy(stereo, g_ring + start * 2, first * 2 * sizeof(std::int16_t));
    std::memcpy(stereo + first * 2, g_ring, (done - first) * 2 * sizeof(std::int16_t));
    g_ringRead.store(read + done, std::memory_order_release);
    *ended = decoded && read + done == written;
    return done;
}

// Queues the block hook's notes that sound before frame until of the stream (a decoder that fell
// behind leaves a gap of silence, after which the notes keep their places in the stream).
void QueueStreamNotes(std::int64_t until, std::int64_t now, std::int64_t latency, bool* queued) {
    for (;;) {
        const std::uint32_t head = g_streamNotesHead.load(std::memory_order_relaxed);
        if (head == g_streamNotesTail.load(std::memory_order_acquire)) {
            return;
        }
        const ModuleNoteEvent& note = g_streamNotes[head % kStreamNoteQueueSize];
        if (note.frame >= until) {
            return;
        }
        if (note.frame < g_position) {
            g_lateStreamNotes.fetch_add(1, std::memory_order_relaxed);
        }
        const std::int64_t offset = std::max<std::int64_t>(note.frame - g_position, 0);
        *queued |= QueueEvent(NoteHeardAt(HeardAt(now, latency, offset), note));
        g_streamNotesHead.store(head + 1, std::memory_order_release);
    }
}

// Counts the frames handed out and, at the channel's end, queues the end sync once and stops
// mixing.
void AdvanceChannel(std::size_t done, bool streamEnded, std::int64_t now, std::int64_t latency,
                    bool* queued) {
    g_position += static_cast<std::int64_t>(done);
    const bool ended = g_module != nullptr ? ModuleEnded(g_module) : streamEnded;
    if (ended && !g_endQueued) {
        g_endQueued = true;
        g_mixing = false;
        const HeardEvent end = {BASS_SYNC_END, 0, 0, 0, static_cast<std::uint64_t>(g_position)};
        *queued |= QueueEvent({HeardAt(now, latency, static_cast<std::int64_t>(done)), end});
    }
}

// The transport's calls, from the library's BASS_* calls on the main thread.

// No device, or no wake-up for the sync thread: no sound.
bool OpenTransport() {
    if (!CreateWake()) {
        ReportAudioProblem("the audio layer cannot make its sync thread's wake-up");
        return false;
    }
    // A live source plays nothing: there is no output to open.
    if (g_liveSource == nullptr && !OpenAudioDevice()) {
        DestroyWake();
        return false;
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
    g_syncThread = std::thread(SyncThreadMain);
    return true;
}

void StartTransport() {
    if (g_liveSource == nullptr) {
        StartAudioDevice();
    }
}

// Only the header and the first blocks are read here; the decoder thread does the rest while it
// plays. With a live source the stream is the source, whatever the file.
bool LoadStream(const char* path) {
    if (g_liveSource != nullptr) {
        ReplaceChannel(nullptr, false);
        return true;
    }
    std::string error;
    StreamDecoder* decoder = OpenStreamDecoder(path, &error);
    if (decoder == nullptr) {
        return false;
    }
    ReplaceChannel(nullptr, false);
    g_decoder = decoder;
    g_streamFile = path;
    StartDecoding();
    ReplaceChannel(nullptr, true);
    return true;
}

bool LoadModule(const char* path) {
    if (g_liveSource != nullptr) {
        return false;
    }
    std::string error;
    ModulePlayer* module = OpenModulePlayer(path, &error);
    if (module == nullptr) {
        ReportUnplayableMusic(error);
        return false;
    }
    ReplaceChannel(module, false);
    g_modulePath = path;
    return true;
}

void PlayChannel() {
    if (g_liveSource != nullptr) {
        g_listening = true;
        g_liveSource->start();
        return;
    }
    std::lock_guard<std::mutex> lock(g_mixerLock);
    g_mixing = true;
}

// The sound stops at once with the device; then the sync thread is stopped and joined, so that no
// sync runs after the return, and the channel is freed.
void CloseTransport() {
    if (g_listening) {
        g_liveSource->stop();
        g_listening = false;
    }
    if (g_liveSource == nullptr) {
        CloseAudioDevice();
    }
    g_syncStop.store(true);
    PostWake();
    g_syncThread.join();
    DestroyWake();
#ifdef _WIN32
    timeEndPeriod(1);
#endif
    ReplaceChannel(nullptr, false);
}

// Tells the live source of each of its notes as its sync runs.
void LiveSyncRan(const SyncRecord&, const HeardEvent& event) {
    if (g_liveSource == nullptr || g_liveSource->fired == nullptr ||
        event.type != BASS_SYNC_MUSICINST) {
        return;
    }
    const ModuleNoteEvent note = {static_cast<std::int64_t>(event.position),
                                  static_cast<int>(event.instrument), static_cast<int>(event.note),
                                  static_cast<int>(event.data >> 16), 0};
    g_liveSource->fired(note, AudioClockNs());
}

}  // namespace

void PauseChannel(bool paused) {
    std::lock_guard<std::mutex> lock(g_mixerLock);
    g_channelPaused = paused;
}

std::uint64_t ChannelPosition() {
    std::lock_guard<std::mutex> lock(g_mixerLock);
    return static_cast<std::uint64_t>(g_position);
}

// A stream plays on from the frame: the mixer plays silence while the decoder thread is stopped,
// the file repositioned and the ring (with the notes queued for it) dropped and filled again from
// there, as at the stream's start, so that the block hook hears the sound afresh from the new
// place and its notes are queued before their sound. False, the stream playing on where it was,
// when the file cannot be repositioned.
bool SeekStream(std::uint64_t frame) {
    {
        std::lock_guard<std::mutex> lock(g_mixerLock);
        if (!g_streaming || !g_mixing) {
            return false;
        }
        g_streaming = false;
    }
    StopDecoding();
    const bool sought = SeekStreamDecoder(g_decoder, static_cast<std::int64_t>(frame));
    if (sought) {
        StartDecoding();
    } else if (!g_streamDecoded.load()) {
        g_decoderStop.store(false);
        g_decoderThread = std::thread(DecoderThreadMain);
    }
    std::lock_guard<std::mutex> lock(g_mixerLock);
    if (sought) {
        g_position = static_cast<std::int64_t>(frame);
    }
    g_streaming = true;
    return sought;
}

// A module plays on from the frame: what lies between is rendered unheard and its notes dropped,
// so that the notes from there on are those of the module played through; a frame behind plays
// the module again from its start up to it. A stream plays on from there as SeekStream says.
bool SeekChannel(std::uint64_t frame) {
    if (g_liveSource != nullptr) {
        return false;
    }
    if (g_decoder != nullptr) {
        return SeekStream(frame);
    }
    if (g_module == nullptr || g_modulePath.empty()) {
        return false;
    }
    ModulePlayer* fresh = nullptr;
    if (static_cast<std::int64_t>(frame) < static_cast<std::int64_t>(ChannelPosition())) {
        std::string error;
        fresh = OpenModulePlayer(g_modulePath, &error);
        if (fresh == nullptr) {
            return false;
        }
    }
    static std::int16_t scratch[kSeekChunkFrames * 2];
    ModulePlayer* replaced = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mixerLock);
        if (fresh != nullptr) {
            replaced = g_module;
            g_module = fresh;
            g_position = 0;
            g_endQueued = false;
            g_mixing = true;
        }
        const std::int64_t target = static_cast<std::int64_t>(frame);
        while (g_position < target && !ModuleEnded(g_module)) {
            const std::size_t wanted = static_cast<std::size_t>(
                std::min<std::int64_t>(target - g_position, kSeekChunkFrames));
            const std::size_t done = RenderModule(g_module, scratch, wanted, nullptr);
            if (done == 0) {
                break;
            }
            g_position += static_cast<std::int64_t>(done);
        }
    }
    CloseModulePlayer(replaced);
    return true;
}

void SetChannelVolume(int percent) {
    g_volumePercent.store(percent, std::memory_order_relaxed);
}

const AudioTransport kAudioTransport = {
    OpenTransport, StartTransport, LoadStream,   LoadModule,      PlayChannel, CloseTransport,
    nullptr,       LiveSyncRan,    PauseChannel, ChannelPosition, SeekChannel, SetChannelVolume,
};

void UseLiveSource(const LiveSource* source) {
    g_liveSource = source;
}

void FireLiveNotes(const ModuleNoteEvent* notes, std::size_t count) {
    const std::int64_t now = AudioClockNs();
    bool queued = false;
    for (std::size_t i = 0; i < count; ++i) {
        queued |= QueueEvent(NoteHeardAt(now, notes[i]));
    }
    if (queued) {
        PostWake();
    }
}

void SetUnplayableMusicOutcome(const char* outcome) {
    g_unplayableOutcome = outcome;
}

void SetAudioVisualOffsetMs(int ms) {
    g_avOffsetMs = ms;
}

int AudioVisualOffsetMs() {
    return g_avOffsetMs;
}

std::uint64_t StreamNotesHeardLate() {
    return g_lateStreamNotes.load(std::memory_order_relaxed);
}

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
    const std::size_t wanted = static_cast<std::size_t>(std::max(frames, 0));
    std::size_t done = 0;
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(g_mixerLock);
        if (g_mixing && !g_channelPaused) {
            bool streamEnded = false;
            if (g_module != nullptr) {
                done = PullModule(stereo, wanted, now, latencyFrames, &queued);
            } else if (g_streaming) {
                done = TakeFromRing(stereo, wanted, &streamEnded);
                QueueStreamNotes(g_position + static_cast<std::int64_t>(done), now, latencyFrames,
                                 &queued);
            }
            AdvanceChannel(done, streamEnded, now, latencyFrames, &queued);
        }
        const int volume = g_volumePercent.load(std::memory_order_relaxed);
        if (volume != 100) {
            for (std::size_t i = 0; i < done * 2; ++i) {
                stereo[i] = static_cast<std::int16_t>(stereo[i] * volume / 100);
            }
        }
        std::memset(stereo + done * 2, 0, (wanted - done) * 2 * sizeof(std::int16_t));
    }
    if (queued) {
        PostWake();
    }
}
