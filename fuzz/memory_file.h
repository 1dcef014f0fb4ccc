// The fuzzers' input as a file: one memory file per process, rewritten for every input, which the
// libraries under test open by its name, /proc/self/fd/N, as they open a user's file.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Replaces the memory file's contents with the bytes; returns its name, or an empty string when
// it could not be written.
inline std::string WriteMemoryFile(const std::uint8_t* data, std::size_t size) {
    static int file = -1;
    if (file < 0) {
        file = memfd_create("linebeat-fuzz-input", 0);
        if (file < 0) {
            std::perror("memfd_create");
            std::abort();
        }
    }
    if (ftruncate(file, 0) != 0) {
        return "";
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = pwrite(file, data + done, size - done, static_cast<off_t>(done));
        if (written <= 0) {
            return "";
        }
        done += static_cast<std::size_t>(written);
    }
    return "/proc/self/fd/" + std::to_string(file);
}

// A broken promise of the code under test: reported like a sanitizer finding.
inline void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzzer: %s\n", what);
        std::abort();
    }
}
