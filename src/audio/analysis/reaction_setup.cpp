// --react, --map and --show-map before the show: the stream hook for a sound file, the note map
// for a module.
#include "audio/analysis/reaction_setup.h"

#include "audio/analysis/module_reaction.h"
#include "audio/analysis/sound_analysis.h"
#include "audio/analysis/stream_reaction.h"
#include "audio/player/module_player.h"

bool CheckNoteMapList(const std::string& list, std::string* error) {
    ModuleNoteMap scratch;
    return ApplyNoteMapList(list, &scratch, nullptr, error);
}

void SetUpReaction(const std::string& path, const ReactionChoice& choice, std::string* listing,
                   std::string* notice) {
    listing->clear();
    notice->clear();
    if (IsSoundFile(path)) {
        if (choice.react) {
            EnableStreamReaction(choice.live ? AnalysisMode::kLive : AnalysisMode::kRecording);
        }
        if (!choice.map.empty() || choice.showMap) {
            *notice = path + " is a sound file, which has no instruments to map";
        }
        return;
    }
    if (!choice.react && choice.map.empty() && !choice.showMap) {
        return;
    }
    ModuleReaction reaction;
    std::string error;
    if (!ClassifyModuleFile(path, choice.react, &reaction, &error)) {
        // The show names music that cannot play when it opens it.
        return;
    }
    if (!choice.map.empty() && !ApplyNoteMapList(choice.map, &reaction.map, &reaction, &error)) {
        *notice = "--map: " + error;
        return;
    }
    if (choice.react || !choice.map.empty()) {
        SetModuleNoteMap(&reaction.map);
    }
    *listing = ModuleReactionText(reaction);
}
