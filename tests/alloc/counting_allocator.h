// Allocation counting for the test binary that links counting_allocator.cpp, whose replacements
// of malloc and its relatives and of every operator new forward to glibc's own allocator.
#pragma once

#include <atomic>
#include <cstdint>

// False in a build with AddressSanitizer or ThreadSanitizer, whose runtimes own malloc: there the
// replacements are left out and nothing is counted.
bool AllocationCountingAvailable();

// Allocations made while counting was on (any thread), from every allocation function.
extern std::atomic<std::uint64_t> g_allocationsCounted;

// Counting starts and stops around the code under test; it is off at program start.
void StartCountingAllocations();
// Returns the allocations counted since the matching StartCountingAllocations.
std::uint64_t StopCountingAllocations();
