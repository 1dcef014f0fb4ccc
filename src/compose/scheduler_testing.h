// The scheduler's seam for the tests of its slot reads.
#pragma once

#include "compose/scheduler.h"

// Called, when set, each time the scheduler reads an armed slot, after it has taken the slot's
// count of finished armings and before it reads the fields: the point where an arming from the
// audio thread can land. nullptr in the programs; looked at once a frame, not at each read.
extern void (*g_slotReadSeam)(EffectSlot& slot);
