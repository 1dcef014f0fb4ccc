// The note map: a module's notes keep their times and arm the effects the map gives their
// instruments, by where each note's row falls in the beat; without a map each note arms its
// own instrument's number.
#include <gtest/gtest.h>

#include <vector>

#include "fixtures.h"

namespace {

struct Armed {
    std::int64_t frame;
    int effect;
    bool operator==(const Armed&) const = default;
};

// Instrument 1 on channel 0 and instrument 3 on channel 1, on the listed rows of 32; a beat is
// four rows.
std::vector<Armed> PlayMapped(const std::vector<int>& rows, const ModuleNoteMap* map) {
    XmModule module = BasicModule(32);
    for (const int row : rows) {
        Cell(module, row, 0) = {49, 1};
        Cell(module, row, 1) = {61, 3};
    }
    SetModuleNoteMap(map);
    const ModuleRendering rendering = PlayModule(module);
    SetModuleNoteMap(nullptr);
    std::vector<Armed> armed;
    for (const ModuleNoteEvent& event : rendering.events) {
        armed.push_back({event.frame / (6 * kTickFrames), event.instrument});
    }
    return armed;
}

TEST(NoteMap, NotesArmTheirInstrumentsEffectsByBeat) {
    struct Case {
        const char* what;
        ModuleInstrumentArming first;  // instrument 1's
        ModuleInstrumentArming third;  // instrument 3's
        std::vector<Armed> expected;   // (row, effect)
    };
    const std::vector<int> rows = {0, 2, 4, 16};
    const Case cases[] = {
        {"one effect each",
         {5, 0, NoteArming::kOne},
         {10, 0, NoteArming::kOne},
         {{0, 5}, {0, 10}, {2, 5}, {2, 10}, {4, 5}, {4, 10}, {16, 5}, {16, 10}}},
        {"a second effect on a bar's first row, and half-way between beats",
         {5, 8, NoteArming::kBarAlso},
         {3, 13, NoteArming::kOffBeatAlso},
         {{0, 5},
          {0, 8},
          {0, 3},
          {2, 5},
          {2, 3},
          {2, 13},
          {4, 5},
          {4, 3},
          {16, 5},
          {16, 8},
          {16, 3}}},
        {"two effects in turn; effect 0 arms nothing",
         {6, 9, NoteArming::kInTurn},
         {0, 0, NoteArming::kOne},
         {{0, 6}, {2, 9}, {4, 6}, {16, 9}}},
    };
    for (const Case& c : cases) {
        ModuleNoteMap map;
        map.instruments[1] = c.first;
        map.instruments[3] = c.third;
        EXPECT_EQ(PlayMapped(rows, &map), c.expected) << c.what;
    }
}

TEST(NoteMap, WithoutAMapNotesArmTheirOwnNumbers) {
    ModuleNoteMap map;
    map.instruments[1] = {5, 8, NoteArming::kBarAlso};
    PlayMapped({0}, &map);  // a map set and taken away again leaves nothing behind
    EXPECT_EQ(PlayMapped({0, 3}, nullptr), (std::vector<Armed>{{0, 1}, {0, 3}, {3, 1}, {3, 3}}));
}

}  // namespace
