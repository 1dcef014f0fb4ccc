// DirectDraw on memory, under the flip chain's rules (flip_chain.h): display modes with refusals
// on request, a flip chain of two buffers of a chosen pitch, scripted lock, flip and restore
// results, and every call recorded. A frame's observer may keep the buffer it was drawn in
// (KeepVirtualFrame): a spare buffer then takes its place in the chain.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compose/scheduler.h"
#include "platform/backends/virtual/virtual_internal.h"
#include "platform/shared/display/flip_chain.h"

namespace {

// The flip chain's memory: the two buffers of the chain, then the spare ones, each either kept by
// the frame observer or free. A buffer's room is kept from run to run.
struct Buffer {
    std::vector<std::uint8_t> bytes;
    bool kept = false;
};
std::vector<Buffer> g_buffers;
std::size_t g_chain[2] = {0, 1};  // the buffers the chain's two surfaces are, by index
std::vector<std::size_t> g_free;  // spare buffers free to take a kept one's place, last freed last
LONG g_pitch = 0;
std::uint32_t g_modeBits = 0;  // 0 until a mode is set
// g_frameCount as it stood at the last successful Lock. Unlock compares against it to tell whether
// a frame was drawn in between.
std::uint32_t g_frameCountAtLock = 0;

// The scripted result of call number (1-based) of a list; past its end, success.
template <typename T>
T Scripted(const std::vector<T>& list, std::uint32_t number, T otherwise) {
    // Callers increment their counter before asking, so the first call passes 1 and reads list[0].
    // With two entries, call 2 reads list[1] and call 3 gets the fallback.
    return number >= 1 && number <= list.size() ? list[number - 1] : otherwise;
}

HRESULT Create() {
    return g_virtualConfig->directDrawCreateResult;
}

HRESULT Acquire(HWND, DWORD) {
    return g_virtualConfig->cooperativeLevelResult;
}

// 640 x 480 at each depth, unless the configuration refuses it.
HRESULT SetMode(const DisplayMode& mode) {
    const VirtualConfig& config = *g_virtualConfig;
    HRESULT result = kDdInvalidMode;
    if (mode.width == 640 && mode.height == 480) {
        result = mode.bitsPerPixel == 32   ? config.displayMode32Result
                 : mode.bitsPerPixel == 24 ? config.displayMode24Result
                 : mode.bitsPerPixel == 16 ? config.displayMode16Result
                                           : kDdInvalidMode;
    }
    if (result == DD_OK) {
        g_modeBits = mode.bitsPerPixel;
    }
    return result;
}

// Fresh video memory holds whatever was there before: a pattern, so that the first-frames clear
// shows.
HRESULT CreateChain(LONG* pitch) {
    const HRESULT result = g_virtualConfig->createSurfaceResult;
    if (result != DD_OK) {
        return result;
    }
    const LONG bytesPerPixel = static_cast<LONG>(g_modeBits / 8);
    g_pitch = g_virtualConfig->pitch != 0 ? g_virtualConfig->pitch : 640 * bytesPerPixel;
    for (const std::size_t index : g_chain) {
        g_buffers[index].bytes.assign(static_cast<std::size_t>(g_pitch) * 480, 0xA5);
    }
    *pitch = g_pitch;
    return DD_OK;
}

HRESULT Attach() {
    return g_virtualConfig->attachedSurfaceResult;
}

HRESULT Describe(LONG*) {
    return g_virtualConfig->surfaceDescResult;
}

// Lock k (counted from the first, this one not yet) takes its scripted result and pitch.
HRESULT Lock(int back, void** pixels, LONG* pitch) {
    const std::uint32_t number = g_virtualRecord.locks + 1;
    const HRESULT result = Scripted(g_virtualConfig->lockResults, number, DD_OK);
    if (result != DD_OK) {
        return result;
    }
    g_frameCountAtLock = g_frameCount;
    const LONG scriptedPitch = Scripted<LONG>(g_virtualConfig->lockPitches, number, 0);
    *pitch = scriptedPitch != 0 ? scriptedPitch : g_pitch;
    *pixels = g_buffers[g_chain[back]].bytes.data();
    return DD_OK;
}

// A frame that RenderFrame drew is handed to the run's observer here, complete; the run stops at
// its frame limit or its stop time.
void Unlock(int back) {
    if (g_frameCount == g_frameCountAtLock) {
        return;
    }
    const DWORD time = timeGetTime();
    g_virtualRecord.frameTimes.push_back(time);
    if (g_virtualConfig->onFrame) {
        const std::int32_t kind = g_modeBits == 32 ? 0 : g_modeBits == 24 ? 1 : 2;
        g_virtualConfig->onFrame(
            {g_frameCount, time, g_buffers[g_chain[back]].bytes.data(), g_pitch, kind});
    }
    const bool lastFrame = g_virtualConfig->frameLimit != 0 &&
                           g_virtualRecord.frameTimes.size() >= g_virtualConfig->frameLimit;
    if (lastFrame || (g_virtualConfig->stopTime != 0 && time >= g_virtualConfig->stopTime)) {
        StopVirtualRun();
    }
}

HRESULT Flip(int) {
    return Scripted(g_virtualConfig->flipResults, g_virtualRecord.flips + 1, DD_OK);
}

HRESULT Restore(bool) {
    return Scripted(g_virtualConfig->restoreResults, g_virtualRecord.restores + 1, DD_OK);
}

void ReleaseChain() {}

void ReleaseDisplay() {}

void Trace(DisplayCall call, const std::string& line, HRESULT) {
    switch (call) {
        case DisplayCall::kLock:
            g_virtualRecord.locks += 1;
            return;
        case DisplayCall::kUnlock:
            g_virtualRecord.unlocks += 1;
            return;
        case DisplayCall::kFlip:
            g_virtualRecord.flips += 1;
            return;
        case DisplayCall::kRestore:
            g_virtualRecord.restores += 1;
            return;
        case DisplayCall::kReleaseSurface:
            g_virtualRecord.surfaceReleases += 1;
            break;
        case DisplayCall::kReleaseDirectDraw:
            g_virtualRecord.directDrawReleases += 1;
            break;
        default:
            break;
    }
    g_virtualRecord.calls.push_back(line);
}

// Only records the breach. The caller decides whether the call then fails or carries on as if it
// had been made correctly.
void Misuse(const std::string& what) {
    g_virtualRecord.misuse.push_back(what);
}

}  // namespace

