// The web page's entry: what the page's script calls in wasm. It writes the default track into the
// page's memory file system, checks a module the user brings, and runs the show on the web
// backend, in real time or, for checks, on virtual time with scripted frames, keys and notes.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "audio/analysis/module_reaction.h"
#include "audio/analysis/stream_reaction.h"
#include "audio/player/module_player.h"
#include "display/display.h"
#include "music/music.h"
#include "platform/backends/web/web_backend.h"
#include "platform/shared/messages/key_names.h"
#include "shell/shell.h"
#include "track/default_track.h"
#include "track/xm_writer.h"

namespace {

constexpr int kShowNormal = 1;
std::string g_message;  // the last message handed to the page; alive until the next call

// "10,7,13": the milliseconds between timer messages, in turn; false for anything else.
bool ParseIntervals(const std::string& text, std::vector<std::uint32_t>* intervals) {
    intervals->clear();
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || value == 0 || value > 100000) {
            return false;
        }
        intervals->push_back(static_cast<std::uint32_t>(value));
    }
    return !intervals->empty();
}

// "5000:escape,9000:alt": keys at virtual times, named as linebeat-capture's --key names them,
// with the same key messages.
bool ParseKeys(const std::string& text, std::vector<WebKey>* keys) {
    keys->clear();
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        const std::size_t colon = item.find(':');
        if (colon == std::string::npos || colon == 0) {
            return false;
        }
        char* end = nullptr;
        const unsigned long time = std::strtoul(item.substr(0, colon).c_str(), &end, 10);
        if (*end != '\0' || time > 0xFFFFFFFFul) {
            return false;
        }
        const std::string name = item.substr(colon + 1);
        NamedKey key;
        if (!KeyByName(name, &key)) {
            return false;
        }
        keys->push_back({static_cast<DWORD>(time), key.message, key.wParam, key.lParam});
    }
    return true;
}

}  // namespace

extern "C" {

// Writes the project's default track to the show's music file; its size in bytes, or -1.
EMSCRIPTEN_KEEPALIVE int LinebeatWriteDefaultTrack() {
    // emscripten's file system starts with a umask of 0777, which would leave the written file
    // unreadable; a process's usual mask keeps it readable.
    umask(022);
    std::string error;
    if (!WriteXmFile(BuildDefaultTrack(), kMusicFile, &error)) {
        std::fprintf(stderr, "linebeat: the default track: %s\n", error.c_str());
        return -1;
    }
    std::FILE* file = std::fopen(kMusicFile, "rb");
    if (file == nullptr) {
        return -1;
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    return static_cast<int>(size);
}

// Whether the page's File of the user's music opens as a sound file with libsndfile: "" when it
// does, else why not. Reads the file's header through Asyncify: the page calls it asynchronously.
EMSCRIPTEN_KEEPALIVE const char* LinebeatCheckSoundFile() {
    g_message = CheckPageSoundFile("the file");
    // Why, without the name given to the file.
    const std::string internal = "the file: ";
    if (g_message.compare(0, internal.size(), internal) == 0) {
        g_message.erase(0, internal.size());
    }
    return g_message.c_str();
}

// Whether the show's music file opens as a module: "" when it does, else why not.
EMSCRIPTEN_KEEPALIVE const char* LinebeatCheckMusic() {
    std::string error;
    ModulePlayer* player = OpenModulePlayer(kMusicFile, &error);
    if (player == nullptr) {
        // Why, without the name the page gave the user's file.
        const std::string internal = std::string(kMusicFile) + ": ";
        if (error.compare(0, internal.size(), internal) == 0) {
            error.erase(0, internal.size());
        }
        g_message = error.empty() ? "not a module" : error;
        return g_message.c_str();
    }
    CloseModulePlayer(player);
    g_message.clear();
    return g_message.c_str();
}

// A key the page saw: its DOM key code, whether Alt was held, whether it repeats.
EMSCRIPTEN_KEEPALIVE void LinebeatKey(int keyCode, int altHeld, int repeat) {
    WebQueueKey(static_cast<std::uint32_t>(keyCode), altHeld != 0, repeat != 0);
}

// Runs the show once and returns its exit code; -2 for a check configuration that does not read.
// In virtual time frameMs, keys, frameLimit and events script the run; holdFrame, in real time,
// keeps that frame on the canvas for a check to read back, react lets a sound file's own sound
// give its notes, and listen plays no music but follows the page's live input (a microphone or
// a shared tab) through the sound analysis' live mode.
EMSCRIPTEN_KEEPALIVE int LinebeatRun(int virtualTime, const char* frameMs, const char* keys,
                                     int frameLimit, const char* events, int holdFrame, int react,
                                     int listen) {
    WebRunConfig config;
    config.virtualTime = virtualTime != 0;
    if (config.virtualTime) {
        if (!ParseIntervals(frameMs, &config.frameIntervals)) {
            WebReportLine(std::string("error frame intervals do not read: ") + frameMs);
            return -2;
        }
        if (!ParseKeys(keys, &config.keys)) {
            WebReportLine(std::string("error keys do not read: ") + keys);
            return -2;
        }
        config.frameLimit = frameLimit > 0 ? static_cast<std::uint32_t>(frameLimit) : 0;
        config.eventsScript = events;
    }
    config.holdFrame = holdFrame > 0 ? static_cast<std::uint32_t>(holdFrame) : 0;
    config.react = !config.virtualTime && react != 0;
    // A module played with react keeps its notes, and its instruments arm the effects their
    // sounds fit, as with linebeat --react.
    ModuleReaction reaction;
    std::string error;
    const bool mapped = config.react && ClassifyModuleFile(kMusicFile, true, &reaction, &error);
    SetModuleNoteMap(mapped ? &reaction.map : nullptr);
    // A sound file played with react gives the notes its sound analysis hears, block by block as
    // it is decoded, as with linebeat --react.
    if (config.react) {
        EnableStreamReaction(AnalysisMode::kRecording);
    }
    config.listen = !config.virtualTime && listen != 0;
    const HINSTANCE instance = WebStartup(config);
    char commandLine[] = "";
    const int code = WinMain(instance, nullptr, commandLine, kShowNormal);
    if (config.virtualTime) {
        WebReportLine(WebRunStopped() ? "exit none" : "exit " + std::to_string(code));
    }
    return code;
}

}  // extern "C"
