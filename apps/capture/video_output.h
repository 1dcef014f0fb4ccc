// linebeat-capture's video: frames piped raw to the ffmpeg program as the run renders them, put
// on the virtual clock's timeline, then muxed with the run's sound from a temporary WAV.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture_options.h"
#include "capture/sound_output.h"
#include "platform/backends/virtual/virtual_platform.h"

// The program named on PATH as an absolute file name, or empty when none is executable.
std::string FindProgram(const std::string& name);

// The video frame of a frame rendered at virtual time: ceil(time * rate / 1000).
std::uint64_t VideoSlotOf(DWORD time, FrameRate rate);

// One video being made: ffmpeg encodes the frames from its standard input into the temporary
// video file; Finish muxes it with the sound into the output.
struct VideoOutput {
    std::string ffmpeg;  // the program's file name
    FrameRate rate{60, 1};
    OutputFile video;   // the frames alone, encoded as the output's format wants
    OutputFile sound;   // the sound track as WAV
    OutputFile output;  // the muxed result, renamed over the name given
    pid_t encoder = -1;
    int pipe = -1;                    // ffmpeg's standard input
    std::vector<std::uint8_t> shown;  // the frame the video shows now, rgb24
    std::uint64_t slots = 0;          // video frames written so far
    bool haveFrame = false;           // shown holds a rendered frame not yet written
    std::uint64_t shownSlot = 0;      // the slot of that frame
};

// Reserves the three files beside path and starts the encoder. On failure returns false with a
// message; nothing is left behind.
bool StartVideo(const std::string& ffmpeg, const std::string& path, FrameRate rate,
                VideoOutput* video, std::string* error);

// Called for every rendered frame, in order: writes the frames before it (the shown one
// repeated, black before the first) and keeps it until a later frame or Finish comes.
bool AddVideoFrame(VideoOutput* video, const VirtualFrame& frame, std::string* error);

// Writes the last frame, ends the encoder, writes the sound track (soundFromStart: interleaved
// stereo from virtual time 0, cut or padded with silence to the video's length) and muxes both
// into output.temp, which the caller commits. The other temporary files are removed whatever
// happens, and on failure that one too.
bool FinishVideo(VideoOutput* video, const std::vector<std::int16_t>& soundFromStart,
                 std::string* error);

// Stops the encoder, if it runs, and removes every file of the video.
void AbandonVideo(VideoOutput* video);

// The length of the video in seconds so far.
double VideoSeconds(const VideoOutput& video);
