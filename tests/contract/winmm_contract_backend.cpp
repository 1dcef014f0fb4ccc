// The contract cases on the Windows program's platform (run under Wine by the tests): the audio
// library's rules on winmm's waveOut, the music playing in real time and its syncs coming on the
// audio layer's own thread; the window and DirectDraw are the platform's own, which the display
// cases of the flip chain's refusals do not hold to them (their table says why).
#include <windows.h>

#include <string>

#include "contract/contract_backend.h"
#include "contract/contract_window.h"

namespace {

void SetUp(const std::string&) {}

void TearDown() {}

// Real time, with room for a busy machine.
bool RunUntil(const std::function<bool()>& done, int limitMs) {
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(4 * limitMs + 2000);
    while (!done() && static_cast<LONG>(deadline - GetTickCount()) > 0) {
        Sleep(5);
    }
    return done();
}

}  // namespace

const ContractBackend kContractBackend = {"winmm", SetUp, TearDown, RunUntil, ShownWindow, true};
