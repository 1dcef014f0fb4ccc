// Baselines timed in the same run as the benchmarks, on the thread's CPU clock.
#include "bench_support.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <vector>

// Measures the CPU time of a piece of work so that benchmarks can be given as ratios to it; time
// the thread spends waiting does not count.
double ThreadSeconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

double BaselineSeconds(const std::function<void()>& work) {
    double best = 1e9;
    for (int batch = 0; batch < 5; ++batch) {
        const double start = ThreadSeconds();
        double elapsed = 0;
        long calls = 0;
        do {
            work();
            benchmark::ClobberMemory();
            ++calls;
            elapsed = ThreadSeconds() - start;
        } while (elapsed < 0.002);
        // The batch's mean enters the comparison: 400 calls in 0.002 s give 5 microseconds.
        // Keeping the smallest mean drops batches that were disturbed.
        best = std::min(best, elapsed / calls);
    }
    return best;
}

double CanvasMemsetSeconds() {
    static std::vector<std::uint32_t> canvas(640 * 480);
    return BaselineSeconds([] {
        std::memset(canvas.data(), 0, canvas.size() * sizeof canvas[0]);
        benchmark::DoNotOptimize(canvas.data());
    });
}
