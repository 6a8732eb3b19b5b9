#pragma once

// Which parameters of a module kind an instrument's macro knobs may drive: the text the
// parameter chooser shows and the record word. One row per kind, in the kind table the
// modular editor reads its pins, box looks and panels from (ModulePathVocabulary.cpp).

#include <span>

namespace Morvane::Kelto {

struct ModuleKnobParameter
{
    const char* name;
    int word;
};

// In the chooser's menu order; empty for a kind without assignable parameters (any int).
std::span<const ModuleKnobParameter> getModuleKnobParameters(int kind);

} // namespace Morvane::Kelto
