// What --react, --map and --show-map make of the music before the show starts, the same for
// linebeat and linebeat-capture: a sound file with --react is heard as it is decoded; a module
// with --react has its instruments classed by ear; --map gives the instruments it names the
// effects it names, over either; and --show-map lists a module's instruments and their effects.
#pragma once

#include <string>

struct ReactionChoice {
    bool react = false;    // --react
    bool live = false;     // ... a sound file heard as live sound is (--react=live)
    std::string map;       // --map LIST; empty: none
    bool showMap = false;  // --show-map
};

// Checks a --map list as the option parsers do: false with a one-line message when it cannot be
// read.
bool CheckNoteMapList(const std::string& list, std::string* error);

// Sets up the reaction to the music at path: the stream hook, or the module note map of the
// modules opened afterwards. *listing gets the module's instruments and their effects, one line
// each, as --show-map prints them (empty for anything but a module, or when no option asks for
// them), *notice a line for standard error when the choice does nothing for this file (empty
// otherwise). Called by main before WinMain, once the options are read.
void SetUpReaction(const std::string& path, const ReactionChoice& choice, std::string* listing,
                   std::string* notice);
