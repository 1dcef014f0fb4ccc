// Counting replacements of malloc and its relatives and of every operator new and delete, each
// forwarding to glibc's allocator (its __libc_ entry points) and counting while counting is on.
#include "counting_allocator.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LINEBEAT_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The test is nested instead of joined with && because a preprocessor that lacks __has_feature
// could not parse the call.
#define LINEBEAT_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef LINEBEAT_COUNT_ALLOCATIONS
#define LINEBEAT_COUNT_ALLOCATIONS 1
#endif

// Both counters are constant-initialised, so an allocation made before main, during other static
// initialisation, already finds them valid.
std::atomic<std::uint64_t> g_allocationsCounted{0};
namespace {

std::atomic<bool> g_counting{false};

}  // namespace

bool AllocationCountingAvailable() {
    return LINEBEAT_COUNT_ALLOCATIONS != 0;
}

void StartCountingAllocations() {
    // The count is cleared before the switch goes on, so no allocation counted in the new run is
    // wiped.
    g_allocationsCounted.store(0);
    g_counting.store(true);
}

std::uint64_t StopCountingAllocations() {
    // A thread that read the flag just before this store may still add its allocation after the
    // load below.
    g_counting.store(false);
    return g_allocationsCounted.load();
}

#if LINEBEAT_COUNT_ALLOCATIONS

extern "C" {
// Forwarding to these and not to malloc and free keeps the replacements below from calling
// themselves.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

void CountAllocation() {
    // Relaxed order is enough: the addition itself is atomic and no other data is published
    // through the counter. Nothing here may allocate, or it would re-enter malloc.
    if (g_counting.load(std::memory_order_relaxed)) {
        g_allocationsCounted.fetch_add(1, std::memory_order_relaxed);
    }
}

// Shared by all forms of operator new. It bypasses the malloc replacement, so one new counts once,
// not twice. Returns null on failure.
void* NewBlock(std::size_t size, std::size_t alignment) {
    CountAllocation();
    // operator new must give a non-null pointer even for a request of zero bytes.
    if (size == 0) {
        size = 1;
    }
    // The plain forms pass alignment 0 and so take the malloc branch, as does any alignment malloc
    // already guarantees; an alignment of 64 goes to memalign.
    return alignment <= alignof(std::max_align_t) ? __libc_malloc(size)
                                                  : __libc_memalign(alignment, size);
}

void* NewOrThrow(std::size_t size, std::size_t alignment) {
    void* block = NewBlock(size, alignment);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    CountAllocation();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    CountAllocation();
    return __libc_calloc(count, size);
}

// Every realloc counts, also one that could grow or shrink the block in place: the caller asked
// for memory.
void* realloc(void* block, std::size_t size) {
    CountAllocation();
    return __libc_realloc(block, size);
}

// Frees are not counted. Every block handed out here comes from glibc's allocator, so one release
// function fits them all.
void free(void* block) {
    __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size) {
    CountAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    CountAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
    CountAllocation();
    // Refuses anything but a power of two of at least pointer size: 64 & 63 is 0 and passes, 48 &
    // 47 is 32 and fails. A refused call has already been counted.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    // Errors are reported through the return value, and the caller's pointer is written only on
    // success.
    void* result = __libc_memalign(alignment, size);
    if (result == nullptr) {
        return ENOMEM;
    }
    *block = result;
    return 0;
}

void* valloc(std::size_t size) {
    CountAllocation();
    return __libc_memalign(4096, size);
}

void* pvalloc(std::size_t size) {
    CountAllocation();
    // Rounds the size up to whole 4096-byte pages: 5000 becomes 8192, 4096 stays 4096 and 0 stays
    // 0.
    return __libc_memalign(4096, (size + 4095) & ~static_cast<std::size_t>(4095));
}

}  // extern "C"

void* operator new(std::size_t size) {
    return NewOrThrow(size, 0);
}
void* operator new[](std::size_t size) {
    return NewOrThrow(size, 0);
}
// The nothrow forms hand a null from NewBlock straight to the caller.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return NewBlock(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return NewBlock(size, 0);
}
// The compiler picks the aligned forms for over-aligned types, such as a struct declared
// alignas(64).
void* operator new(std::size_t size, std::align_val_t alignment) {
    return NewOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return NewOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return NewBlock(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return NewBlock(size, static_cast<std::size_t>(alignment));
}

// Every delete form ignores its size and alignment arguments, since __libc_free needs only the
// pointer; null is accepted and does nothing.
void operator delete(void* block) noexcept {
    __libc_free(block);
}
void operator delete[](void* block) noexcept {
    __libc_free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    __libc_free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    __libc_free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    __libc_free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    __libc_free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    __libc_free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    __libc_free(block);
}
// The nothrow deletes run when a constructor throws after a nothrow new.
void operator delete(void* block, const std::nothrow_t&) noexcept {
    __libc_free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    __libc_free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    __libc_free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    __libc_free(block);
}

#endif  // LINEBEAT_COUNT_ALLOCATIONS
