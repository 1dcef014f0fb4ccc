// The contract cases on the SDL backend with SDL's dummy drivers: the music plays in real time,
// its syncs come on the audio layer's own thread, and the display is SDL's on a window of the
// dummy video driver.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "contract/contract_backend.h"
#include "contract/contract_window.h"
#include "platform/backends/sdl/sdl_backend.h"

namespace {

void SetUp(const std::string&) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SdlStartup("linebeat");
}

void TearDown() {
    SdlShutdown();
}

// Real time, with room for a busy machine.
bool RunUntil(const std::function<bool()>& done, int limitMs) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * limitMs + 2000);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

}  // namespace

const ContractBackend kContractBackend = {"sdl", SetUp, TearDown, RunUntil, ShownWindow};
