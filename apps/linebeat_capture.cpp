// linebeat-capture: runs the unchanged show on the virtual platform and writes its frames as
// hash lines and PNG files; its manual is its --help.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture_options.h"
#include "capture/frame_output.h"
#include "platform/virtual/virtual_platform.h"

constexpr int kStatusDone = 0;
constexpr int kStatusBadInput = 2;
constexpr int kStatusWriteFailed = 3;

// Files this run made, removed again when the run fails so that nothing partial is left.
static std::vector<std::string> g_writtenFiles;
static std::string g_madeDir;

static void RemoveOutputs() {
    for (const std::string& path : g_writtenFiles) {
        std::remove(path.c_str());
    }
    g_writtenFiles.clear();
    if (!g_madeDir.empty()) {
        rmdir(g_madeDir.c_str());
    }
}

static int Fail(int status, const std::string& message) {
    RemoveOutputs();
    std::fprintf(stderr, "linebeat-capture: %s\n", message.c_str());
    if (status == kStatusBadInput) {
        std::fprintf(stderr, "Try 'linebeat-capture --help'.\n");
    }
    return status;
}

// The PNG directory: made when it is missing, else it must be a directory.
static bool PreparePngDir(const std::string& dir, std::string* error) {
    struct stat info;
    if (stat(dir.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            *error = "--png: '" + dir + "' is not a directory";
            return false;
        }
        return true;
    }
    if (mkdir(dir.c_str(), 0777) != 0) {
        *error = "--png: cannot make '" + dir + "': " + std::strerror(errno);
        return false;
    }
    g_madeDir = dir;
    return true;
}

struct WriteFailure {
    std::string message;
};

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    CaptureOptions options;
    std::string error;
    if (!ParseCaptureOptions(args, &options, &error)) {
        return Fail(kStatusBadInput, error);
    }
    if (options.help) {
        std::fputs(CaptureUsage(), stdout);
        return kStatusDone;
    }
    const std::string unavailable = UnavailableCaptureFeature(options);
    if (!unavailable.empty()) {
        return Fail(kStatusBadInput, unavailable);
    }
    MusicSource music;
    if (!LoadEventsScript(options.eventsPath, &music, &error)) {
        return Fail(kStatusBadInput, "--events: " + error);
    }
    if (!options.pngDir.empty() && !PreparePngDir(options.pngDir, &error)) {
        return Fail(kStatusBadInput, error);
    }

    // Hash lines are kept until the run is over, so that a failed run prints none.
    std::string hashes;
    VirtualConfig config = CaptureConfig(options);
    config.music = &music;
    config.onFrame = [&](const VirtualFrame& frame) {
        if (options.hash) {
            hashes += HashLine(frame.number, frame.time, CanvasCrc());
        }
        if (!options.pngDir.empty()) {
            const std::string path = FramePngPath(options.pngDir, frame.number);
            std::string writeError;
            g_writtenFiles.push_back(path);
            if (!WriteFramePng(path, frame, &writeError)) {
                throw WriteFailure{writeError};
            }
        }
    };

    VirtualRunResult result;
    try {
        result = RunVirtualShow(config);
    } catch (const WriteFailure& failure) {
        return Fail(kStatusWriteFailed, failure.message);
    } catch (const VirtualRunError& runError) {
        return Fail(kStatusBadInput, runError.what());
    }
    if (options.hash) {
        hashes += result.ended ? "exit " + std::to_string(result.exitCode) + "\n" : "exit none\n";
        if (std::fwrite(hashes.data(), 1, hashes.size(), stdout) != hashes.size() ||
            std::fflush(stdout) != 0) {
            return Fail(kStatusWriteFailed,
                        std::string("standard output: ") + std::strerror(errno));
        }
    }
    return kStatusDone;
}
