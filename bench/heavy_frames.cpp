// The effects' program-start state, the search for each effect's heaviest frame, and the worst
// frame made of those frames.
#include "heavy_frames.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "compose/canvas.h"
#include "compose/scheduler.h"
#include "effects/bloom.h"
#include "effects/circle_fractal.h"
#include "effects/crosshair.h"
#include "effects/effects.h"
#include "effects/lightning.h"
#include "effects/mirror_chains.h"
#include "effects/mirror_star.h"
#include "effects/risers.h"
#include "effects/snake.h"
#include "effects/sparks.h"
#include "effects/spiral.h"
#include "effects/star_rings.h"
#include "raster/random.h"
#include "support/test_clock.h"

void ResetEffectsForBench() {
    ResetCoreForTest();
    // The effects without an initialiser start from their static values.
    std::fill(std::begin(g_bloomRays), std::end(g_bloomRays), BloomRay{});
    g_bloomRadius = 0.0f;
    g_bloomDensity = 0;
    g_bloomTriggerCount = 0;
    g_spiralBrightness = 0;
    g_spiralAngle = 0.0f;
    g_fractalRadius = g_fractalGrowth = g_fractalDivisor = g_fractalSpin = 0.0f;
    g_fractalSpinReversed = 0;
    g_fractalPrevX = g_fractalPrevY = g_fractalCurX = g_fractalCurY = 0;
    g_fractalBranches = 3;
    std::fill(std::begin(g_mirrorStarPoints), std::end(g_mirrorStarPoints), MirrorStarPoint{});
    g_mirrorStarLevel = 0;
    g_lightningSegmentCount = 0;
    g_lightningTime = 0;
    g_snakeIndex = 0;
    g_snakeBrightness = 0;
    g_snakeHead = {0, 0};
    g_starRingNext = 0;
    g_starRingStepsSinceSpawn = 0;
    g_starRingStartAngle = 0.0f;
    g_riserNext = 0;
    g_chainNext = 0;
    g_crosshairNext = 0;
    g_crosshairLastCorner = 0;
    InitEffects();
}

namespace {

// The memory a call of an effect may change (the lightning's segment table only on a note, which
// its heaviest frame has not).
struct Span {
    void* data;
    std::size_t size;
};

template <typename T>
Span SpanOf(T& object) {
    return {&object, sizeof object};
}

std::vector<Span> StateOf(std::int32_t id) {
    switch (id) {
        case 1:
            return {SpanOf(g_snakeIndex), SpanOf(g_snakeBrightness), SpanOf(g_snakeHead)};
        case 2:
            return {SpanOf(g_starRings), SpanOf(g_starRingNext), SpanOf(g_starRingStepsSinceSpawn),
                    SpanOf(g_starRingStartAngle)};
        case 3:
            return {SpanOf(g_sparks), SpanOf(g_snakeHead)};
        case 5:
            return {SpanOf(g_spiralBrightness), SpanOf(g_spiralAngle)};
        case 6:
            return {SpanOf(g_riserY), SpanOf(g_riserX), SpanOf(g_riserNext)};
        case 7:
            return {SpanOf(g_bloomRays), SpanOf(g_bloomRadius), SpanOf(g_bloomDensity),
                    SpanOf(g_bloomTriggerCount)};
        case 8:
            return {
                SpanOf(g_fractalRadius), SpanOf(g_fractalGrowth),       SpanOf(g_fractalDivisor),
                SpanOf(g_fractalSpin),   SpanOf(g_fractalSpinReversed), SpanOf(g_fractalPrevX),
                SpanOf(g_fractalPrevY),  SpanOf(g_fractalCurX),         SpanOf(g_fractalCurY)};
        case 9:
            return {SpanOf(g_chainPoints), SpanOf(g_chainNext)};
        case 10:
            return {SpanOf(g_lightningSegmentCount), SpanOf(g_lightningTime)};
        case 12:
            return {SpanOf(g_mirrorStarPoints), SpanOf(g_mirrorStarLevel)};
        case 13:
            return {SpanOf(g_crosshairTargets), SpanOf(g_crosshairNext),
                    SpanOf(g_crosshairLastCorner)};
        default:
            return {};
    }
}

struct Snapshot {
    std::vector<std::uint8_t> bytes;
    std::uint32_t randState = 1;
};

Snapshot Take(std::int32_t id) {
    Snapshot snapshot;
    for (const Span& span : StateOf(id)) {
        const auto* bytes = static_cast<const std::uint8_t*>(span.data);
        snapshot.bytes.insert(snapshot.bytes.end(), bytes, bytes + span.size);
    }
    snapshot.randState = g_randState;
    return snapshot;
}

int LitPixels() {
    int lit = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            lit += g_canvas.pixels[y * g_canvas.stride + x] != 0 ? 1 : 0;
        }
    }
    return lit;
}

