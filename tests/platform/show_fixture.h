// Helpers for running the show on the virtual platform in tests: note scripts, the default
// configuration and look-ups in the record of a run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/backends/virtual/virtual_platform.h"

// With 50 ms between timer messages the intro's last frame is at 5050 ms (tick 252), the
// message at 5100 ms is retrieved and not handled, and the music starts there.
constexpr DWORD kFrameMs = 50;
constexpr DWORD kIntroEndFrame = 5050;
constexpr DWORD kMusicStart = 5100;

inline MusicSource Notes(const std::string& script) {
    MusicSource source;
    std::string error;
    EXPECT_TRUE(ParseEventsScript(script, "fixture", &source, &error)) << error;
    return source;
}

inline VirtualConfig ShowConfig(const MusicSource* music) {
    VirtualConfig config;
    config.frameIntervals = {kFrameMs};
    config.music = music;
    return config;
}

inline VirtualInput Key(DWORD time, const std::string& name) {
    VirtualInput input{};
    EXPECT_TRUE(MakeKeyInput(time, name, &input)) << name;
    return input;
}

inline bool Called(const std::string& call) {
    const std::vector<std::string>& calls = VirtualRecordOfRun().calls;
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

inline bool CalledStartingWith(const std::string& prefix) {
    for (const std::string& call : VirtualRecordOfRun().calls) {
        if (call.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

inline DWORD LastFrameTime() {
    const std::vector<DWORD>& times = VirtualRecordOfRun().frameTimes;
    return times.empty() ? 0 : times.back();
}
