// The deterministic backend: a virtual clock, scripted timer and input messages, DirectDraw
// memory surfaces, an offline audio library, failures on request, and the runner that plays the
// unchanged show on them. Used by linebeat-capture and the tests.
//
// Virtual time: the program starts at T = 0 and set-up takes no time. Timer message k is due at
// T_k = T_(k-1) + d_k, d_k cycling through frameIntervals (or T_k = floor(k * 1000 / fps)), and
// timeGetTime() returns T_k while it is handled. The clock moves only while GetMessageA waits,
// to the next input or timer time. Before a message retrieved at time T is looked at, every sync
// due at or before T has fired, in order. Input at the same time as a timer message comes first;
// posted messages come before later timer messages. Music time 0 is the time of the play call.
// A note at sample position p is due at music time p * 1000 / 44100 ms exactly, so its sync fires
// at the first message retrieved at or after it: at music start + ceil(p * 1000 / 44100) ms, the
// first whole millisecond by which the note has begun to sound. The end is due likewise.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/source/music_source.h"
#include "platform/platform.h"

// An input message delivered at a virtual time to the focus window (a key, a window-manager
// command).
struct VirtualInput {
    DWORD time;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The key message of a key by its name (KeyByName, shared/messages/key_names.h) at a virtual
// time. False for a name that is no key's.
bool MakeKeyInput(DWORD time, const std::string& name, VirtualInput* input);

// A frame that RenderFrame drew, as the back buffer holds it when it is unlocked.
struct VirtualFrame {
    std::uint32_t number;  // RenderFrame calls so far, from 1
    DWORD time;            // timeGetTime() of the frame
    const std::uint8_t* surface;
    LONG pitch;              // bytes from one row to the next
    std::int32_t pixelKind;  // 0: 32-bit 0x00RRGGBB, 1: blue, green, red, 2: RGB565
};

// Called from onFrame: the frame's surface stays as it is, unwritten, until ReleaseVirtualFrame,
// so that other threads may read it after onFrame returns. The flip chain goes on with a spare
// buffer in its place (made the first time one is needed, then reused): its bytes past each row's
// drawn pixels are the kept buffer's, its drawn pixels an earlier frame's, which the show draws
// over whole in every frame. The buffers last until the next run's reset.
void KeepVirtualFrame(const VirtualFrame& frame);
// The kept frame's buffer becomes a spare again. Called on the thread that runs the show.
void ReleaseVirtualFrame(const std::uint8_t* surface);

// A generic failure code for the set-up steps made to fail.
constexpr HRESULT kVirtualFailure = static_cast<HRESULT>(0x80004005u);

struct VirtualConfig {
    // Timer messages: the intervals in turn, cycling; with framesPerSecond nonzero, frame k at
    // floor(k * 1000 / framesPerSecond) instead.
    std::vector<std::uint32_t> frameIntervals{10};
    std::uint32_t framesPerSecond = 0;
    std::vector<VirtualInput> input;  // sorted by time by the runner; ties keep their order

    // Display. SetDisplayMode of each depth returns its result (nonzero: the depth is refused).
    // pitch 0 is 640 times the bytes per pixel of the mode that was set.
    HRESULT displayMode32Result = DD_OK;
    HRESULT displayMode24Result = DD_OK;
    HRESULT displayMode16Result = DD_OK;
    LONG pitch = 0;
    // Set-up steps made to fail with the given code (0: they succeed).
    HRESULT directDrawCreateResult = DD_OK;
    HRESULT cooperativeLevelResult = DD_OK;
    HRESULT createSurfaceResult = DD_OK;
    HRESULT attachedSurfaceResult = DD_OK;
    HRESULT surfaceDescResult = DD_OK;
    bool failCreateWindow = false;
    bool failSetTimer = false;
    bool failBassInit = false;
    // Per-frame scripts, by call number from the first: Lock k returns lockResults[k-1] and
    // reports lockPitches[k-1] (0: the real pitch); Flip and Restore take their results in turn.
    // Past the end of a list every call succeeds.
    std::vector<HRESULT> lockResults;
    std::vector<LONG> lockPitches;
    std::vector<HRESULT> flipResults;
    std::vector<HRESULT> restoreResults;

    // What the audio library plays whatever file it is asked for: a stream opens through
    // BASS_StreamCreateFile, a module through BASS_MusicLoad (LoadMusicFile reads a file as the
    // show opens it). Without it the music opens as neither. Must outlive the run.
    const MusicSource* music = nullptr;

    // Called for every rendered frame; after frameLimit of them, when nonzero, the run stops as
    // through StopVirtualRun. A callback that wants the run to end calls StopVirtualRun.
    std::function<void(const VirtualFrame&)> onFrame;
    std::uint32_t frameLimit = 0;
    // Nonzero: the run stops at the first frame rendered at or after this virtual time.
    DWORD stopTime = 0;
    // false: the frames keep their clock and the intro its end, but nothing is drawn (a capture
    // that writes only sound or notes).
    bool drawFrames = true;
    // Called after the show's state is reset, right before WinMain.
    std::function<void()> beforeRun;
    bool messageBoxesToStderr = false;  // also write each box as "caption: text"
};

struct VirtualMessageBox {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
    bool displayReleased;  // no DirectDraw object was alive when it was shown
    bool ownerAlive;
};

struct VirtualSync {
    DWORD time;  // virtual time at which the callback ran
    DWORD type;
    DWORD data;
    DWORD user;
    DWORD musicTime;   // music time (ms since the play call) at which the note or end was due
    DWORD instrument;  // the note's instrument; 0 for the end
};

// What the show did on the virtual platform, kept until the next run.
struct VirtualRecord {
    std::vector<std::string> calls;  // set-up, audio and shutdown calls with their arguments
    std::vector<VirtualMessageBox> messageBoxes;
    std::vector<VirtualSync> syncs;   // sync callbacks, in the order they ran
    std::vector<std::string> misuse;  // calls the platform would reject; empty normally
    std::vector<DWORD> frameTimes;    // timeGetTime() of each rendered frame
    std::uint32_t locks = 0, unlocks = 0, flips = 0, restores = 0;
    std::uint32_t directDrawReleases = 0, surfaceReleases = 0;
    bool musicStarted = false;
    DWORD musicStartTime = 0;
    bool musicStopped = false;  // BASS_Free stopped the sound before the music's end
    DWORD musicStopTime = 0;
    int bassFrees = 0;
};

struct VirtualRunResult {
    bool ended;    // false: stopped after frameLimit frames or by StopVirtualRun
    int exitCode;  // WinMain's result or ExitProcess's code, when ended
    bool viaExitProcess;
};

// The show could never end (nothing left that would end it), or waited for a message that can
// never arrive: the run is abandoned rather than left hanging.
struct VirtualRunError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Puts the platform, the show's and the composer's state back to program start for a run with
// the given configuration, which is copied. RunVirtualShow does this itself; tests that call the
// show's functions directly call it first.
void ResetVirtualPlatform(const VirtualConfig& config);

// Resets as above, calls beforeRun, then runs WinMain once. Effects keep
// whatever state their initialisers do not reset, so frames of a second run in one process may
// differ; the capture tool runs once per process.
VirtualRunResult RunVirtualShow(const VirtualConfig& config);

const VirtualRecord& VirtualRecordOfRun();

// Ends the run after the message being handled, through the show's own quit message: its loops
// end and it shuts down as after a closed window, and the run's result says it was stopped.
// Called from onFrame (a capture whose output failed or was interrupted) and at stopTime.
void StopVirtualRun();
