// The events-script reader: notes in music time, an optional end, comments and blank lines.
#include "audio/source/music_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>

#include "audio/decoder/stream_decoder.h"
#include "audio/player/module_player.h"

namespace {

// Splits a line into its whitespace-separated words, after removing a "#" comment.
std::vector<std::string_view> SplitWords(std::string_view line) {
    // A '#' cuts the line wherever it stands, even inside a word: "10 1 60#64" leaves the three
    // words 10, 1 and 60.
    const std::size_t comment = line.find('#');
    if (comment != std::string_view::npos) {
        line = line.substr(0, comment);
    }
    // The words are views into the caller's text, not copies, so they are valid only as long as
    // that text is.
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < line.size()) {
        // A carriage return counts as a separator, so a script with CRLF line ends splits into the
        // same words as one with LF.
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')) {
            ++pos;
        }
        const std::size_t start = pos;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t' && line[pos] != '\r') {
            ++pos;
        }
        // Blanks at the end of the line leave start at the line's end with nothing after it;
        // without this test they would add an empty word and upset the callers' word counts.
        if (pos > start) {
            words.push_back(line.substr(start, pos - start));
        }
    }
    return words;
}

std::string LineError(std::string_view name, std::size_t lineNumber, const std::string& what) {
    std::ostringstream out;
    out << name << ":" << lineNumber << ": " << what;
    return out.str();
}

}  // namespace

// Builds the number digit by digit and tests each step before taking it, so the sum can neither
// pass max nor wrap round. Leading zeros are accepted, signs and spaces are not, and value is
// written only on success.
bool ParseDecimal(std::string_view word, std::uint64_t max, std::uint64_t* value) {
    if (word.empty()) {
        return false;
    }
    std::uint64_t result = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') {
            return false;
        }
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // The step result * 10 + digit stays within max exactly when result is at most (max -
        // digit) / 10. With max 65535 and 6553 read so far, a 5 passes since 65530 / 10 is 6553,
        // but a 6 fails since 65529 / 10 is 6552. The first test keeps max - digit from wrapping
        // when max is below 9.
        if (digit > max || result > (max - digit) / 10) {
            return false;
        }
        result = result * 10 + digit;
    }
    *value = result;
    return true;
}

