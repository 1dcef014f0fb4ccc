// DirectDraw's calls, in the same sequences and with the same expected results on every backend:
// the show's set-up and a frame, the calls out of order, a second object or chain, the lock and
// flip rules, and a released chain. The platform's own DirectDraw (Windows) runs the show's set-up
// and frame; the flip chain's refusals are its own, and their cases say what the platform does.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "contract/contract_backend.h"
#include "platform/shared/display/ddraw_results.h"

namespace {

enum class Call {
    kCreate,
    kCooperate,
    kMode32,
    kMode8,          // a depth no backend offers
    kChain,          // the primary surface with one back buffer, as the show asks
    kChainOfThree,   // two back buffers
    kOffscreen,      // a surface that is not the primary one
    kAttach,         // the back buffer
    kAttachOther,    // the primary surface asked for other caps
    kDescribe,       // the back buffer's description, 640 x 480 with a pitch for 32 bits
    kDescribeSmall,  // a description of another size
    kLock,           // the whole back buffer, 640 x 480, writable
    kLockPrimary,
    kUnlock,
    kFlip,
    kRestore,
    kReleaseChain,  // expected: the references left
    kReleaseObject,
};

struct Step {
    Call call;
    HRESULT expected;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    // Why the platform's own DirectDraw (Windows) answers the case otherwise, when it does: the
    // flip chain refuses what the show never asks, where the platform has answers of its own.
    const char* notOnThePlatform = nullptr;
};

// How a case shows in the test's messages.
void PrintTo(const Case& test, std::ostream* os) {
    *os << test.name;
}

// The steps of the show's set-up, up to its back buffer's description.
std::vector<Step> SetUp(std::vector<Step> more) {
    std::vector<Step> steps = {{Call::kCreate, DD_OK}, {Call::kCooperate, DD_OK},
                               {Call::kMode32, DD_OK}, {Call::kChain, DD_OK},
                               {Call::kAttach, DD_OK}, {Call::kDescribe, DD_OK}};
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"TheShowsSetUpAndAFrame", SetUp({{Call::kLock, DD_OK},
                                          {Call::kUnlock, DD_OK},
                                          {Call::kFlip, DD_OK},
                                          {Call::kLock, DD_OK},
                                          {Call::kUnlock, DD_OK},
                                          {Call::kFlip, DD_OK},
                                          {Call::kRestore, DD_OK},
                                          {Call::kReleaseChain, 0},
                                          {Call::kReleaseObject, 0}})},
        {"OutOfOrder",
         {{Call::kCreate, DD_OK},
          {Call::kMode32, kDdNoExclusiveMode},
          {Call::kCooperate, DD_OK},
          {Call::kChain, kDdNoExclusiveMode},
          {Call::kMode8, kDdInvalidMode},
          {Call::kChain, kDdNoExclusiveMode},
          {Call::kMode32, DD_OK},
          {Call::kChain, DD_OK},
          {Call::kReleaseChain, 0},
          {Call::kReleaseObject, 0}},
         "it sets a mode and makes a chain without exclusive use, and offers 8 bits"},
        {"OneObjectAndOneChainOfTwo",
         {{Call::kCreate, DD_OK},
          {Call::kCreate, kDdGenericError},
          {Call::kCooperate, DD_OK},
          {Call::kMode32, DD_OK},
          {Call::kChainOfThree, kDdInvalidParams},
          {Call::kOffscreen, kDdInvalidParams},
          {Call::kChain, DD_OK},
          {Call::kChain, kDdGenericError},
          {Call::kAttachOther, kDdNotFound},
          {Call::kReleaseChain, 0},
          {Call::kReleaseObject, 0}},
         "it makes a second object, a chain of three and a surface off the screen"},
        {"LockAndFlipRules",
         SetUp({{Call::kDescribeSmall, kDdInvalidParams},
                {Call::kUnlock, kDdNotLocked},
                {Call::kLockPrimary, kDdInvalidParams},
                {Call::kLock, DD_OK},
                {Call::kLock, kDdSurfaceBusy},
                {Call::kFlip, kDdSurfaceBusy},
                {Call::kMode32, kDdSurfaceBusy},
                {Call::kUnlock, DD_OK},
                {Call::kUnlock, kDdNotLocked},
                {Call::kFlip, DD_OK},
                {Call::kReleaseChain, 0},
                {Call::kReleaseObject, 0}}),
         "it locks the primary surface, which then refuses the flip, and answers a second unlock"},
        {"AReleasedChainRefuses",
         SetUp({{Call::kReleaseChain, 0},
                {Call::kLock, kDdGenericError},
                {Call::kFlip, kDdGenericError},
                {Call::kRestore, kDdGenericError},
                {Call::kDescribe, kDdGenericError},
                {Call::kChain, DD_OK},
                {Call::kReleaseObject, 0},
                {Call::kCreate, DD_OK},
                {Call::kReleaseObject, 0}}),
         "a released surface is freed memory there: a call on it may crash"},
    };
    return cases;
}

