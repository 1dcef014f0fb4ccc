// The frame workers: a ring of frame slots between the rendering main thread and a pool of
// threads. The main thread keeps or copies each frame into the next free slot; any idle worker
// takes the oldest queued slot and hashes or encodes it; the main thread retires the slots in ring
// order, so the results leave in frame order whatever order the workers finish in.
#include "capture/frame_workers.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#ifdef __linux__
#include <sched.h>
#endif
#include <thread>

#include "compose/canvas.h"
#include "output/output_target.h"

namespace {

// A few frames a thread keeps every worker busy while the main thread renders the next; the cap
// keeps memory (a kept surface or two frame copies a slot, 1.2 or 2.5 MB) flat on a machine of
// many cores.
constexpr std::uint32_t kSlotsPerThread = 2;
constexpr std::uint32_t kMostSlots = 48;

enum class SlotState { kFree, kQueued, kWorking, kDone };

struct FrameSlot {
    SlotState state = SlotState::kFree;
    bool hash = false;
    bool png = false;
    bool kept = false;                      // frame.surface is the kept surface itself
    const std::uint32_t* pixels = nullptr;  // the canvas to hash: in the kept surface or canvas
    std::int32_t stride = 640;
    std::vector<std::uint32_t> canvas;  // a copy of the canvas, 640 x 480, rows packed
    std::vector<std::uint8_t> surface;  // a copy of the surface's 480 rows, pitch bytes apart
    VirtualFrame frame{};               // its surface is the kept one or the slot's copy
    FrameResult result;
};

std::mutex g_lock;
std::condition_variable g_workQueued;  // a slot became kQueued, or the pool is stopping
std::condition_variable g_workDone;    // a slot became kDone
std::vector<FrameSlot> g_slots;
std::vector<std::thread> g_threads;
std::uint64_t g_queued = 0;   // slots handed out so far: the next frame goes to g_queued % size
std::uint64_t g_taken = 0;    // slots taken by a worker so far
std::uint64_t g_retired = 0;  // slots retired so far
std::uint64_t g_wakeAt = 1;   // queued frames no worker has taken that wake one
bool g_stopping = false;
bool g_failed = false;  // a retire returned false
FrameLayout g_layout;
FrameRetire g_retire;
FrameKeeper g_keeper;

// The work of one frame, on any thread: reads only what the slot holds (its copies or the kept
// surface).
void DoFrame(FrameSlot* slot) {
    FrameResult& result = slot->result;
    result.number = slot->frame.number;
    result.time = slot->frame.time;
    result.hashed = slot->hash;
    result.encoded = false;
    result.error.clear();
    if (slot->hash) {
        result.crc = CanvasCrcOf(slot->pixels, slot->stride);
    }
    if (slot->png) {
        result.encoded = EncodeFramePng(slot->frame, g_layout, &result.png, &result.error);
    } else {
        result.png.clear();  // the slot's last PNG, its room kept
    }
}

void WorkerLoop() {
    std::unique_lock<std::mutex> lock(g_lock);
    while (true) {
        g_workQueued.wait(lock, [] { return g_stopping || g_taken < g_queued; });
        if (g_stopping) {
            return;
        }
        FrameSlot& slot = g_slots[g_taken % g_slots.size()];
        ++g_taken;
        slot.state = SlotState::kWorking;
        lock.unlock();
        DoFrame(&slot);
        lock.lock();
        slot.state = SlotState::kDone;
        g_workDone.notify_all();
    }
}

// Waits for the oldest queued slot and retires it; lock is held on entry and on return.
bool RetireOldest(std::unique_lock<std::mutex>* lock) {
    FrameSlot& slot = g_slots[g_retired % g_slots.size()];
    if (slot.state != SlotState::kDone) {
        g_workQueued.notify_all();  // every queued frame is worked on while the main thread waits
    }
    g_workDone.wait(*lock, [&] { return slot.state == SlotState::kDone; });
    lock->unlock();
    const bool kept = g_failed || g_retire(slot.result);
    if (slot.kept) {
        g_keeper.release(slot.frame.surface);
    }
    lock->lock();
    slot.state = SlotState::kFree;
    ++g_retired;
    if (!kept) {
        g_failed = true;
    }
    return !g_failed;
}

// Keeps or copies what the frame's work needs of the canvas and the surface, which the next frame
// overwrites otherwise.
void TakeFrame(const VirtualFrame& frame, bool hash, bool png, FrameSlot* slot) {
    slot->hash = hash;
    slot->png = png;
    slot->frame = frame;
    const bool canvasInSurface =
        reinterpret_cast<const std::uint8_t*>(g_canvas.pixels) == frame.surface;
    slot->kept = g_keeper.keep != nullptr && (png || (hash && canvasInSurface));
    if (slot->kept) {
        g_keeper.keep(frame);
    }
    if (hash && slot->kept && canvasInSurface) {
        slot->pixels = g_canvas.pixels;
        slot->stride = g_canvas.stride;
    } else if (hash) {
        slot->canvas.resize(640 * 480);
        for (std::int32_t y = 0; y < 480; ++y) {
            std::memcpy(&slot->canvas[static_cast<std::size_t>(y) * 640],
                        g_canvas.pixels + static_cast<std::intptr_t>(y) * g_canvas.stride,
                        640 * sizeof(std::uint32_t));
        }
        slot->pixels = slot->canvas.data();
        slot->stride = 640;
    }
    if (png && !slot->kept) {
        const std::size_t bytes = static_cast<std::size_t>(frame.pitch) * 480;
        slot->surface.resize(bytes);
        std::memcpy(slot->surface.data(), frame.surface, bytes);
        slot->frame.surface = slot->surface.data();
    }
}

}  // namespace

