// The project's own default module: thirteen synthesized instruments and an arrangement that
// brings the show's effects in one by one, plays them all together and ends with an outro.
#pragma once

#include <vector>

#include "track/xm_writer.h"

// Instrument numbers as the module counts them from 1. The show arms effect slot i with the notes
// of instrument i, so each number is chosen for the effect it drives.
constexpr int kTrackBass = 1;    // steady eighths: the snake, which fades over 32 steps
constexpr int kTrackChords = 2;  // spaced chord stabs: the star rings (one ring per stab)
constexpr int kTrackHats = 3;    // hats: one spark per hit
constexpr int kTrackLead = 4;    // the melody; drives nothing
constexpr int kTrackKick = 5;    // four on the floor: the spiral flashes on every beat
constexpr int kTrackPluck = 6;   // sixteenth arpeggios: the risers
constexpr int kTrackBell = 7;    // accents of varying volume, half a bar apart: the bloom
constexpr int kTrackPad = 8;     // one swell per bar: a whole run of the circle fractal
constexpr int kTrackGlass = 9;   // eighth arpeggios: the mirror chains
constexpr int kTrackSnare = 10;  // the backbeat: the lightning
constexpr int kTrackCrash = 11;  // section marks; drives nothing
constexpr int kTrackZap = 12;    // accents of varying volume: the mirror star's spread
constexpr int kTrackBlip = 13;   // syncopated blips: the crosshair targets
constexpr int kTrackInstrumentCount = 13;

constexpr int kTrackChannels = 16;
constexpr int kTrackSpeed = 6;  // ticks per row
constexpr int kTrackBpm = 125;  // a tick of 20 ms, the show's own step; a row is a sixteenth

// What a section does in the arrangement.
enum class TrackPhase {
    kEntry,     // brings in one effect instrument that has not been heard before
    kTogether,  // every effect instrument plays
    kOutro,     // instruments drop away to the last chord
};

struct TrackSection {
    const char* name;
    TrackPhase phase;
    int firstOrder;  // position in the order list
    int orderCount;
};

// The sections in playing order; together they cover the whole order list.
const std::vector<TrackSection>& TrackSections();

// The thirteen instruments, instrument 1 first, each with one synthesized sample.
std::vector<XmInstrument> BuildTrackInstruments();

// The whole module: instruments, patterns and an order list that plays once and ends.
XmModule BuildDefaultTrack();
