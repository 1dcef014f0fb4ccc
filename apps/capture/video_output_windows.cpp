// The video on Windows: this build finds ffmpeg.exe on PATH but does not run it yet, so --video
// is refused before anything is rendered or written, with the outputs that do work named.
#include <sys/stat.h>

#include <cstdlib>

#include "capture/video_output.h"

namespace {

bool Refuse(std::string* error) {
    *error =
        "this Windows build of linebeat-capture writes no video yet; write the frames with --png "
        "and the sound with --wav, and join them with ffmpeg";
    return false;
}

}  // namespace

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(';', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        const std::string dir = dirs.substr(start, end - start);
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "\\" + name + ".exe";
        struct _stat info;
        if (_stat(candidate.c_str(), &info) == 0 && (info.st_mode & _S_IFREG) != 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

bool StartVideoProbe(const VideoSettings&, VideoProbe*, std::string* error) {
    return Refuse(error);
}

bool FinishVideoProbe(const VideoSettings&, VideoProbe*, std::string* error) {
    return Refuse(error);
}

void AbandonVideoProbe(VideoProbe*) {}

bool StartVideo(const VideoSettings&, const std::string&, VideoOutput*, std::string* error) {
    return Refuse(error);
}

bool AddVideoFrame(VideoOutput*, const VirtualFrame&, std::string* error) {
    return Refuse(error);
}

bool WriteVideoSound(VideoOutput*, const std::int16_t*, std::size_t, std::string* error) {
    return Refuse(error);
}

bool EndVideoFrames(VideoOutput*, bool, std::string* error) {
    return Refuse(error);
}

bool EndVideo(VideoOutput*, std::string* error) {
    return Refuse(error);
}

void AbandonVideo(VideoOutput* video) {
    DiscardOutput(&video->output);
}
