// The list of files to play: its order, its position, and the way round again.
#include "music/playlist.h"

#include <algorithm>
#include <random>

namespace {

std::vector<std::string> g_files;  // in the order they play
std::size_t g_position = 0;        // the file in turn
bool g_loop = false;
bool g_shuffle = false;

void Shuffle() {
    static std::mt19937 generator{std::random_device{}()};
    std::shuffle(g_files.begin(), g_files.end(), generator);
}

}  // namespace

void SetPlaylist(const std::vector<std::string>& files, bool loop, bool shuffle) {
    g_files = files;
    g_position = 0;
    g_loop = loop;
    g_shuffle = shuffle;
    if (g_shuffle) {
        Shuffle();
    }
}

std::size_t PlaylistSize() {
    return g_files.size();
}

const char* PlaylistFile() {
    return g_files.empty() ? nullptr : g_files[g_position].c_str();
}

namespace {

// After the last file: round again from the first, or the list is done.
bool WrapAround() {
    if (!g_loop || g_files.empty()) {
        return false;
    }
    g_position = 0;
    if (g_shuffle) {
        Shuffle();
    }
    return true;
}

}  // namespace

bool PlaylistStep(int step) {
    if (g_files.empty()) {
        return false;
    }
    if (step < 0) {
        g_position = g_position > 0 ? g_position - 1 : 0;
        return true;
    }
    if (g_position + 1 < g_files.size()) {
        ++g_position;
        return true;
    }
    return WrapAround();
}

bool PlaylistDropFile() {
    if (g_files.empty()) {
        return false;
    }
    g_files.erase(g_files.begin() + static_cast<std::ptrdiff_t>(g_position));
    return g_position < g_files.size() || WrapAround();
}