std::string PrintableText(std::string_view text) {
    std::string shown;
    char escape[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The last byte sees 0 as its successor, so a lone 0xC2 at the end of the text is copied
        // as it is and nothing is read past the end.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            std::snprintf(escape, sizeof escape, "\\u%04X", next);
            shown += escape;
            ++i;
        } else if (byte == '\\') {
            // Doubling the backslash keeps a literal \x1B in the text distinct from an escape
            // written here.
            shown += "\\\\";
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return shown;
}

bool ParseEventsScript(std::string_view text, std::string_view name, MusicSource* source,
                       std::string* error) {
    constexpr std::uint64_t kMaxMs = std::numeric_limits<std::uint32_t>::max();
    constexpr std::uint64_t kMaxField = 0xFFFF;  // note and volume share one 32-bit word
    constexpr std::uint64_t kMaxInstrument = std::numeric_limits<std::uint32_t>::max();

    // Everything is gathered in a local record and moved to source only at the very end, which is
    // how a failed parse leaves source untouched.
    MusicSource parsed;
    parsed.positionRate = 1000;
    std::uint64_t lastMs = 0;
    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    // The test is <= so that a last line without a newline and an empty text both pass through the
    // loop. A text ending in a newline gives one more, empty line, which is skipped as blank.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // the line in an editor.
        ++lineNumber;
        const std::vector<std::string_view> words = SplitWords(line);
        if (words.empty()) {
            continue;
        }
        // The end line may stand anywhere, even before the notes, so it is only stored here and
        // compared with the notes once all are read.
        if (words[0] == "end") {
            std::uint64_t endMs = 0;
            if (words.size() != 2 || !ParseDecimal(words[1], kMaxMs, &endMs)) {
                *error = LineError(name, lineNumber, "expected 'end <ms>'");
                return false;
            }
            if (parsed.hasEnd) {
                *error = LineError(name, lineNumber, "a second 'end' line");
                return false;
            }
            parsed.hasEnd = true;
            parsed.endPosition = endMs;
            continue;
        }
        // Left unset until parsed: the loop below stops at the first bad field, and the values are
        // read only when all four were valid. The limits also make the later narrowing to 32 bits
        // lossless.
        std::uint64_t values[4];
        const std::uint64_t limits[4] = {kMaxMs, kMaxInstrument, kMaxField, kMaxField};
        bool valid = words.size() == 4;
        for (std::size_t i = 0; valid && i < 4; ++i) {
            valid = ParseDecimal(words[i], limits[i], &values[i]);
        }
        if (!valid) {
            *error =
                LineError(name, lineNumber,
                          "expected '<ms> <instrument> <note> <volume>' (note and volume 0 to "
                          "65535) or 'end <ms>', got '" +
                              std::string(line.substr(0, line.find_last_not_of("\r") + 1)) + "'");
            return false;
        }
        // Equal times are allowed, so several notes can start together. lastMs begins at 0, which
        // lets the first note have any time.
        if (values[0] < lastMs) {
            *error = LineError(name, lineNumber,
                               "note at " + std::to_string(values[0]) +
                                   " ms comes before the previous note at " +
                                   std::to_string(lastMs) + " ms");
            return false;
        }
        lastMs = values[0];
        parsed.notes.push_back({values[0], static_cast<std::uint32_t>(values[1]),
                                static_cast<std::uint32_t>(values[2]),
                                static_cast<std::uint32_t>(values[3])});
    }
    // The notes are in order of time, so comparing the last one is enough. A note exactly at the
    // end is accepted.
    if (parsed.hasEnd && !parsed.notes.empty() &&
        parsed.notes.back().position > parsed.endPosition) {
        *error = std::string(name) + ": a note at " + std::to_string(parsed.notes.back().position) +
                 " ms comes after the end at " + std::to_string(parsed.endPosition) + " ms";
        return false;
    }
    *source = std::move(parsed);
    return true;
}

bool LoadEventsScript(const std::string& path, MusicSource* source, std::string* error) {
    // Opened without blocking, so that a FIFO is refused rather than waited on; on Windows, which
    // has neither FIFOs nor terminals to take over, in binary mode (no line ends translated).
#ifdef _WIN32
    const int fd = open(path.c_str(), O_RDONLY | O_BINARY | O_NOINHERIT);
#else
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
    if (fd < 0) {
        *error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    struct stat info;
    std::string problem;
    // Asks about the open descriptor rather than the path, so the checks hold for the very file
    // that is read below.
    if (fstat(fd, &info) != 0) {
        problem = std::string("cannot be read: ") + std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        problem = "is a directory";
    } else if (!S_ISREG(info.st_mode)) {
        problem = "is not a regular file";
    } else if (static_cast<std::uint64_t>(info.st_size) > kMaxEventsScriptBytes) {
        problem = "is larger than an events script can be (" +
                  std::to_string(kMaxEventsScriptBytes >> 20) + " MB)";
    }
    // Read as it comes, and never past the cap: a file that grows while it is read is refused.
    std::string contents;
    char chunk[1 << 16];
    // Skipped altogether when a check above has set problem; otherwise it runs until the end of
    // the file or the first problem. A read interrupted by a signal is simply tried again.
    while (problem.empty()) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            problem = std::string("cannot be read: ") + std::strerror(errno);
        } else if (got == 0) {
            break;
        } else if (contents.size() + static_cast<std::size_t>(got) > kMaxEventsScriptBytes) {
            problem = "is larger than an events script can be";
        } else {
            contents.append(chunk, static_cast<std::size_t>(got));
        }
    }
    // Every path after a successful open comes through here, so the descriptor is closed once,
    // whether the file is refused or read.
    close(fd);
    if (!problem.empty()) {
        *error = path + ": " + problem;
        return false;
    }
    return ParseEventsScript(contents, path, source, error);
}