// The objects of a case, and what its calls describe.
struct Display {
    HWND window = nullptr;
    LPDIRECTDRAW directDraw = nullptr;
    LPDIRECTDRAWSURFACE primary = nullptr;
    LPDIRECTDRAWSURFACE back = nullptr;
};

DDSURFACEDESC ChainDesc(DWORD backBuffers, DWORD caps) {
    DDSURFACEDESC desc{};
    desc.dwSize = kSurfaceDescSize;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps = caps;
    desc.dwBackBufferCount = backBuffers;
    return desc;
}

HRESULT Perform(Call call, Display& display) {
    constexpr DWORD kChainCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    DDSURFACEDESC desc{};
    desc.dwSize = kSurfaceDescSize;
    switch (call) {
        case Call::kCreate: {
            LPDIRECTDRAW made = nullptr;
            const HRESULT result = DirectDrawCreate(nullptr, &made, nullptr);
            if (result == DD_OK) {
                display.directDraw = made;
            }
            return result;
        }
        case Call::kCooperate:
            return display.directDraw->SetCooperativeLevel(display.window,
                                                           DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
        case Call::kMode32:
            return display.directDraw->SetDisplayMode(640, 480, 32);
        case Call::kMode8:
            return display.directDraw->SetDisplayMode(640, 480, 8);
        case Call::kChain:
        case Call::kChainOfThree:
        case Call::kOffscreen: {
            DDSURFACEDESC chain = call == Call::kChain          ? ChainDesc(1, kChainCaps)
                                  : call == Call::kChainOfThree ? ChainDesc(2, kChainCaps)
                                                                : ChainDesc(0, DDSCAPS_BACKBUFFER);
            LPDIRECTDRAWSURFACE made = nullptr;
            const HRESULT result = display.directDraw->CreateSurface(&chain, &made, nullptr);
            if (result == DD_OK) {
                display.primary = made;
            }
            return result;
        }
        case Call::kAttach:
        case Call::kAttachOther: {
            DDSCAPS caps{static_cast<DWORD>(call == Call::kAttach ? DDSCAPS_BACKBUFFER
                                                                  : DDSCAPS_PRIMARYSURFACE)};
            return display.primary->GetAttachedSurface(&caps, &display.back);
        }
        case Call::kDescribe: {
            const HRESULT result = display.back->GetSurfaceDesc(&desc);
            if (result == DD_OK) {
                EXPECT_EQ(desc.dwWidth, 640u);
                EXPECT_EQ(desc.dwHeight, 480u);
                EXPECT_GE(desc.lPitch, 640 * 4);
            }
            return result;
        }
        case Call::kDescribeSmall:
            desc.dwSize = kSurfaceDescSize - 4;
            return display.back->GetSurfaceDesc(&desc);
        case Call::kLock:
        case Call::kLockPrimary: {
            LPDIRECTDRAWSURFACE surface = call == Call::kLock ? display.back : display.primary;
            const HRESULT result = surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr);
            if (result == DD_OK) {
                EXPECT_EQ(desc.dwWidth, 640u);
                EXPECT_EQ(desc.dwHeight, 480u);
                EXPECT_GE(desc.lPitch, 640 * 4);
                // The last pixel of the last row is there to be drawn.
                static_cast<std::uint8_t*>(desc.lpSurface)[479 * desc.lPitch + 639 * 4] = 0x5A;
            }
            return result;
        }
        case Call::kUnlock:
            return display.back->Unlock(nullptr);
        case Call::kFlip:
            return display.primary->Flip(nullptr, 0);
        case Call::kRestore:
            return display.primary->Restore();
        case Call::kReleaseChain:
            return static_cast<HRESULT>(display.primary->Release());
        case Call::kReleaseObject:
            return static_cast<HRESULT>(display.directDraw->Release());
    }
    return DD_OK;
}

class DisplayContractTest : public ::testing::TestWithParam<Case> {};

TEST_P(DisplayContractTest, AnswersAsEveryBackendDoes) {
    if (kContractBackend.platformDirectDraw && GetParam().notOnThePlatform != nullptr) {
        GTEST_SKIP() << kContractBackend.name << " has the platform's DirectDraw, and "
                     << GetParam().notOnThePlatform;
    }
    kContractBackend.setUp("");
    Display display;
    display.window = kContractBackend.window();
    ASSERT_NE(display.window, nullptr);
    const std::vector<Step>& steps = GetParam().steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(Perform(steps[i].call, display), steps[i].expected)
            << kContractBackend.name << ", step " << i;
    }
    kContractBackend.tearDown();
}

INSTANTIATE_TEST_SUITE_P(Sequences, DisplayContractTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
