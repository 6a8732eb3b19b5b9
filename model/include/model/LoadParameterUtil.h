#pragma once

// Reads a parameter definition file: a "rootnode" element holding named "item_list" elements
// (lists of choices) and "param" elements, each one parameter or a run of them:
//
//   <rootnode>
//     <item_list name="Waves"><item text="Sine"/><item text="Saw" value="7"/></item_list>
//     <param name="Cutoff" from_paramid="kMixerInstTrack1Pan1" nb_paramid="3"
//            defaultvalnorm="0.5" resetvalnorm="0.5" resetable="1" mapping-min="0" mapping-max="1">
//       <item_list name="Waves"/><item text="Off"/>
//     </param>
//   </rootnode>
//
// Names of elements and attributes match exactly. Ids are names resolved by the caller's
// resolver; a name that resolves to no id (below 0) skips its definition with a log line.

#include "model/ParameterDescription.h"

#include <functional>
#include <map>
#include <string>

namespace Morvane::LoadParameterUtil {

using IdResolver = std::function<int(const std::string& name)>;

// Largest "nb_paramid" run and "datasize" block a file may ask for.
constexpr int kMaxParameterRun = 5384;
constexpr int kMaxDataBytes = 1 << 20;

// Empties out, then reads the file's definitions into it by id (a definition never replaces
// one of the same id read before; its data attributes still apply to that entry). False when
// the file is missing or malformed: the definitions read before the fault stay, the reason
// (the text of the fault) goes to error when given, and the log says what happened. Never
// throws for anything in the file.
bool LoadXML(const std::string& path, std::map<int, ParameterDescription>& out, const IdResolver& resolver,
             std::string* error = nullptr);

} // namespace Morvane::LoadParameterUtil
