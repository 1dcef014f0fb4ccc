// The capture's frame workers: the show renders on the main thread, and each rendered frame's
// costly part (its canvas CRC, its PNG compression) runs on a pool of threads, while the results
// are handed back in frame order, so that every byte written is what one thread would write.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/frame_output.h"
#include "platform/backends/virtual/virtual_platform.h"

// One frame's work, done: what the main thread writes of it.
struct FrameResult {
    std::uint32_t number = 0;
    std::uint32_t time = 0;
    bool hashed = false;
    std::uint32_t crc = 0;  // when hashed: the CRC of the canvas, as CanvasCrc
    bool encoded = false;
    std::vector<std::uint8_t> png;  // when encoded: the PNG, as WriteFramePng writes it
    std::string error;              // a failed encoding: libpng's message
};

// Called on the main thread with each frame's result, in the order the frames were queued;
// false stops the work (QueueFrame and FinishFrames then return false).
using FrameRetire = std::function<bool(const FrameResult& result)>;

// How the workers get a frame's pixels while the show draws the next ones. Without keep, they are
// copied out of the canvas and the surface. With it, the frame's surface is kept (keep, on the
// main thread when it is queued) and read where it is, until the frame is retired and its surface
// handed back (release, on the main thread): the virtual display's KeepVirtualFrame and
// ReleaseVirtualFrame. The canvas is read in the kept surface when it is that surface (32 bits),
// else copied.
struct FrameKeeper {
    void (*keep)(const VirtualFrame& frame) = nullptr;
    void (*release)(const std::uint8_t* surface) = nullptr;
};

// Starts the pool before the run: jobs threads (1: none, the work is done at once on the main
// thread), the PNG frames laid out so. The queue holds a few frames per thread, so memory stays
// the same however long the run.
void StartFrameWorkers(std::uint32_t jobs, const FrameLayout& layout, FrameRetire retire,
                       FrameKeeper keeper = {});

// Called once per rendered frame, while the canvas (g_canvas) and the surface hold it: keeps or
// copies what the work needs and queues it, first waiting for (and retiring) the oldest frame when
// the queue is full. False once a retire has failed.
bool QueueFrame(const VirtualFrame& frame, bool hash, bool png);

// Waits for every queued frame and retires them in order; false when a retire failed.
bool FinishFrames();

// Ends the threads (the queued frames are dropped unretired). Safe to call more than once.
void StopFrameWorkers();

// The processors this process may run on (its affinity, as taskset sets it), at least 1: the
// default of --jobs.
std::uint32_t MachineCores();
