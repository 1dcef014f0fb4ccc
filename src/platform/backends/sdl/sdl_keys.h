// The key messages of SDL key presses: which Win32 message and virtual-key code a press posts.
#pragma once

#include <SDL.h>

#include "platform/platform.h"

struct KeyMessage {
    UINT message;       // WM_KEYDOWN or WM_SYSKEYDOWN
    WPARAM virtualKey;  // VK_ESCAPE, VK_MENU, VK_F10, or kUnknownVirtualKey for any other key
};

constexpr WPARAM kUnknownVirtualKey = 0xFF;

// Called by the event pump for every SDL_KEYDOWN, repeats included: Alt itself, F10 and any key
// pressed while Alt is held are system keys (WM_SYSKEYDOWN), every other key WM_KEYDOWN.
KeyMessage KeyMessageOf(SDL_Keycode key, Uint16 modifiers);
