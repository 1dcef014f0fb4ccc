// Key presses as Win32 key messages: the virtual-key codes of the keys the show reads, and the
// rule that makes a press a system key.
#include "platform/backends/sdl/sdl_keys.h"

namespace {

// The show reads Escape, Alt, F10 and the player's keys by their codes and every other key only by
// whether Alt is held, so no other key needs a code of its own.
WPARAM VirtualKeyOf(SDL_Keycode key) {
    switch (key) {
        case SDLK_SPACE:
            return VK_SPACE;
        case SDLK_LEFT:
            return VK_LEFT;
        case SDLK_RIGHT:
            return VK_RIGHT;
        case SDLK_KP_PLUS:
            return VK_ADD;
        case SDLK_KP_MINUS:
            return VK_SUBTRACT;
        case SDLK_PLUS:
        case SDLK_EQUALS:
            return VK_OEM_PLUS;
        case SDLK_MINUS:
            return VK_OEM_MINUS;
        case SDLK_n:
            return 'N';
        case SDLK_p:
            return 'P';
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
