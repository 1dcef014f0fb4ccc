// Sampled sound files (WAV, FLAC, Ogg, MP3, ...) decoded a block at a time through libsndfile for
// the real-time and the virtual audio transports, in the module player's format: 44,100 Hz,
// interleaved signed 16-bit stereo. The real-time layer decodes on a thread of its own while the
// stream plays; the virtual backend decodes the whole file at once through the same decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/player/module_player.h"

struct StreamDecoder;  // one open sound file and its conversion; opaque

// Opens the file at path as a stream: reads its header only, so that this is quick whatever the
// length. Returns nullptr with a message in *error for a file that libsndfile cannot play (a
// module, a text, a missing file) and for anything but a regular file (a pipe, a device, a
// directory). Mono plays on both sides and a file of more channels keeps its first two; a rate
// other than 44,100 Hz is resampled with libsamplerate.
StreamDecoder* OpenStreamDecoder(const std::string& path, std::string* error);
// A sound file read through the caller's own functions instead of a path: the web page reads the
// user's file a slice at a time. length gives its size in bytes; read copies up to bytes bytes
// from offset into `into` and returns how many (0 at the end, -1 when it cannot be read). Both are
// called on the thread that opens and decodes, with user as given.
struct StreamReader {
    std::int64_t (*length)(void* user);
    std::int64_t (*read)(void* user, std::int64_t offset, void* into, std::int64_t bytes);
    void* user;
};

// Opens the file that reader reads as a stream, as OpenStreamDecoder opens a path: the same
// checks, conversion and block hook; name stands for the file in the messages.
StreamDecoder* OpenStreamDecoder(const StreamReader& reader, const std::string& name,
                                 std::string* error);

// Frees the decoder; nullptr is allowed.
void CloseStreamDecoder(StreamDecoder* decoder);

// The frames of one block: DecodeStreamBlock never returns more.
constexpr std::size_t kStreamBlockFrames = 4096;

// What sees every decoded block, in order, before anyone plays it: the block (frames x 2 values),
// and the sample position of its first frame since the start of the stream. Notes it appends to
// *notes are delivered as the stream's note events, as a module's are: the real-time layer calls
// their syncs when they are heard, the virtual backend at their times. They come in order of
// position, none before a note given earlier, and none more than the hook's lag (see
// SetStreamBlockHook) before firstFrame: a hook that must hear some of a sound before it knows
// it gives its notes late. Once the last block has passed, the hook is called once more with
// frames 0 (firstFrame is then the stream's length), for the notes it still holds. Called on the
// thread that decodes: the real-time layer's decoder thread, which keeps up to kStreamRingFrames
// (about 1.5 s, realtime_audio.h) decoded ahead of the mixer, or the virtual backend's loader,
// before playback.
using StreamBlockHook = void (*)(const std::int16_t* stereo, std::size_t frames,
                                 std::int64_t firstFrame, std::vector<ModuleNoteEvent>* notes);

// Installs the hook for every stream opened afterwards (nullptr: none, the default), with how
// far behind its blocks its notes may lie. Called by main() before WinMain, or by a test.
void SetStreamBlockHook(StreamBlockHook hook, std::int64_t lagFrames = 0);
// The installed hook, nullptr when there is none: what a sound decoded by other means (the
// browser's, on the web page) passes its blocks through too.
StreamBlockHook InstalledStreamBlockHook();
// The installed hook's lag: the real-time layer keeps more than this, plus a block, decoded
// ahead of what is heard, so that each note is queued before its sound plays.
std::int64_t StreamBlockHookLag();

// This decoder's blocks pass no hook from now on: a second reading of a stream whose notes are
// already known (the capture tool's sound).
void DetachStreamBlockHook(StreamDecoder* decoder);

// Decodes the next block into stereo (room for kStreamBlockFrames x 2 values) and hands it to the
// block hook, which may append notes to *notes (nullptr: none are wanted). Returns the frames
// decoded: 0 at the end of the stream, and at the first read error, after which
// StreamDecodeError says what went wrong (a file cut short or damaged ends where it can no longer
// be read).
std::size_t DecodeStreamBlock(StreamDecoder* decoder, std::int16_t* stereo,
                              std::vector<ModuleNoteEvent>* notes);
// The next block begins at frame (of the player's rate) of the stream: the file is repositioned
// and the rate converter starts afresh, so that the frames from there on are those a stream
// played through gives (a resampled one's to within the converter's own rounding), and the block
// hook sees them from that frame on. A frame at or past the end leaves nothing more to decode.
// False, changing nothing, when the file cannot be repositioned or has failed to read.
bool SeekStreamDecoder(StreamDecoder* decoder, std::int64_t frame);
// Empty unless the stream ended on a read or conversion error.
const std::string& StreamDecodeError(const StreamDecoder* decoder);

// Reads the file at path as a stream, whole (to its end, however long), or up to frame maxFrames:
// every frame into *stereo (nullptr: the frames are only counted), the frame where it ended into
// *frames (when not nullptr) and the block hook's notes into *notes (when not nullptr). The same
// checks and messages as OpenStreamDecoder; a read error ends the stream where it happens, as it
// does when playing. startFrame: the reading begins there, as after SeekStreamDecoder (the hook
// hears the sound from there on). Used by the virtual backend, which needs the end of the stream
// before it plays.
bool DecodeStreamFile(const std::string& path, std::vector<std::int16_t>* stereo,
                      std::string* error, std::vector<ModuleNoteEvent>* notes = nullptr,
                      std::int64_t* frames = nullptr, std::int64_t maxFrames = INT64_MAX,
                      std::int64_t startFrame = 0);
// Whether a block hook is installed for the streams opened from now on.
bool StreamBlockHookInstalled();
