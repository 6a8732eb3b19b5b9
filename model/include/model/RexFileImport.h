#pragma once

// The import of a REX loop into slice files: the loop is converted once into one WAV file
// per slice, in a folder of its own inside the folder finder's temporary folder, and then
// plays as ordinary samples.

#include "model/ModelDialogInterface.h"

#include "sampleserver/RexImport.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace Morvane::Kelto {

// A loop of this many slices or more is refused.
constexpr int kMaxRexSlices = 36;

// The folder the loop's slice files go to: <temporary folder>/<loop file name>; none for a
// path that ends in no file name.
juce::File GetRexSliceFolder(const juce::File& rexFile);

// Converts the loop at rexFile into slice files at sampleRate, in the folder <temporary
// folder>/<loop file name> (the slices of an earlier loop of that name replaced once all the
// new ones are made), filling loopInfo and slices. Returns the folder's full path, or an
// empty text when the loop cannot be imported: then, with showMessages, an "Error" alert
// tells the user (that the loop has too many slices, or only that it cannot be loaded, the
// cause going to the log), and the folder is as it was.
juce::String ImportRexFile(const juce::File& rexFile, float sampleRate, StreamingService::RexLoopInfo& loopInfo,
                           std::vector<StreamingService::RexSliceInfo>& slices, bool showMessages,
                           ModelDialogInterface* dialogs);

} // namespace Morvane::Kelto
