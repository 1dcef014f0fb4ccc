// What each backend's contract test supplies to the cases every backend runs alike: a fresh
// start with the music the case opens, its clock let run until the case's syncs have fired, and
// a window for its display.
#pragma once

#include <functional>
#include <string>

#include "platform/platform.h"

struct ContractBackend {
    const char* name;
    // Before each case: the backend as at program start, with musicPath the file that the audio
    // library is asked to open (empty: there is none).
    void (*setUp)(const std::string& musicPath);
    void (*tearDown)();
    // Lets the backend's clock run, its syncs firing as they fall due, until done() holds or
    // about limitMs of music have passed; whether done() held.
    bool (*runUntil)(const std::function<bool()>& done, int limitMs);
    // After setUp: the show's window, shown, for DirectDraw's exclusive use.
    HWND (*window)();
    // Whether DirectDraw is the platform's own (Windows) rather than our flip chain: the display
    // cases that hold the flip chain to its refusals do not apply, and say why.
    bool platformDirectDraw = false;
};

// Defined by the backend's own file of the contract test.
extern const ContractBackend kContractBackend;
