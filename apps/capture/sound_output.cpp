// Output files under temporary names, the run's played sound, WAV files and delivered notes.
#include "capture/sound_output.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/shared/player/module_player.h"

bool ReserveOutput(const std::string& path, const std::string& tag, OutputFile* output,
                   std::string* error, const std::string& extension) {
    const std::filesystem::path target(path);
    const std::filesystem::path name = target.filename();
    if (name.empty() || name == "." || name == "..") {
        *error = "'" + path + "' names no file";
        return false;
    }
    std::error_code ignored;
    if (std::filesystem::is_directory(target, ignored)) {
        *error = "'" + path + "' is a directory";
        return false;
    }
    std::string hidden = ".";
    hidden += name.stem().string();
    hidden += ".";
    hidden += tag;
    hidden += "-";
    hidden += std::to_string(getpid());
    hidden += extension.empty() ? name.extension().string() : extension;
    const std::string temp = (target.parent_path() / hidden).string();
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = "cannot write beside '" + path + "': " + std::strerror(errno);
        return false;
    }
    close(fd);
    *output = {path, temp};
    return true;
}

bool CommitOutput(OutputFile* output, std::string* error) {
    if (std::rename(output->temp.c_str(), output->path.c_str()) != 0) {
        *error = output->path + ": " + std::strerror(errno);
        return false;
    }
    output->temp.clear();
    return true;
}

void DiscardOutput(OutputFile* output) {
    if (!output->temp.empty()) {
        std::remove(output->temp.c_str());
        output->temp.clear();
    }
}

std::vector<std::int16_t> PlayedSound(const MusicSource& music, const VirtualRecord& record,
                                      DWORD lastFrameTime) {
    if (!record.musicStarted) {
        return {};
    }
    // Frames of the music until it stopped; a music source counts in its own positions.
    std::uint64_t frames = 0;
    const std::uint64_t rate = music.positionRate;
    const std::uint64_t endFrames =
        music.hasEnd ? music.endPosition * kModuleSampleRate / rate : UINT64_MAX;
    bool ended = false;
    for (const VirtualSync& sync : record.syncs) {
        ended = ended || sync.type == BASS_SYNC_END;
    }
    if (ended) {
        frames = endFrames;
    } else {
        const DWORD stop = record.musicStopped ? record.musicStopTime : lastFrameTime;
        const std::uint64_t playedMs =
            stop >= record.musicStartTime ? static_cast<std::uint64_t>(stop - record.musicStartTime)
                                          : 0;
        frames = std::min(endFrames, playedMs * kModuleSampleRate / 1000);
    }
    std::vector<std::int16_t> sound(static_cast<std::size_t>(frames) * 2, 0);
    const std::size_t kept = std::min(sound.size(), music.pcm.size());
    std::copy(music.pcm.begin(), music.pcm.begin() + static_cast<std::ptrdiff_t>(kept),
              sound.begin());
    return sound;
}

bool WriteWav(const std::string& path, const std::vector<std::int16_t>& stereo,
              std::string* error) {
    SF_INFO info{};
    info.samplerate = kModuleSampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        *error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    const sf_count_t frames = static_cast<sf_count_t>(stereo.size() / 2);
    const bool written = sf_writef_short(file, stereo.data(), frames) == frames;
    const std::string writeError = sf_strerror(file);
    const bool closed = sf_close(file) == 0;
    if (!written || !closed) {
        *error = path + ": " + (written ? std::string("cannot be closed") : writeError);
        return false;
    }
    return true;
}

std::string DeliveredEventsScript(const VirtualRecord& record) {
    std::string script = "# the notes linebeat-capture gave the show, at their music times (ms)\n";
    char line[96];
    for (const VirtualSync& sync : record.syncs) {
        if (sync.type == BASS_SYNC_MUSICINST) {
            std::snprintf(line, sizeof line, "%u %u %u %u\n", static_cast<unsigned>(sync.musicTime),
                          static_cast<unsigned>(sync.instrument),
                          static_cast<unsigned>(sync.data & 0xFFFF),
                          static_cast<unsigned>(sync.data >> 16));
            script += line;
        } else if (sync.type == BASS_SYNC_END) {
            std::snprintf(line, sizeof line, "end %u\n", static_cast<unsigned>(sync.musicTime));
            script += line;
        }
    }
    return script;
}