struct Found {
    HeavyFrame frame;
    Snapshot state;
    std::vector<Span> spans;  // StateOf(id), kept so that restoring allocates nothing
};

constexpr std::int32_t kNote = 48;
constexpr std::int32_t kLoudest = 64;

// Runs effect id from program start with one step per frame (the smallest forward step, which
// keeps the most elements alive), a loudest note on the first frame and, with notesEveryFrame,
// on every frame; the frame with the most lit pixels is the heaviest. The sparks are thrown from
// the snake's head, so the snake runs before them, as in the show.
Found Simulate(std::int32_t id, int frames, bool notesEveryFrame) {
    ResetEffectsForBench();
    const EffectFn effect = g_effectEntries[id];
    Found best{{id, "", "", {}, 0}, {}, {}};
    int bestLit = -1;
    for (int f = 0; f < frames; ++f) {
        const std::int32_t trigger = f == 0 || notesEveryFrame ? 1 : 0;
        if (id == 3) {
            FxSnake(trigger, 1, kNote, kLoudest);
        }
        const Snapshot before = Take(id);
        ClearCanvas();
        const std::int32_t result = effect(trigger, 1, kNote, kLoudest);
        const int lit = LitPixels();
        if (lit > bestLit) {
            bestLit = lit;
            best.frame.call = {trigger, 1, kNote, kLoudest};
            best.state = before;
        }
        if (result == 0 && !notesEveryFrame) {
            break;
        }
    }
    return best;
}

// The snake draws 300 segments in every frame; the heaviest window is the one whose segments are
// longest in all, over every start on the path.
Found LongestSnake() {
    ResetEffectsForBench();
    const std::int32_t n = g_snakePathLength;
    std::int64_t bestLength = -1;
    std::int32_t bestIndex = 0;
    for (std::int32_t start = 0; start < n; ++start) {
        std::int64_t length = 0;
        for (std::int32_t k = 0; k < 300; ++k) {
            const PathPoint& a = g_snakePath[(start + k) % n];
            const PathPoint& b = g_snakePath[(start + k + 1) % n];
            length += std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)) + 1;
        }
        if (length > bestLength) {
            bestLength = length;
            bestIndex = start;
        }
    }
    g_snakeIndex = bestIndex;
    g_snakeBrightness = 32;
    return {{1, "", "", {0, 0, kNote, kLoudest}, 0}, Take(1), {}};
}

// The bolt of a note is random. Over the bolts of 1,000 successive generator states, the one and
// the moment that show the most segments at once (the newest level solid, the two behind it
// dotted) are the heaviest frame.
Found BiggestBolt() {
    ResetEffectsForBench();
    std::uint32_t state = 1;
    std::uint32_t bestState = 1;
    std::int32_t bestNewest = 0;
    std::int32_t bestShown = -1;
    for (int candidate = 0; candidate < 1000; ++candidate) {
        g_randState = state;
        FxLightning(1, 0, 0, 0);
        std::int32_t perDepth[kLightningDepthLimit + 2] = {};
        for (std::int32_t i = 0; i < g_lightningSegmentCount; ++i) {
            perDepth[g_lightningSegments[i].depth] += 1;
        }
        for (std::int32_t newest = 0; newest < kLightningDepthLimit + 2; ++newest) {
            std::int32_t shown = 0;
            for (std::int32_t d = std::max(0, newest - 2); d <= newest; ++d) {
                shown += d < kLightningDepthLimit ? perDepth[d] : 0;
            }
            if (shown > bestShown) {
                bestShown = shown;
                bestState = state;
                bestNewest = newest;
            }
        }
        g_randState = state;
        Rand();
        state = g_randState;
    }
    g_randState = bestState;
    FxLightning(1, 0, 0, 0);
    g_lightningTime = 2 * bestNewest;
    return {{10, "", "", {0, 0, kNote, kLoudest}, 0}, Take(10), {}};
}

struct Plan {
    const char* name;
    const char* what;
    int frames;
    bool notesEveryFrame;
};

