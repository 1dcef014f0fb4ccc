/*
 * Looks a script's key name up in a fixed table and copies out the ready-made key message.
 */
#include "platform/shared/messages/key_names.h"

namespace {

struct KeyName {
    const char* name;
    NamedKey key;
};

// Puts the scan code above the repeat count: 0x39 gives 0x00390001.
constexpr LPARAM Pressed(LPARAM scanCode) {
    return 1 | (scanCode << 16);
}

const KeyName kKeyNames[] = {
    {"escape", {WM_KEYDOWN, VK_ESCAPE, Pressed(0x01)}},
    {"alt", {WM_SYSKEYDOWN, VK_MENU, Pressed(0x38) | (LPARAM{1} << 29)}},
    {"f10", {WM_SYSKEYDOWN, VK_F10, Pressed(0x44)}},
    {"space", {WM_KEYDOWN, VK_SPACE, Pressed(0x39)}},
    {"left", {WM_KEYDOWN, VK_LEFT, Pressed(0x4B)}},
    {"right", {WM_KEYDOWN, VK_RIGHT, Pressed(0x4D)}},
    {"plus", {WM_KEYDOWN, VK_ADD, Pressed(0x4E)}},
    {"minus", {WM_KEYDOWN, VK_SUBTRACT, Pressed(0x4A)}},
    {"n", {WM_KEYDOWN, 'N', Pressed(0x31)}},
    {"p", {WM_KEYDOWN, 'P', Pressed(0x19)}},
};

}  // namespace

// Names match exactly, case included; for an unknown one, *key stays untouched.
bool KeyByName(const std::string& name, NamedKey* key) {
    for (const KeyName& entry : kKeyNames) {
        if (name == entry.name) {
            *key = entry.key;
            return true;
        }
    }
    return false;
}