void StartFrameWorkers(std::uint32_t jobs, const FrameLayout& layout, FrameRetire retire,
                       FrameKeeper keeper) {
    StopFrameWorkers();
    g_layout = layout;
    g_retire = std::move(retire);
    g_keeper = keeper;
    g_queued = g_taken = g_retired = 0;
    g_stopping = false;
    g_failed = false;
    if (jobs <= 1) {
        g_slots.assign(1, FrameSlot{});
        return;
    }
    g_slots.assign(std::min(jobs * kSlotsPerThread, kMostSlots), FrameSlot{});
    g_wakeAt = std::max<std::uint64_t>(1, g_slots.size() / 2);
    // The workers start with SIGINT and SIGTERM blocked, so that an interrupt always reaches the
    // main thread, whose waits it must end.
    sigset_t previous;
    BlockInterrupts(&previous);
    for (std::uint32_t i = 0; i < jobs; ++i) {
        g_threads.emplace_back(WorkerLoop);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool QueueFrame(const VirtualFrame& frame, bool hash, bool png) {
    if (g_threads.empty()) {
        // One job: the work is done here and now, on the frame as it stands, without a copy.
        if (g_failed) {
            return false;
        }
        FrameSlot& slot = g_slots[0];
        slot.hash = false;
        slot.png = png;
        slot.frame = frame;
        DoFrame(&slot);
        if (hash) {
            slot.result.hashed = true;
            slot.result.crc = CanvasCrc();
        }
        g_failed = !g_retire(slot.result);
        return !g_failed;
    }
    std::unique_lock<std::mutex> lock(g_lock);
    // The frames already done are retired at once, not when the ring is full: their surfaces go
    // back to the display, whose next frames then reuse the few buffers still in the cache
    // rather than cycling through one a slot.
    while (g_retired < g_queued && g_slots[g_retired % g_slots.size()].state == SlotState::kDone) {
        if (!RetireOldest(&lock)) {
            return false;
        }
    }
    while (g_queued - g_retired == g_slots.size()) {
        if (!RetireOldest(&lock)) {
            return false;
        }
    }
    if (g_failed) {
        return false;
    }
    FrameSlot& slot = g_slots[g_queued % g_slots.size()];
    lock.unlock();
    TakeFrame(frame, hash, png, &slot);  // the slot is free: no worker reads it
    lock.lock();
    slot.state = SlotState::kQueued;
    ++g_queued;
    // A worker is woken once some frames wait for one, not for each frame: a busy worker goes
    // straight on to the next frame, and a wake-up costs a system call here and a switch there.
    if (g_queued - g_taken >= g_wakeAt) {
        g_workQueued.notify_one();
    }
    return true;
}

bool FinishFrames() {
    if (g_threads.empty()) {
        return !g_failed;
    }
    std::unique_lock<std::mutex> lock(g_lock);
    g_workQueued.notify_all();
    while (g_retired < g_queued) {
        RetireOldest(&lock);
    }
    return !g_failed;
}

void StopFrameWorkers() {
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_stopping = true;
    }
    g_workQueued.notify_all();
    for (std::thread& thread : g_threads) {
        thread.join();
    }
    g_threads.clear();
}

std::uint32_t MachineCores() {
#ifdef __linux__
    // The processors this process may run on (taskset, a container's share), not all the
    // machine's: more threads than those would only take turns.
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0) {
        return static_cast<std::uint32_t>(CPU_COUNT(&cpus));
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}
