// Key presses as Win32 key messages: the virtual-key codes of the keys a user may press, and the
// rule that makes a press a system key.
#include "platform/backends/sdl/sdl_keys.h"

namespace {

// Virtual-key codes of the keys named here; letters and digits are their upper-case ASCII codes
// and F1 to F12 run from 0x70, so they need no entry of their own.
struct NamedKey {
    SDL_Keycode key;
    WPARAM virtualKey;
};

constexpr NamedKey kNamedKeys[] = {
    {SDLK_BACKSPACE, 0x08},   {SDLK_TAB, 0x09},     {SDLK_RETURN, 0x0D},      {SDLK_KP_ENTER, 0x0D},
    {SDLK_LSHIFT, 0x10},      {SDLK_RSHIFT, 0x10},  {SDLK_LCTRL, 0x11},       {SDLK_RCTRL, 0x11},
    {SDLK_LALT, VK_MENU},     {SDLK_RALT, VK_MENU}, {SDLK_PAUSE, 0x13},       {SDLK_CAPSLOCK, 0x14},
    {SDLK_ESCAPE, VK_ESCAPE}, {SDLK_SPACE, 0x20},   {SDLK_PAGEUP, 0x21},      {SDLK_PAGEDOWN, 0x22},
    {SDLK_END, 0x23},         {SDLK_HOME, 0x24},    {SDLK_LEFT, 0x25},        {SDLK_UP, 0x26},
    {SDLK_RIGHT, 0x27},       {SDLK_DOWN, 0x28},    {SDLK_INSERT, 0x2D},      {SDLK_DELETE, 0x2E},
    {SDLK_LGUI, 0x5B},        {SDLK_RGUI, 0x5C},    {SDLK_APPLICATION, 0x5D},
};

WPARAM VirtualKeyOf(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) {
        return static_cast<WPARAM>('A' + (key - SDLK_a));
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        return static_cast<WPARAM>('0' + (key - SDLK_0));
    }
    if (key >= SDLK_F1 && key <= SDLK_F12) {
        return static_cast<WPARAM>(0x70 + (key - SDLK_F1));
    }
    for (const NamedKey& named : kNamedKeys) {
        if (named.key == key) {
            return named.virtualKey;
        }
    }
    return kUnknownVirtualKey;
}

}  // namespace

KeyMessage KeyMessageOf(SDL_Keycode key, Uint16 modifiers) {
    const WPARAM virtualKey = VirtualKeyOf(key);
    const bool system =
        virtualKey == VK_MENU || virtualKey == VK_F10 || (modifiers & KMOD_ALT) != 0;
    return {system ? WM_SYSKEYDOWN : WM_KEYDOWN, virtualKey};
}