const PictureTransport kPictureTransport = {
    Create, Acquire, SetMode, CreateChain,  Attach,         Describe, Lock,
    Unlock, Flip,    Restore, ReleaseChain, ReleaseDisplay, Trace,    Misuse,
};

void ResetVirtualDisplay() {
    g_buffers.resize(2);
    for (Buffer& buffer : g_buffers) {
        buffer.bytes.clear();
        buffer.kept = false;
    }
    g_chain[0] = 0;
    g_chain[1] = 1;
    g_free.clear();
    g_pitch = 0;
    g_modeBits = 0;
    g_frameCountAtLock = 0;
    ResetFlipChain();
}

bool VirtualDisplayAlive() {
    return DisplayObjectAlive();
}

void KeepVirtualFrame(const VirtualFrame& frame) {
    for (std::size_t& index : g_chain) {
        Buffer& kept = g_buffers[index];
        if (kept.bytes.data() != frame.surface || kept.kept) {
            continue;
        }
        std::size_t spare = g_buffers.size();
        if (g_free.empty()) {
            g_buffers.emplace_back();  // moves the buffers' headers, not their bytes
        } else {
            spare = g_free.back();
            g_free.pop_back();
        }
        Buffer& buffer = g_buffers[spare];
        Buffer& taken = g_buffers[index];  // again: emplace_back may have moved the headers
        taken.kept = true;
        // What the show left in the kept buffer past each row's drawn pixels goes on with the
        // chain; the drawn pixels are drawn again, whole, in every frame.
        if (buffer.bytes.size() != taken.bytes.size()) {
            buffer.bytes = taken.bytes;
        } else {
            const auto pitch = static_cast<std::size_t>(g_pitch);
            const std::size_t drawn = std::min<std::size_t>(g_modeBits / 8 * 640, pitch);
            for (std::size_t row = 0; row < 480 && drawn < pitch; ++row) {
                const std::size_t start = row * pitch + drawn;
                std::memcpy(buffer.bytes.data() + start, taken.bytes.data() + start, pitch - drawn);
            }
        }
        index = spare;
        return;
    }
    Misuse("KeepVirtualFrame of a frame that is not the chain's, or kept already");
}

void ReleaseVirtualFrame(const std::uint8_t* surface) {
    for (std::size_t index = 0; index < g_buffers.size(); ++index) {
        Buffer& buffer = g_buffers[index];
        if (buffer.kept && buffer.bytes.data() == surface) {
            buffer.kept = false;
            g_free.push_back(index);
            return;
        }
    }
    Misuse("ReleaseVirtualFrame of a surface that is not kept");
}
