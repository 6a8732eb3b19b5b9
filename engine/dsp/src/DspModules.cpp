#include "dsp/DspModules.h"

#include "dsp/AmplifierModules.h"
#include "dsp/EffectModule.h"
#include "dsp/EnvelopeModule.h"
#include "dsp/FilterModule.h"
#include "dsp/KeyboardModule.h"
#include "dsp/LfoModule.h"
#include "dsp/ModulationModules.h"
#include "dsp/OscillatorModule.h"
#include "dsp/ProgramRecords.h"
#include "dsp/ResonatorModules.h"
#include "dsp/SamplePlayers.h"
#include "dsp/StereoFilterModules.h"

#include "engine/KernelVoice.h"
#include "engine/ModuleDispatch.h"

namespace Morvane::Kelto {

namespace {

void SetKeyboardNote(ModuleInstance* keyboard, int note, int velocity)
{
    KeyboardModule::SetNoteAndVelocity(keyboard, note, velocity);
}

int ReadEnvelopeStage(const ModuleInstance* envelope)
{
    return EnvelopeModule::Stage(envelope);
}

ModuleKindOps LoaderOnly(ModuleLoadParametersFn load)
{
    ModuleKindOps ops;
    ops.loadParameters = load;
    return ops;
}

ModuleKindOps SetterAndLoader(ModuleSetParameterFn set, ModuleLoadParametersFn load)
{
    ModuleKindOps ops;
    ops.setParameter = set;
    ops.loadParameters = load;
    return ops;
}

} // namespace

bool RegisterDspModules()
{
    struct Entry
    {
        ModuleKind kind;
        ModuleKindOps ops;
    };
    const Entry entries[] = {
        {ModuleKind::KeyTrigg, {&KeyTriggModule::Init, nullptr, nullptr, &KeyTriggModule::Release, nullptr, nullptr}},
        {ModuleKind::Keyboard,
         {&KeyboardModule::Init, &KeyboardModule::Process, nullptr, &KeyboardModule::Release,
          &KeyboardModule::SetParameter, &KeyboardModule::LoadParameters}},
        {ModuleKind::Oscillator,
         {&OscillatorModule::Init, &OscillatorModule::Process, nullptr, nullptr, &OscillatorModule::SetParameter,
          &OscillatorModule::LoadParameters}},
        {ModuleKind::Filter,
         {&FilterModule::Init, &FilterModule::Process, nullptr, nullptr, &FilterModule::SetParameter,
          &FilterModule::LoadParameters}},
        {ModuleKind::DualStereoFilter,
         {&DualStereoFilterModule::Init, nullptr, nullptr, nullptr, &DualStereoFilterModule::SetParameter,
          &DualStereoFilterModule::LoadParameters}},
        {ModuleKind::Envelope,
         {&EnvelopeModule::Init, &EnvelopeModule::Process, nullptr, nullptr, &EnvelopeModule::SetParameter,
          &EnvelopeModule::LoadParameters}},
        {ModuleKind::Vca,
         {&VcaModule::Init, &VcaModule::Process, nullptr, nullptr, &VcaModule::SetParameter,
          &VcaModule::LoadParameters}},
        {ModuleKind::Lfo,
         {&LfoModule::Init, &LfoModule::Process, nullptr, nullptr, &LfoModule::SetParameter,
          &LfoModule::LoadParameters}},
        {ModuleKind::MiniMixer,
         {&MiniMixerModule::Init, &MiniMixerModule::Process, nullptr, nullptr, &MiniMixerModule::SetParameter,
          &MiniMixerModule::LoadParameters}},
        {ModuleKind::RingMod,
         {&RingModModule::Init, &RingModModule::Process, nullptr, nullptr, &RingModModule::SetParameter,
          &RingModModule::LoadParameters}},
        {ModuleKind::BodShift,
         {&BodShiftModule::Init, &BodShiftModule::Process, nullptr, nullptr, &BodShiftModule::SetParameter,
          &BodShiftModule::LoadParameters}},
        {ModuleKind::Mixer20,
         {&Mixer20Module::Init, nullptr, nullptr, nullptr, &Mixer20Module::SetParameter,
          &Mixer20Module::LoadParameters}},
        {ModuleKind::ProgramHeader, LoaderOnly(&ProgramHeaderModule::LoadParameters)},
        {ModuleKind::ProgInputs, {&ProgInputsModule::Init, nullptr, nullptr, nullptr, nullptr, nullptr}},
        {ModuleKind::Effect,
         {&EffectModule::Init, nullptr, nullptr, &EffectModule::Release, &EffectModule::SetParameter,
          &EffectModule::LoadParameters}},
        {ModuleKind::MultiModeFilter,
         {&MultiModeFilterModule::Init, &MultiModeFilterModule::Process, nullptr, nullptr,
          &MultiModeFilterModule::SetParameter, &MultiModeFilterModule::LoadParameters}},
        {ModuleKind::GlobalKernelLevels,
         SetterAndLoader(&GlobalKernelLevelsModule::SetParameter, &GlobalKernelLevelsModule::LoadParameters)},
        {ModuleKind::SampleServerSettings,
         SetterAndLoader(&SampleServerSettingsModule::SetParameter, &SampleServerSettingsModule::LoadParameters)},
        {ModuleKind::GlobalKernelSettings,
         SetterAndLoader(&GlobalKernelSettingsModule::SetParameter, &GlobalKernelSettingsModule::LoadParameters)},
        {ModuleKind::CVModulator,
         {nullptr, &CVModulatorModule::Process, nullptr, nullptr, &CVModulatorModule::SetParameter,
          &CVModulatorModule::LoadParameters}},
        {ModuleKind::StereoFilter,
         {&StereoFilterModule::Init, &StereoFilterModule::Process, nullptr, nullptr, &StereoFilterModule::SetParameter,
          &StereoFilterModule::LoadParameters}},
        {ModuleKind::KarplusStrong,
         {&KarplusStrongModule::Init, &KarplusStrongModule::Process, nullptr, &KarplusStrongModule::Release,
          &KarplusStrongModule::SetParameter, &KarplusStrongModule::LoadParameters}},
        {ModuleKind::SpringMass,
         {&SpringMassModule::Init, &SpringMassModule::Process, nullptr, nullptr, &SpringMassModule::SetParameter,
          &SpringMassModule::LoadParameters}},
        {ModuleKind::ZRKTopSpec, SetterAndLoader(&ZRKTopSpecModule::SetParameter, &ZRKTopSpecModule::LoadParameters)},
        {ModuleKind::Sample, LoaderOnly(&SampleModule::LoadParameters)},
        {ModuleKind::SampleZone, LoaderOnly(&SampleZoneModule::LoadParameters)},
        {ModuleKind::SampleZoneGroup, LoaderOnly(&SampleZoneGroupModule::LoadParameters)},
        {ModuleKind::SampleInstrument, LoaderOnly(&SampleInstrumentModule::LoadParameters)},
        {ModuleKind::RexInfo, LoaderOnly(&RexInfoModule::LoadParameters)},
        {ModuleKind::RexSliceInfo, LoaderOnly(&RexSliceInfoModule::LoadParameters)},
        {ModuleKind::SamplePlayer,
         {&SamplePlayerModule::Init, &SamplePlayerModule::Process, nullptr, &SamplePlayerModule::Release,
          &SamplePlayerModule::SetParameter, &SamplePlayerModule::LoadParameters}},
        {ModuleKind::RexPlayer,
         {&RexPlayerModule::Init, &RexPlayerModule::Process, nullptr, &RexPlayerModule::Release,
          &RexPlayerModule::SetParameter, &RexPlayerModule::LoadParameters}},
    };

    bool all = true;
    for (const Entry& entry : entries)
        all = RegisterModuleKindOps(ToInt(entry.kind), entry.ops) && all;
    RegisterKeyboardNoteSetter(&SetKeyboardNote);
    RegisterVoiceKindHooks(&ReadEnvelopeStage, &VcaModule::SetDestination, &KeyboardModule::SetGate,
                           &KeyboardModule::SetNote);
    RegisterProgInputsUpdate(&ProgInputsModule::Update);
    return all;
}

} // namespace Morvane::Kelto
