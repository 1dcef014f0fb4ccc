// linebeat-test-recording: writes a short recording of the tests' own for the end-to-end tests
// of --react: a synthesized band (kick, snare, hat, bass, chords) as FLAC (WAV for a FILE.wav),
// for the given seconds.
// With "turns", for those of --listen: kicks, snares, hats and bass notes taking turns, each heard
// alone; it then prints "first F" (the first frame that is not silent) and a line "F I" for each
// sound, its frame and the instrument of its effect.
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/recordings.h"

int main(int argc, char** argv) {
    const bool turns = argc == 4 && std::string(argv[3]) == "turns";
    if (argc != 3 && !turns) {
        std::fprintf(stderr, "usage: linebeat-test-recording FILE.flac SECONDS [turns]\n");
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
    std::vector<KnownOnset> onsets;
    const std::vector<std::int16_t> pcm =
        turns ? RecordingPcm(TakingTurns(seconds, &onsets), seconds)
              : RecordingPcm(Groove(seconds, &kicks, &snares, &hats), seconds);
    SF_INFO info{};
    info.samplerate = kRecordingRate;
    info.channels = 2;
    const std::string path = argv[1];
    const bool wav = path.size() >= 4 && path.compare(path.size() - 4, 4, ".wav") == 0;
    info.format = (wav ? SF_FORMAT_WAV : SF_FORMAT_FLAC) | SF_FORMAT_PCM_16;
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
    if (turns) {
        const auto first =
            std::find_if(pcm.begin(), pcm.end(), [](std::int16_t v) { return v != 0; });
        std::printf("first %td\n", (first - pcm.begin()) / 2);
        for (const KnownOnset& onset : onsets) {
            std::printf("%lld %d\n", static_cast<long long>(onset.frame), onset.instrument);
        }
    }
    return 0;
}
