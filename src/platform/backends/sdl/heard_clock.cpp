// The heard-time clock of a sound stream, from a sound server's timing reports.
#include "platform/backends/sdl/heard_clock.h"

#include <algorithm>
#include <functional>

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;
// Of the window's reports, the latest one in this many are passed over.
constexpr int kLateShare = 32;

}  // namespace

std::int64_t FramesToNs(std::int64_t frames, int rate) {
    return frames / rate * kNanosPerSecond + frames % rate * kNanosPerSecond / rate;
}

void ResetHeardClock(HeardClock* clock) {
    clock->count = 0;
    clock->next = 0;
}

void AddHeardReport(HeardClock* clock, std::int64_t reportNs, std::int64_t heardNs,
                    std::int64_t frame, int rate) {
    clock->reportNs[clock->next] = reportNs;
    clock->originNs[clock->next] = heardNs - FramesToNs(frame, rate);
    clock->next = (clock->next + 1) % kHeardClockSamples;
    clock->count = std::min(clock->count + 1, kHeardClockSamples);
}

bool HeardOrigin(const HeardClock& clock, std::int64_t nowNs, std::int64_t* originNs) {
    std::int64_t origins[kHeardClockSamples];
    int found = 0;
    for (int i = 0; i < clock.count; ++i) {
        const int at = (clock.next - 1 - i + kHeardClockSamples) % kHeardClockSamples;
        if (nowNs - clock.reportNs[at] > kHeardClockWindowNs) {
            break;  // the older ones are older still
        }
        origins[found++] = clock.originNs[at];
    }
    if (found == 0) {
        return false;
    }
    std::int64_t* const chosen = origins + found / kLateShare;
    std::nth_element(origins, chosen, origins + found, std::greater<>());
    *originNs = *chosen;
    return true;
}
