#pragma once

// The compiled-in names and codes of the adapter, shared by the description, the effect
// parameters and the algorithm callback.

#include "platform/aax/AAX_BinaryInterface.h"
#include "quillax/BuildConstants.h"

#include <cstdint>

namespace Morvane::Quillax {

// The guest: its product name (logs, its folder under the program folders) and which kind
// of fake host loads it; its file name is a build constant (BuildConstants.h).
inline constexpr const char* kGuestPluginName = "Kelto";
inline constexpr const char* kGuestKind = "vst";
inline constexpr const char* kAdapterVersion = "1.1.4";

inline constexpr const char* kProductName = "Kelto";  // effect, package and MIDI node name
inline constexpr const char* kManufacturerName = "Morvane";
inline constexpr Aax::AAX_CTypeID kManufacturerCode = Aax::AAX_FourCharCode("Mrvn");
// AAX product id, native plug-in id, the adapter's chunk id and the guest's expected unique id.
inline constexpr Aax::AAX_CTypeID kProductCode = Aax::AAX_FourCharCode("MvZK");
inline constexpr std::uint32_t kPackageVersion = 1;

inline constexpr const char* kBypassParameterID = "MasterBypassID";

// The algorithm context: fields by index, and the audio channels.
inline constexpr Aax::AAX_CFieldIndex kFieldBypass = 0;
inline constexpr Aax::AAX_CFieldIndex kFieldSampleRate = 1;
inline constexpr Aax::AAX_CFieldIndex kFieldMidiInput = 2;
inline constexpr Aax::AAX_CFieldIndex kFieldMidiOutput = 3;
inline constexpr Aax::AAX_CFieldIndex kFieldTransport = 4;
inline constexpr Aax::AAX_CFieldIndex kFieldAudioInputs = 5;
inline constexpr Aax::AAX_CFieldIndex kFieldAudioOutputs = 6;
inline constexpr Aax::AAX_CFieldIndex kFieldBufferLength = 7;
inline constexpr Aax::AAX_CFieldIndex kFieldPrivateData = 8;
inline constexpr int kContextFields = 9;

inline constexpr int kInputChannels = 2;
inline constexpr int kAuxOutputStems = 16;
inline constexpr int kOutputChannels = 2 + 2 * kAuxOutputStems;

// The private-data block: the instance's address in its first 8 bytes.
inline constexpr std::int32_t kPrivateDataBytes = 8;

} // namespace Morvane::Quillax