bool LoadModuleMusic(const std::string& path, bool keepSound, MusicSource* source,
                     std::string* error, std::int64_t maxFrames) {
    ModulePlayer* player = OpenModulePlayer(path, error);
    if (player == nullptr) {
        return false;
    }
    // The limit has to be set before rendering, which runs the module through in one go.
    SetModuleFrameLimit(player, maxFrames);
    ModuleRendering rendering = RenderWholeModule(player, maxFrames, keepSound);
    // The rendering is held by value, so its events and sound are still used after the player is
    // closed.
    CloseModulePlayer(player);

    MusicSource loaded;
    loaded.positionRate = kModuleSampleRate;
    loaded.notes.reserve(rendering.events.size());
    for (const ModuleNoteEvent& event : rendering.events) {
        loaded.notes.push_back(
            {static_cast<std::uint64_t>(event.frame), static_cast<std::uint32_t>(event.instrument),
             static_cast<std::uint32_t>(event.note), static_cast<std::uint32_t>(event.volume)});
    }
    // A rendering that stops at the player's longest playback has not seen the forced end
    // there; it is the end all the same.
    loaded.hasEnd = true;
    // A negative endFrame means no end was seen while rendering; the number of frames rendered
    // then serves as the end.
    loaded.endPosition =
        static_cast<std::uint64_t>(rendering.endFrame >= 0 ? rendering.endFrame : rendering.frames);
    loaded.sampleRate = kModuleSampleRate;
    loaded.pcm = std::move(rendering.pcm);
    *source = std::move(loaded);
    return true;
}

namespace {

std::vector<MusicNote> AsMusicNotes(const std::vector<ModuleNoteEvent>& notes) {
    std::vector<MusicNote> music;
    music.reserve(notes.size());
    for (const ModuleNoteEvent& note : notes) {
        music.push_back(
            {static_cast<std::uint64_t>(note.frame), static_cast<std::uint32_t>(note.instrument),
             static_cast<std::uint32_t>(note.note), static_cast<std::uint32_t>(note.volume)});
    }
    return music;
}

}  // namespace

bool LoadStreamMusic(const std::string& path, bool keepSound, MusicSource* source,
                     std::string* error, std::int64_t maxFrames) {
    std::vector<std::int16_t> stereo;
    std::vector<ModuleNoteEvent> notes;
    std::int64_t frames = 0;
    // A null buffer asks for the notes and the frame count without keeping the sound; the count
    // becomes the end position.
    if (!DecodeStreamFile(path, keepSound ? &stereo : nullptr, error, &notes, &frames, maxFrames)) {
        return false;
    }
    MusicSource loaded;
    loaded.isStream = true;
    loaded.positionRate = kModuleSampleRate;
    loaded.notes = AsMusicNotes(notes);
    loaded.hasEnd = true;
    loaded.endPosition = static_cast<std::uint64_t>(frames);
    loaded.sampleRate = kModuleSampleRate;
    loaded.pcm = std::move(stereo);
    // Remembered only when a hook could hear notes, since HearStreamFrom opens this path again to
    // hear them from another place.
    if (StreamBlockHookInstalled()) {
        loaded.heardFile = path;
    }
    *source = std::move(loaded);
    return true;
}

bool HearStreamFrom(const MusicSource& source, std::uint64_t frame, std::vector<MusicNote>* notes,
                    std::string* error) {
    std::vector<ModuleNoteEvent> heard;
    // Passing the loaded end as the limit makes the second hearing stop where the first did, even
    // if loading was cut short by maxFrames. Neither sound nor frame count is wanted here.
    if (!DecodeStreamFile(source.heardFile, nullptr, error, &heard, nullptr,
                          static_cast<std::int64_t>(source.endPosition),
                          static_cast<std::int64_t>(frame))) {
        return false;
    }
    *notes = AsMusicNotes(heard);
    return true;
}