const std::map<std::int32_t, Plan> kPlans = {
    {1, {"Snake", "the 300-segment window with the longest segments on the path", 0, false}},
    {2, {"StarRings", "the most lit pixels with a note every frame", 400, true}},
    {3, {"Sparks", "the most lit pixels with a note every frame", 400, true}},
    {5,
     {"Spiral", "the most lit pixels over one run (every frame draws the same 127 lines)", 40,
      false}},
    {6, {"Risers", "the most lit pixels with a note every frame", 120, true}},
    {7, {"Bloom", "the most lit pixels with a loudest note every frame", 200, true}},
    {8, {"CircleFractal", "the most lit pixels over one run", 200, false}},
    {9, {"MirrorChains", "the most lit pixels with a note every frame", 600, true}},
    {10, {"Lightning", "the most segments shown at once, over 1,000 bolts", 0, false}},
    {12, {"MirrorStar", "the most lit pixels over one run of the loudest note", 40, false}},
    {13, {"Crosshair", "the most lit pixels with a note every frame", 64, true}},
};

void Put(const Found& found) {
    std::size_t offset = 0;
    for (const Span& span : found.spans) {
        std::memcpy(span.data, found.state.bytes.data() + offset, span.size);
        offset += span.size;
    }
    g_randState = found.state.randState;
}

std::map<std::int32_t, Found>& Heavy() {
    static std::map<std::int32_t, Found> found = [] {
        std::map<std::int32_t, Found> all;
        for (const auto& [id, plan] : kPlans) {
            Found f = id == 1    ? LongestSnake()
                      : id == 10 ? BiggestBolt()
                                 : Simulate(id, plan.frames, plan.notesEveryFrame);
            f.frame.name = plan.name;
            f.frame.what = plan.what;
            f.spans = StateOf(id);
            Put(f);
            ClearCanvas();
            g_effectEntries[id](f.frame.call.trigger, f.frame.call.steps, f.frame.call.note,
                                f.frame.call.volume);
            f.frame.litPixels = LitPixels();
            all.emplace(id, std::move(f));
        }
        ResetEffectsForBench();
        return all;
    }();
    return found;
}

}  // namespace

const char* EffectBenchName(std::int32_t id) {
    return kPlans.at(id).name;
}

const HeavyFrame& HeaviestFrameOf(std::int32_t id) {
    return Heavy().at(id).frame;
}

void RestoreHeavyState(std::int32_t id) {
    Put(Heavy().at(id));
}

void RestoreAllHeavyStates() {
    for (const auto& entry : Heavy()) {
        const Found& found = entry.second;
        Put(found);
    }
}

// RenderFrame in the show with the first `live` effects of the run order armed, each at its
// heaviest frame; one step, as a frame in the same tick as the previous one gets.
void RenderHeavyFrame(std::int32_t live, std::int32_t pixelKind, void* surface) {
    RestoreAllHeavyStates();
    for (std::int32_t i = 0; i < kEffectCount; ++i) {
        const std::int32_t id = kEffectOrder[i];
        EffectSlot& slot = g_effectSlots[id];
        const HeavyFrame& heavy = HeaviestFrameOf(id);
        slot.active.store(i < live ? 1 : 0, std::memory_order_relaxed);
        slot.trigger.store(heavy.call.trigger, std::memory_order_relaxed);
        slot.note.store(heavy.call.note, std::memory_order_relaxed);
        slot.volume.store(heavy.call.volume, std::memory_order_relaxed);
    }
    g_lastTick = 0;
    RenderFrame(surface, pixelKind);
}

// The composer set up as InitCanvas leaves it for a display of the kind, past the intro and the
// first-frames clear; returns the surface to render into.
std::vector<std::uint8_t>& ShowSurface(std::int32_t pixelKind) {
    static std::vector<std::uint8_t> surface;
    HeaviestFrameOf(1);  // the search resets the composer; it runs before this set-up
    ResetEffectsForBench();
    static std::vector<std::uint32_t> work(640 * 480);
    const std::int32_t bytes = pixelKind == 0 ? 4 : pixelKind == 1 ? 3 : 2;
    g_surfacePitch = 640 * bytes;
    surface.assign(static_cast<std::size_t>(g_surfacePitch) * 480, 0);
    g_workBuffer = work.data();
    g_canvas.stride = 640;  // the pitch in pixels for kind 0, the work buffer's otherwise
    g_introActive = 0;
    g_frameCount = 2;
    g_startTime = 0;
    g_testClockMs = 0;
    return surface;
}
