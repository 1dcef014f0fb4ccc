// The folder of PNG frames a run writes (--png DIR). The frames go into a hidden folder of the
// run's own, ".<DIR's name>.part-<pid>-<n>", and are put in place only when the run has succeeded,
// so that a failed, stopped or killed run leaves DIR as it was:
//   - DIR missing: the hidden folder, made beside it, becomes DIR;
//   - DIR there: the hidden folder is made inside it, and at the end its frames are moved into
//     DIR over the frames of an earlier run, whose frames this run did not make are removed;
//     DIR's other files stay. Every frame name already in DIR must be a regular file: a link, a
//     folder or a device under such a name is refused before the run, and nothing is followed
//     or replaced there.
// A hidden folder that a killed run left is removed by the next run aimed at the same DIR.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/frame_output.h"
#include "platform/backends/virtual/virtual_platform.h"

struct FrameFolder {
    std::string dir;          // DIR as the user gave it, for messages
    std::string target;       // where the frames end: DIR, or the folder its symlinks lead to
    bool existing = false;    // DIR was there before the run
    std::string hiddenPath;   // the run's own folder the frames are written into
    int hiddenFd = -1;        // open on it and locked (flock) for the run's life
    std::uint32_t first = 0;  // the frames written, first to last; last 0: none
    std::uint32_t last = 0;
};

// Checks DIR, removes what killed runs left and makes the run's hidden folder. On failure returns
// false with a message and nothing is made.
bool OpenFrameFolder(const std::string& dir, FrameFolder* folder, std::string* error);

// Writes frame number (numbers come in order, one after another) as a PNG into the hidden folder.
bool WriteFolderFrame(FrameFolder* folder, std::uint32_t number, const VirtualFrame& frame,
                      const FrameLayout& layout, std::string* error);
// The same with the frame's PNG encoded already (by a frame worker): writes its bytes as frame
// number's file.
bool WriteFolderPng(FrameFolder* folder, std::uint32_t number, const std::vector<std::uint8_t>& png,
                    std::string* error);

// Puts the frames in place, as the header says. On failure returns false with a message.
bool CommitFrameFolder(FrameFolder* folder, std::string* error);

// Removes the hidden folder and the frames in it; DIR stays as it was.
void DiscardFrameFolder(FrameFolder* folder);
