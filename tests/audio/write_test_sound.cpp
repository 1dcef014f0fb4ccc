// linebeat-test-sound: writes a sound file of the tests' own for the end-to-end tests of the
// show: a loud tone from the first frame to the last, as FLAC or WAV (from the name), quickly
// whatever its length, since one short block is encoded over and over. With "steps", the tone's
// level tells the second it plays in: 1,000 in the first, 2,000 in the second and so on (at most
// 30 s), so that a recording of what was played says where in the file each part came from.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kBlockFrames = 4410;  // 0.1 s: 44 periods of the 441 Hz tone

int Usage() {
    std::fprintf(stderr, "usage: linebeat-test-sound FILE.flac|FILE.wav SECONDS [steps]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "steps")) {
        return Usage();
    }
    const bool steps = argc == 4;
    const std::string path = argv[1];
    const long seconds = std::strtol(argv[2], nullptr, 10);
    const bool flac = path.size() > 5 && path.compare(path.size() - 5, 5, ".flac") == 0;
    const bool wav = path.size() > 4 && path.compare(path.size() - 4, 4, ".wav") == 0;
    if (seconds < 1 || (!flac && !wav) || (steps && seconds > 30)) {
        return Usage();
    }
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = (flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "linebeat-test-sound: %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return 1;
    }
    double fastest = 0.0;  // the encoder's quickest setting: the file's size does not matter
    sf_command(file, SFC_SET_COMPRESSION_LEVEL, &fastest, sizeof fastest);
    std::vector<short> block(kBlockFrames * 2);
    const auto makeBlock = [&block](double left, double right) {
        for (int i = 0; i < kBlockFrames; ++i) {
            const double tone = std::sin(2.0 * 3.141592653589793 * 441.0 * i / kRate);
            block[2 * i] = static_cast<short>(left * tone);
            block[2 * i + 1] = static_cast<short>(right * tone);
        }
    };
    makeBlock(16000.0, 12000.0);
    const long blocksPerSecond = kRate / kBlockFrames;
    const long blocks = seconds * blocksPerSecond;
    for (long b = 0; b < blocks; ++b) {
        if (steps && b % blocksPerSecond == 0) {
            const double level = 1000.0 * static_cast<double>(b / blocksPerSecond + 1);
            makeBlock(level, level);
        }
        if (sf_writef_short(file, block.data(), kBlockFrames) != kBlockFrames) {
            std::fprintf(stderr, "linebeat-test-sound: %s: %s\n", path.c_str(), sf_strerror(file));
            sf_close(file);
            return 1;
        }
    }
    return sf_close(file) == 0 ? 0 : 1;
}
