// What the tests read of the message core besides its messages.
#pragma once

#include "platform/shared/messages/message_core.h"

// The cursor last given to SetCursor (null: hidden).
HCURSOR CurrentCursor();
