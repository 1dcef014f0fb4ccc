// linebeat --listen: the show follows live sound instead of playing music. A PulseAudio source
// (the default output's monitor, the default input, or one named) is recorded on the thread of a
// PulseAudio threaded main loop, never on the show's, and fed to the sound analysis in its live
// mode; each note it finds fires its sync at once.
#pragma once

#include <string>

// What SOURCE names PulseAudio's source by: empty is what the computer plays (the default
// output's monitor), "mic" the default input, anything else a source's own name as
// `pactl list short sources` prints it.
std::string ListenSourceName(const std::string& source);

// Makes the show's music the source's live sound. Called by main() before WinMain. Problems (no
// sound server, no such source, the source going away) are one line on standard error naming the
// source and why; the show then goes on with no notes until it is ended.
void EnableListening(const std::string& source);