bool LoadMusicFile(const std::string& path, bool keepSound, MusicSource* source, std::string* error,
                   std::int64_t maxFrames) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        *error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        *error = path + ": is a directory";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = path + ": is not a regular file";
        return false;
    }
    // Opened only to find out whether it can be read, so that a refused permission is reported as
    // such and not as an unknown format. It comes after the type checks because opening a FIFO
    // would wait for a writer.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    std::fclose(file);
    std::string streamError;
    // A failed stream load writes nothing to source, so the module attempt starts from the
    // caller's record unchanged. If both fail, only the module's message is passed on, with a note
    // that it is no sound file either.
    if (LoadStreamMusic(path, keepSound, source, &streamError, maxFrames)) {
        return true;
    }
    std::string moduleError;
    if (LoadModuleMusic(path, keepSound, source, &moduleError, maxFrames)) {
        return true;
    }
    *error = moduleError + "; nor is it a sound file";
    return false;
}

// A window of one block that moves forward over the sound. Once opened, exactly one of player and
// decoder is set.
struct MusicSound {
    ModulePlayer* player = nullptr;  // a module's, or
    StreamDecoder* decoder = nullptr;
    std::int64_t maxFrames = 0;
    std::vector<std::int16_t> block;  // the frames from blockStart, stereo
    std::uint64_t blockStart = 0;
    // Frames of block that hold sound; 0 before the first read and after the end.
    std::size_t blockFrames = 0;
    bool ended = false;
};

MusicSound* OpenMusicSound(const std::string& path, bool isStream, std::int64_t maxFrames,
                           std::string* error) {
    auto* sound = new MusicSound;
    sound->maxFrames = maxFrames;
    // Two samples to a frame, and room for a full block even when fewer frames are wanted, since
    // the decoder is not told how many to write.
    sound->block.resize(kStreamBlockFrames * 2);
    if (isStream) {
        sound->decoder = OpenStreamDecoder(path, error);
        if (sound->decoder != nullptr) {
            // Without this the hook would hear the stream again while it is only being replayed
            // for its sound.
            DetachStreamBlockHook(sound->decoder);
        }
    } else {
        sound->player = OpenModulePlayer(path, error);
        if (sound->player != nullptr) {
            SetModuleFrameLimit(sound->player, maxFrames);
        }
    }
    if (sound->decoder == nullptr && sound->player == nullptr) {
        delete sound;
        return nullptr;
    }
    return sound;
}

void CloseMusicSound(MusicSound* sound) {
    if (sound == nullptr) {
        return;
    }
    CloseStreamDecoder(sound->decoder);
    CloseModulePlayer(sound->player);
    delete sound;
}

// Reads on until the block holds frame i, then copies that frame's two samples. Blocks passed over
// are gone, which is why frames must be asked for in order.
void MusicSoundFrame(MusicSound* sound, std::uint64_t i, std::int16_t* stereo) {
    while (!sound->ended && i >= sound->blockStart + sound->blockFrames) {
        sound->blockStart += sound->blockFrames;
        // A stream is cut at maxFrames as the loader cuts it; the module player ends itself there.
        const std::uint64_t left =
            static_cast<std::uint64_t>(sound->maxFrames) > sound->blockStart
                ? static_cast<std::uint64_t>(sound->maxFrames) - sound->blockStart
                : 0;
        // Near the limit the block shrinks: with blocks of 1000 frames and maxFrames 2500, the
        // third wants 500 and the fourth 0, which ends the sound.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kStreamBlockFrames, left));
        std::size_t got = 0;
        if (want > 0 && sound->decoder != nullptr) {
            got = std::min(want, DecodeStreamBlock(sound->decoder, sound->block.data(), nullptr));
        } else if (want > 0) {
            got = RenderModule(sound->player, sound->block.data(), want, nullptr);
        }
        sound->blockFrames = got;
        // Only an empty read ends the sound; a short block does not, because blockStart advances
        // by the frames actually got. Once set, nothing more is read and every frame is silence.
        sound->ended = got == 0;
    }
    const bool inBlock = i >= sound->blockStart && i < sound->blockStart + sound->blockFrames;
    // Frame 1003 in a block starting at 1000 has its left sample at index 6 and its right at 7.
    const std::size_t at = inBlock ? static_cast<std::size_t>(i - sound->blockStart) * 2 : 0;
    stereo[0] = inBlock ? sound->block[at] : 0;
    stereo[1] = inBlock ? sound->block[at + 1] : 0;
}
