// The contract cases on the virtual backend: the music file loaded as the capture loads it, the
// virtual clock run forward in steps of 10 ms with the syncs due at each step fired, and the
// window of the message core.
#include <string>

#include "contract/contract_backend.h"
#include "contract/contract_window.h"
#include "platform/backends/virtual/virtual_internal.h"

namespace {

MusicSource g_music;

void SetUp(const std::string& musicPath) {
    VirtualConfig config;
    std::string error;
    g_music = MusicSource{};
    if (!musicPath.empty() && LoadMusicFile(musicPath, false, &g_music, &error)) {
        config.music = &g_music;
    }
    ResetVirtualPlatform(config);
}

void TearDown() {}

bool RunUntil(const std::function<bool()>& done, int limitMs) {
    for (int ms = 0; ms <= limitMs && !done(); ms += 10) {
        FireDueSyncs(VirtualNow() + static_cast<std::uint64_t>(ms));
    }
    return done();
}

}  // namespace

const ContractBackend kContractBackend = {"virtual", SetUp, TearDown, RunUntil, ShownWindow};
