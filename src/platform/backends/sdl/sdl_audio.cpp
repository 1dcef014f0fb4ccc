// The SDL backend's sound device: SDL's audio device (or a test's own device in its place) pulling
// its buffers through the real-time audio layer, whose mixer and sync thread do the rest.
#include <SDL.h>

#include <cstdio>

#include "audio/mixer/realtime_audio.h"
#include "audio/player/module_player.h"
#include "platform/backends/sdl/sdl_backend.h"

namespace {

constexpr int kBufferFrames = 512;  // about 11.6 ms at 44,100 Hz

const SdlAudioDevice* g_customDevice = nullptr;  // in place of SDL's device, when set
SDL_AudioDeviceID g_device = 0;
int g_bufferFrames = kBufferFrames;  // the device's buffer, the latency of what it is handed

void SdlAudioCallback(void*, Uint8* stream, int length) {
    SdlAudioPull(reinterpret_cast<std::int16_t*>(stream), length / (2 * kModuleOutputChannels));
}

}  // namespace

bool OpenAudioDevice() {
    if (g_customDevice != nullptr) {
        g_bufferFrames = kBufferFrames;
        return g_customDevice->open(kBufferFrames);
    }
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

void StartAudioDevice() {
    if (g_customDevice != nullptr) {
        g_customDevice->start();
    } else {
        SDL_PauseAudioDevice(g_device, 0);
    }
}

void CloseAudioDevice() {
    if (g_customDevice != nullptr) {
        g_customDevice->close();
        return;
    }
    SDL_CloseAudioDevice(g_device);
    g_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// The music's problems go to standard error, with the program's name, as its other lines do.
void ReportAudioProblem(const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", SdlWindowTitle(), line.c_str());
    std::fflush(stderr);
}

void SdlUseAudioDevice(const SdlAudioDevice* device) {
    g_customDevice = device;
}

// What SDL's callback hands over is heard one buffer later.
void SdlAudioPull(std::int16_t* stereo, int frames) {
    AudioPull(stereo, frames, g_bufferFrames);
}
