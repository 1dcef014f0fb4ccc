// The show's sound on a PulseAudio server (PulseAudio itself, or PipeWire's PulseAudio service):
// a playback stream of our own on libpulse's threaded mainloop, beside SDL's device, which stays
// the way to every other driver. The server says how much it holds, so each buffer is handed over
// with the time until its first frame is heard; and nothing here waits on the server for longer
// than kPulseAnswerMs, so a stalled server never holds up the show.
#pragma once

#include <cstdint>
#include <string>

// The longest the show waits for the server: to answer while the stream is opened, or to ask for
// sound while it plays.
constexpr int kPulseAnswerMs = 2000;

// Fills frames of interleaved 16-bit stereo at 44,100 Hz; latencyFrames is what the server still
// plays before the first of them.
using PulsePullFunction = void (*)(std::int16_t* stereo, int frames, std::int64_t latencyFrames);
// Told once when the sound is lost while the stream plays (the server went away or stopped asking
// for sound): a line without a line end. From then on no pull comes from here.
using PulseLostFunction = void (*)(const std::string& why);

enum class PulseOpenResult {
    kOpened,    // paused, until StartPulseOutput
    kNoServer,  // no server to connect to, or one that refused: another driver may serve
    kNoAnswer,  // a server that did not answer within kPulseAnswerMs
};

// Called on the main thread by BASS_Init. bufferFrames is the stream's target buffer (the server
// may change it; PULSE_LATENCY_MSEC in the environment sets it instead). Pulls and the loss come on
// the mainloop's thread.
PulseOpenResult OpenPulseOutput(int bufferFrames, PulsePullFunction pull, PulseLostFunction lost);
// Starts the stream playing; never waits on the server.
void StartPulseOutput();
// Closes the stream and the connection and stops the mainloop's thread: after the return no pull
// runs. Never waits on the server.
void ClosePulseOutput();
