#pragma once

// The module slots of a program's and the master's records that code reaches by number: the
// kernel, the parameter translation, the model and the editors name them from here. A slot is
// an index into the fixed slot table (engine/modules/ModuleSlotTable.h holds its kinds).

namespace Morvane::Kelto {

constexpr int kModuleSlotCount = 1305;
constexpr int kFirstProgramSlot = 47;
constexpr int kFirstMasterSlot = 1283;

// A voice's modules.
constexpr int kKeyboardSlot = 0;
constexpr int kFirstEnvelopeSlot = 14;
constexpr int kFirstVcaSlot = 20;

// A program's records.
constexpr int kKeyTriggSlot = 47;
constexpr int kProgramHeaderSlot = 48;
constexpr int kProgInputsSlot = 49;
constexpr int kFirstEffectSlot = 50;
constexpr int kConnectionsSlot = 52;
constexpr int kFloatingCoordsSlot = 55;
constexpr int kProgSpecSlot = 56;
// The sample instrument's records: 1024 samples, 64 zones (a pad's six layers among them),
// eight zone groups, the instrument and the REX loop's header.
constexpr int kFirstSampleSlot = 57;
constexpr int kFirstSampleZoneSlot = 1081;
constexpr int kFirstSampleZoneGroupSlot = 1145;
constexpr int kSampleInstrumentSlot = 1153;
constexpr int kRexInfoSlot = 1154;

// The master's modules.
constexpr int kFirstBusFilterSlot = kFirstMasterSlot;
constexpr int kMainMixerSlot = 1291;
constexpr int kSend1MixerSlot = 1292;
constexpr int kSend2MixerSlot = 1293;
constexpr int kFirstMasterEffectSlot = 1294;
constexpr int kMultiModeFilterSlot = 1298;
constexpr int kLevelsSlot = 1299;
constexpr int kFakeDestinationSlot = 1300;
constexpr int kSettingsSlot = 1301;
constexpr int kStereoFilterSlot = 1302;
constexpr int kTopSpecSlot = 1303;
constexpr int kBeatRepeaterSlot = 1304;

} // namespace Morvane::Kelto
