// The keys a script names, as linebeat-capture's --key and the page's check mode take them: the
// key message each stands for, with the lParam a keyboard gives it (a repeat count of 1, the
// key's scan code, and for Alt the context bit).
#pragma once

#include <string>

#include "platform/win32_api.h"

struct NamedKey {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// "escape", "alt", "f10", or one of the player's: "space", "left", "right", "plus", "minus", "n",
// "p". False for another name.
bool KeyByName(const std::string& name, NamedKey* key);
