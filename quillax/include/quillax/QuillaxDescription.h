#pragma once

// What the host learns before any instance exists: one software instrument with one native
// algorithm component. The kit's ACFRegisterPlugin calls GetEffectDescriptions
// (platform/aax/AAX_Exports.h), which this library defines.

#include "platform/aax/AAX_BinaryInterface.h"

namespace Morvane::Quillax {

// Fills the one effect; AAX_ERROR_NULL_OBJECT when no component descriptor can be made.
Aax::AAX_Result Quillax_GetPlugInDescription(Aax::AAX_IEffectDescriptor* descriptor);
// Fields, MIDI nodes, stems, properties and the process procedure of the component.
Aax::AAX_Result Quillax_DescribeAlgorithmComponent(Aax::AAX_IComponentDescriptor* component);

} // namespace Morvane::Quillax
