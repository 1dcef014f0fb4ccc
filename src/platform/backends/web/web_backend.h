// The web backend of the platform stand-in: the show in a browser page, its frames on a canvas and
// its sound through Web Audio. Start-up for the page's entry, and what the backend's parts share.
//
// The show's message loops block in GetMessageA; a page must not. The backend is built with
// emscripten's Asyncify: where the loop would wait, it sleeps until the next timer message, the
// next sync or a key, and the browser runs meanwhile. Everything runs on the page's main thread.
//
// Two clocks. Real time: timeGetTime is the page's millisecond clock (performance.now), the
// frames reach the canvas and the music plays through Web Audio. Virtual time, for checks: the
// clock, the timer messages, the keys and the notes follow a script exactly as on the virtual
// backend of linebeat-capture, and each frame gives the capture's "<n> <T> <crc>" line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/player/module_player.h"
#include "platform/platform.h"

struct WebKey {
    DWORD time;  // virtual time of a scripted key; unused for a key of the page
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct WebRunConfig {
    bool virtualTime = false;
    std::vector<std::uint32_t> frameIntervals{10};  // virtual time: ms between timer messages
    std::vector<WebKey> keys;                       // virtual time: by time
    std::uint32_t frameLimit = 0;                   // virtual time: stop after this many frames
    std::string eventsScript;                       // virtual time: the notes that play
    std::uint32_t holdFrame = 0;  // real time: the canvas keeps this frame (0: every frame shows)
    bool react = false;   // real time: a sound file's notes are those its sound analysis hears
    bool listen = false;  // real time: no music; the notes are those heard live in the page's input
};

// Called by the page's entry once, before WinMain: installs the message core's hooks for the
// run's clock. Returns the instance handle to pass to WinMain.
HINSTANCE WebStartup(const WebRunConfig& config);

// The run's configuration, as WebStartup took it.
const WebRunConfig& WebConfig();

// The key message of a key the page saw (its DOM key code and whether Alt was held), queued for
// the next retrieval; wakes a waiting message loop. Real time only.
void WebQueueKey(std::uint32_t keyCode, bool altHeld, bool repeat);

// Virtual time: the clock, and the end of the run after its frame limit (the show is asked to
// quit; nothing after it is recorded).
std::uint64_t WebVirtualNow();
void WebStopRun();
bool WebRunStopped();

// The audio side, for the platform's message loop. WebAudioPoll runs the syncs that are due (in
// real time: whose sound has been heard; in virtual time: due by now) and keeps the sound device
// fed; WebAudioNextDueMs is the clock time of the next pending sync, or -1 when none is known.
void WebAudioPoll();
double WebAudioNextDueMs();
bool WebAudioMusicCanEnd();  // virtual time: whether the notes have an end that ends the show

// The run's sound file (web_stream.cpp), decoded on the page as the native stream decoder decodes:
// the user's File through libsndfile, or the sound the browser decoded from a file libsndfile does
// not open. OpenPageStream returns nullptr when the page has neither for the run (*error says why
// libsndfile refused the File). ReadPageStream hands out the next frames (at most `frames`, 0 at
// the end) after decoding far enough ahead that every note the block hook hears in them has been
// appended to *notes. Called on the page's thread; a read of the File waits through Asyncify.
struct PageStream;
PageStream* OpenPageStream(std::string* error);
void ClosePageStream(PageStream* stream);
std::size_t ReadPageStream(PageStream* stream, std::int16_t* stereo, std::size_t frames,
                           std::vector<ModuleNoteEvent>* notes);
// The stream reads on from frame (at most its end): what was decoded ahead is dropped and the
// block hook hears it afresh from there, as the native seek does. The frame it reads from, or -1
// when the file cannot be repositioned.
std::int64_t SeekPageStream(PageStream* stream, std::int64_t frame);
// Whether the page's File opens with libsndfile: "" when it does, else why not, naming it name.
std::string CheckPageSoundFile(const std::string& name);

// Each reading of the clock the core makes; the first after a lock is the time of that frame.
void WebNoteClockRead(std::uint32_t ms);

// Reports a line of the check output (a frame hash, the exit) to the page.
void WebReportLine(const std::string& line);
