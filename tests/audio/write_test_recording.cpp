// linebeat-test-recording: writes a short recording of the tests' own for the end-to-end tests
// of --react: a synthesized band (kick, snare, hat, bass, chords) as FLAC, for the given seconds.
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/recordings.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: linebeat-test-recording FILE.flac SECONDS\n");
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    if (!(seconds >= 1.0 && seconds <= 600.0)) {
        std::fprintf(stderr, "linebeat-test-recording: SECONDS must be from 1 to 600\n");
        return 2;
    }
    Recording kicks;
    Recording snares;
    Recording hats;
    const std::vector<std::int16_t> pcm =
        RecordingPcm(Groove(seconds, &kicks, &snares, &hats), seconds);
    SF_INFO info{};
    info.samplerate = kRecordingRate;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(argv[1], SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "linebeat-test-recording: %s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    const sf_count_t frames = static_cast<sf_count_t>(pcm.size() / 2);
    const bool written = sf_writef_short(file, pcm.data(), frames) == frames;
    sf_close(file);
    if (!written) {
        std::fprintf(stderr, "linebeat-test-recording: %s: not written whole\n", argv[1]);
        return 1;
    }
    return 0;
}
