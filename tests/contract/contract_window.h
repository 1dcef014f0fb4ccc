// The window of the display cases: one of the message core, shown, as the show makes its own.
#pragma once

#include "platform/platform.h"

HWND ShownWindow();
