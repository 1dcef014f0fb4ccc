// The contract cases on the web backend, run by node: the backend's audio layer, flip chain and
// message core as on the page, with the page's side (its audio worklet and clock, the sound file it
// decoded, the canvas) played by web_page_stand_in.js. The syncs come as on the page, from the
// backend's poll of what has been heard, here called in a loop until the case has what it waits
// for.
#include <emscripten.h>

#include <string>

#include "contract/contract_backend.h"
#include "contract/contract_window.h"
#include "platform/backends/web/web_backend.h"

namespace {

// clang-format off
EM_JS(void, DecodeMusic, (const char* path), {
    Module.linebeatContractDecode(UTF8ToString(path));
});
// clang-format on

void SetUp(const std::string& musicPath) {
    WebStartup(WebRunConfig{});
    DecodeMusic(musicPath.c_str());
}

void TearDown() {}

// Real time, with room for a busy machine.
bool RunUntil(const std::function<bool()>& done, int limitMs) {
    const double deadline = emscripten_get_now() + 4.0 * limitMs + 2000.0;
    while (!done() && emscripten_get_now() < deadline) {
        WebAudioPoll();
    }
    return done();
}

}  // namespace

const ContractBackend kContractBackend = {"web", SetUp, TearDown, RunUntil, ShownWindow};
