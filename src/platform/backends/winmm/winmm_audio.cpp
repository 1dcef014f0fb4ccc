// The Windows program's sound device: winmm's waveOut at 44,100 Hz, 16-bit stereo, fed by a thread
// of its own through the real-time audio layer, whose mixer and sync thread do the rest.
//
// A ring of buffers is kept queued on the device. The feeder waits for the device to hand one
// back, fills it and queues it again; what it fills is heard once the device has played what is
// queued before it, which waveOutGetPosition tells.
// clang-format off
#include <windows.h>  // first: mmsystem.h builds on its types
#include <mmsystem.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "audio/mixer/realtime_audio.h"
#include "audio/player/module_player.h"

namespace {

constexpr int kBufferFrames = 512;  // about 11.6 ms at 44,100 Hz
constexpr int kBufferCount = 4;     // queued on the device at once
constexpr DWORD kLongestWaitMs = 100;

HWAVEOUT g_waveOut = nullptr;
HANDLE g_bufferDone = nullptr;  // set by the device whenever it hands a buffer back
WAVEHDR g_headers[kBufferCount];
std::int16_t g_buffers[kBufferCount][kBufferFrames * kModuleOutputChannels];
std::int64_t g_framesWritten = 0;  // frames queued on the device since it was started
std::thread g_feeder;
std::atomic<bool> g_feederStop{false};

// Frames the device has played since it was started; where it cannot tell, all that was queued
// but the buffers still marked as queued.
std::int64_t FramesPlayed() {
    MMTIME time;
    time.wType = TIME_SAMPLES;
    if (waveOutGetPosition(g_waveOut, &time, sizeof time) == MMSYSERR_NOERROR &&
        time.wType == TIME_SAMPLES) {
        return time.u.sample;
    }
    std::int64_t queued = 0;
    for (const WAVEHDR& header : g_headers) {
        if ((header.dwFlags & WHDR_DONE) == 0) {
            queued += kBufferFrames;
        }
    }
    return g_framesWritten - queued;
}

// Fills one buffer and queues it.
void Feed(WAVEHDR& header) {
    const std::int64_t latency = std::max<std::int64_t>(g_framesWritten - FramesPlayed(), 0);
    AudioPull(reinterpret_cast<std::int16_t*>(header.lpData), kBufferFrames, latency);
    header.dwFlags &= ~WHDR_DONE;
    waveOutWrite(g_waveOut, &header, sizeof header);
    g_framesWritten += kBufferFrames;
}

void FeederMain() {
    for (WAVEHDR& header : g_headers) {
        Feed(header);
    }
    while (!g_feederStop.load(std::memory_order_relaxed)) {
        WaitForSingleObject(g_bufferDone, kLongestWaitMs);
        for (WAVEHDR& header : g_headers) {
            if ((header.dwFlags & WHDR_DONE) != 0 &&
                !g_feederStop.load(std::memory_order_relaxed)) {
                Feed(header);
            }
        }
    }
}

}  // namespace

bool OpenAudioDevice() {
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = kModuleOutputChannels;
    format.nSamplesPerSec = kModuleSampleRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(format.nChannels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    g_bufferDone = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (g_bufferDone == nullptr) {
        return false;
    }
    if (waveOutOpen(&g_waveOut, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(g_bufferDone), 0,
                    CALLBACK_EVENT) != MMSYSERR_NOERROR) {
        CloseHandle(g_bufferDone);
        g_bufferDone = nullptr;
        g_waveOut = nullptr;
        return false;
    }
    for (int i = 0; i < kBufferCount; ++i) {
        WAVEHDR& header = g_headers[i];
        header = {};
        header.lpData = reinterpret_cast<LPSTR>(g_buffers[i]);
        header.dwBufferLength = sizeof g_buffers[i];
        waveOutPrepareHeader(g_waveOut, &header, sizeof header);
    }
    g_framesWritten = 0;
    return true;
}

void StartAudioDevice() {
    if (g_feeder.joinable()) {
        return;
    }
    g_feederStop.store(false);
    g_feeder = std::thread(FeederMain);
}

// The feeder stops first, so that no pull runs any more; the reset then silences the device at
// once and hands every buffer back.
void CloseAudioDevice() {
    if (g_feeder.joinable()) {
        g_feederStop.store(true);
        SetEvent(g_bufferDone);
        g_feeder.join();
    }
    waveOutReset(g_waveOut);
    for (WAVEHDR& header : g_headers) {
        waveOutUnprepareHeader(g_waveOut, &header, sizeof header);
    }
    waveOutClose(g_waveOut);
    g_waveOut = nullptr;
    CloseHandle(g_bufferDone);
    g_bufferDone = nullptr;
}

// The music's problems go to standard error, which a program of the Windows subsystem has only
// when it was started with one (as the tests start it).
void ReportAudioProblem(const std::string& line) {
    std::fprintf(stderr, "linebeat: %s\n", line.c_str());
    std::fflush(stderr);
}
