// A stand-in for ffmpeg.exe in the Wine tests of linebeat-capture.exe, which finds it on PATH as
// ffmpeg.exe: it takes the arguments the capture gives ffmpeg and, instead of encoding, writes
// into the output file (the last argument) what its inputs held, one line each: a text it wrote
// itself before is copied, standard input is counted as "frames N" (bytes), any other file as
// "sound N". With LINEBEAT_TEST_FFMPEG=refuse it fails as an ffmpeg without the encoder does; a
// probe (an input of ffmpeg's own, lavfi) otherwise succeeds and writes nothing.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string ReadAll(std::FILE* file) {
    std::string data;
    char chunk[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        data.append(chunk, got);
    }
    return data;
}

std::string WithoutScheme(const std::string& name) {
    return name.rfind("file:", 0) == 0 ? name.substr(5) : name;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const char* mode = std::getenv("LINEBEAT_TEST_FFMPEG");
    if (mode != nullptr && std::strcmp(mode, "refuse") == 0) {
        std::fputs("Unknown encoder 'libx264'\n", stderr);
        return 1;
    }
    std::string report;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "lavfi") {
            return 0;
        }
        if (args[i] != "-i") {
            continue;
        }
        std::string data;
        if (args[i + 1] == "pipe:0") {
            _setmode(0, _O_BINARY);
            report += "frames " + std::to_string(ReadAll(stdin).size()) + "\n";
            continue;
        }
        std::FILE* input = std::fopen(WithoutScheme(args[i + 1]).c_str(), "rb");
        if (input == nullptr) {
            std::fprintf(stderr, "%s: cannot be read\n", args[i + 1].c_str());
            return 1;
        }
        data = ReadAll(input);
        std::fclose(input);
        report +=
            data.rfind("frames ", 0) == 0 ? data : "sound " + std::to_string(data.size()) + "\n";
    }
    std::FILE* output = std::fopen(WithoutScheme(args.back()).c_str(), "wb");
    if (output == nullptr ||
        std::fwrite(report.data(), 1, report.size(), output) != report.size() ||
        std::fclose(output) != 0) {
        std::fprintf(stderr, "%s: cannot be written\n", args.back().c_str());
        return 1;
    }
    return 0;
}
