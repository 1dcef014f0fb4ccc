// The command line of linebeat: its options, one row of a table each, and the manual that
// --help prints, made from the same table.
#pragma once

#include <string>
#include <vector>

struct ShowOptions {
    bool window = false;  // a resizable window instead of the whole screen
    bool help = false;
    bool version = false;
    bool react = false;    // --react: the effects follow what is heard in the music
    std::string map;       // --map LIST: instruments' effects of the user's choice
    bool showMap = false;  // --show-map: print each instrument's effect before the show
    bool loop = false;     // --loop: the list of files starts again after its last
    bool shuffle = false;  // --shuffle: the list plays in a random order
    bool noIntro = false;  // --no-intro: the music starts at once
    std::vector<std::string> musicFiles;  // the FILEs in order; none: vomak.xm
    bool listen = false;                  // --listen: live sound instead of music
    std::string listenSource;             // --listen's SOURCE; empty: what the computer plays
    int avOffsetMs = 0;  // --av-offset: effects shown this much later than heard (ms)
};

// Reads the arguments after the program's name. An unknown option or an empty FILE is an error:
// false, with a one-line message in *error. "--" ends the options (a FILE may then begin with
// '-'). --listen takes the argument after it as its SOURCE unless that is an option, and plays
// no FILE.
bool ParseShowOptions(const std::vector<std::string>& args, ShowOptions* options,
                      std::string* error);

// The one-line usage that follows an error, and the whole manual of --help.
std::string ShowUsageLine();
std::string ShowManual();
