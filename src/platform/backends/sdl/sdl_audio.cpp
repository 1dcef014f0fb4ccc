// The SDL backend's sound device. On a PulseAudio server (PulseAudio, or PipeWire's PulseAudio
// service) the sound goes through a stream of our own (pulse_output.cpp), whose clock is the
// server's account of what it still plays; on any other driver, or with SDL_AUDIODRIVER naming
// one, through SDL's audio device, whose clock is its buffer: SDL tells nothing of what its driver
// holds beyond that, so what a callback hands over is taken to be heard one buffer later. A test's
// own device may stand in for both. When the server gives up or never answers, a silent clock of
// our own pulls the music at its pace instead, so the show, its effects and the music's end go on
// without sound. Each pulls its buffers through the real-time audio layer, whose mixer and sync
// thread do the rest.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "audio/mixer/realtime_audio.h"
#include "audio/player/module_player.h"
#include "platform/backends/sdl/pulse_output.h"
#include "platform/backends/sdl/sdl_backend.h"

namespace {

constexpr int kBufferFrames = 512;        // SDL's buffer: about 11.6 ms at 44,100 Hz
constexpr int kPulseBufferFrames = 1024;  // the server's target, about 23 ms: no gaps under load
constexpr int kSilentBufferFrames = 441;  // the silent clock's pulls: 10 ms

enum class Transport { kCustom, kPulse, kSdl, kSilent };

Transport g_transport = Transport::kSdl;
const SdlAudioDevice* g_customDevice = nullptr;  // in place of SDL's device, when set
SDL_AudioDeviceID g_device = 0;
int g_bufferFrames = kBufferFrames;  // SDL's buffer, the latency of what it is handed

// The silent clock's thread, started by the loss of the sound (on the mainloop's thread of the
// server) or by BASS_Start when the server never answered; joined by BASS_Free.
std::thread g_silentClock;
std::atomic<bool> g_silentClockStop{false};

void SdlAudioCallback(void*, Uint8* stream, int length) {
    SdlAudioPull(reinterpret_cast<std::int16_t*>(stream), length / (2 * kModuleOutputChannels));
}

// Pulls 10 ms at a time, each when it is due: what it is handed counts as heard at once.
void SilentClockMain() {
    std::int16_t buffer[kSilentBufferFrames * kModuleOutputChannels];
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t frames = 0; !g_silentClockStop.load(std::memory_order_relaxed);
         frames += kSilentBufferFrames) {
        std::this_thread::sleep_until(
            start + std::chrono::microseconds(frames * 1000000 / kModuleSampleRate));
        AudioPull(buffer, kSilentBufferFrames, 0);
    }
}

void StartSilentClock() {
    if (!g_silentClock.joinable()) {
        g_silentClockStop.store(false);
        g_silentClock = std::thread(SilentClockMain);
    }
}

void StopSilentClock() {
    if (g_silentClock.joinable()) {
        g_silentClockStop.store(true);
        g_silentClock.join();
    }
}

// The server's side of the sound was lost while the show ran: one line, and the show goes on.
void OnPulseLost(const std::string& why) {
    ReportAudioProblem(why + "; the show goes on without sound");
    StartSilentClock();
}

// Whether the sound goes to a PulseAudio server first: unless SDL_AUDIODRIVER names another
// driver.
bool PulseWanted() {
    const char* driver = SDL_getenv("SDL_AUDIODRIVER");
    return driver == nullptr || *driver == '\0' || std::strcmp(driver, "pulseaudio") == 0 ||
           std::strcmp(driver, "pipewire") == 0;
}

bool OpenSdlDevice() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = kModuleSampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = kModuleOutputChannels;
    wanted.samples = kBufferFrames;
    wanted.callback = SdlAudioCallback;
    SDL_AudioSpec obtained{};
    // No change allowed: SDL converts to the device's own format where it differs.
    g_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (g_device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    g_bufferFrames = obtained.samples;
    return true;
}

}  // namespace

bool OpenAudioDevice() {
    if (g_customDevice != nullptr) {
        g_transport = Transport::kCustom;
        g_bufferFrames = kBufferFrames;
        return g_customDevice->open(kBufferFrames);
    }
    if (PulseWanted()) {
        // Syncs brought earlier than heard need as much more sound in the server's hands.
        const int early = std::max(0, -AudioVisualOffsetMs()) * kModuleSampleRate / 1000;
        switch (OpenPulseOutput(kPulseBufferFrames + early, AudioPull, OnPulseLost)) {
            case PulseOpenResult::kOpened:
                g_transport = Transport::kPulse;
                return true;
            case PulseOpenResult::kNoAnswer:
                ReportAudioProblem("the sound server did not answer within " +
                                   std::to_string(kPulseAnswerMs / 1000) +
                                   " s; the show goes on without sound");
                g_transport = Transport::kSilent;
                return true;
            case PulseOpenResult::kNoServer:
                break;
        }
    }
    g_transport = Transport::kSdl;
    return OpenSdlDevice();
}

void StartAudioDevice() {
    switch (g_transport) {
        case Transport::kCustom:
            g_customDevice->start();
            break;
        case Transport::kPulse:
            StartPulseOutput();
            break;
        case Transport::kSdl:
            SDL_PauseAudioDevice(g_device, 0);
            break;
        case Transport::kSilent:
            StartSilentClock();
            break;
    }
}

void CloseAudioDevice() {
    switch (g_transport) {
        case Transport::kCustom:
            g_customDevice->close();
            break;
        case Transport::kPulse:
            ClosePulseOutput();  // first: no loss can start the silent clock after it
            break;
        case Transport::kSdl:
            SDL_CloseAudioDevice(g_device);
            g_device = 0;
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            break;
        case Transport::kSilent:
            break;
    }
    StopSilentClock();
}

// The music's problems go to standard error, with the program's name, as its other lines do.
void ReportAudioProblem(const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", SdlWindowTitle(), line.c_str());
    std::fflush(stderr);
}

void SdlUseAudioDevice(const SdlAudioDevice* device) {
    g_customDevice = device;
}

// What SDL's callback (or a test's device) hands over is heard one buffer later.
void SdlAudioPull(std::int16_t* stereo, int frames) {
    AudioPull(stereo, frames, g_bufferFrames);
}
