// A work buffer that cannot be allocated: InitCanvas reports it, also in 32-bit mode.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "compose/canvas.h"
#include "support/test_clock.h"

namespace {

// Caps the address space just above what the process uses now, so that the next large
// allocation fails for real.
void LimitAddressSpaceToCurrentUse() {
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) {
        std::exit(3);
    }
    std::fclose(statm);
    const rlim_t bytes = static_cast<rlim_t>(pages) * 4096 + 256 * 1024;
    const rlimit limit = {bytes, bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        std::exit(4);
    }
}

TEST(InitCanvasDeathTest, FailedWorkBufferAllocationReturnsZero) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory and cannot run under an "
                    "address-space limit";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int kind : {0, 1}) {
        EXPECT_EXIT(
            {
                ResetCoreForTest();
                LimitAddressSpaceToCurrentUse();
                const int result = InitCanvas(2560, kind);
                std::_Exit(result == 0 && g_allocFailed == 1 && g_workBuffer == nullptr ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "pixel kind " << kind;
    }
}

}  // namespace
