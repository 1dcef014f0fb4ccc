// Key presses as Win32 key messages: the virtual-key codes of the keys the show reads, and the
// rule that makes a press a system key.
#include "platform/backends/sdl/sdl_keys.h"

namespace {

// The show reads Escape, Alt and F10 by their codes and every other key only by whether Alt is
// held, so no other key needs a code of its own.
WPARAM VirtualKeyOf(SDL_Keycode key) {
    switch (key) {
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_LALT:
        case SDLK_RALT:
            return VK_MENU;
        case SDLK_F10:
            return VK_F10;
        default:
            return kUnknownVirtualKey;
    }
}

}  // namespace

KeyMessage KeyMessageOf(SDL_Keycode key, Uint16 modifiers) {
    const WPARAM virtualKey = VirtualKeyOf(key);
    const bool system =
        virtualKey == VK_MENU || virtualKey == VK_F10 || (modifiers & KMOD_ALT) != 0;
    return {system ? WM_SYSKEYDOWN : WM_KEYDOWN, virtualKey};
}
