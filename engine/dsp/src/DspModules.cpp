#include "dsp/DspModules.h"

#include "dsp/AmplifierModules.h"
#include "dsp/BeatRepeaterModule.h"
#include "dsp/ChorusModules.h"
#include "dsp/ColourAndMotionModules.h"
#include "dsp/DelayModules.h"
#include "dsp/DistortionModule.h"
#include "dsp/DynamicsModules.h"
#include "dsp/EffectModule.h"
#include "dsp/EnvelopeModule.h"
#include "dsp/EqualiserModules.h"
#include "dsp/FilterModule.h"
#include "dsp/KeyboardModule.h"
#include "dsp/LfoModule.h"
#include "dsp/LofiModules.h"
#include "dsp/ModulationModules.h"
#include "dsp/OscillatorModule.h"
#include "dsp/PhaserFlangerModules.h"
#include "dsp/PlateReverbModule.h"
#include "dsp/ProgramRecords.h"
#include "dsp/ResonatorModules.h"
#include "dsp/ReverbModules.h"
#include "dsp/SampleOscillatorModule.h"
#include "dsp/SamplePlayers.h"
#include "dsp/StereoFilterModules.h"
#include "dsp/VocalFilterModule.h"

#include "engine/modules/ModuleDispatch.h"
#include "engine/voices/KernelVoice.h"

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

// An effect kind: Init, ProcessEffect, SetParameter and LoadParameters.
ModuleKindOps EffectKind(ModuleInitFn init, ModuleProcessEffectFn processEffect, ModuleSetParameterFn set,
                         ModuleLoadParametersFn load)
{
    ModuleKindOps ops;
    ops.init = init;
    ops.processEffect = processEffect;
    ops.setParameter = set;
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
        // Effect kinds (inside an Effect; 24, 28, 29 and 94 also in module graphs).
        {ModuleKind::Reverb2,
         {&Reverb2Module::Init, nullptr, &Reverb2Module::ProcessEffect, &Reverb2Module::Release,
          &Reverb2Module::SetParameter, &Reverb2Module::LoadParameters}},
        {ModuleKind::Bypass, {nullptr, nullptr, &BypassModule::ProcessEffect, nullptr, nullptr, nullptr}},
        {ModuleKind::Chorus,
         {&ChorusModule::Init, &ChorusModule::Process, &ChorusModule::ProcessEffect, &ChorusModule::Release,
          &ChorusModule::SetParameter, &ChorusModule::LoadParameters}},
        {ModuleKind::Delay,
         {&DelayModule::Init, &DelayModule::Process, &DelayModule::ProcessEffect, &DelayModule::Release,
          &DelayModule::SetParameter, &DelayModule::LoadParameters}},
        {ModuleKind::Reverb,
         {&ReverbModule::Init, &ReverbModule::Process, &ReverbModule::ProcessEffect, &ReverbModule::Release,
          &ReverbModule::SetParameter, &ReverbModule::LoadParameters}},
        {ModuleKind::PlateReverb,
         {&PlateReverbModule::Init, nullptr, &PlateReverbModule::ProcessEffect, nullptr,
          &PlateReverbModule::SetParameter, &PlateReverbModule::LoadParameters}},
        {ModuleKind::ParamEQ,
         {&ParamEQModule::Init, nullptr, &ParamEQModule::ProcessEffect, nullptr, &ParamEQModule::SetParameter,
          &ParamEQModule::LoadParameters}},
        {ModuleKind::MMChorus,
         {&MMChorusModule::Init, &MMChorusModule::Process, &MMChorusModule::ProcessEffect, &MMChorusModule::Release,
          &MMChorusModule::SetParameter, &MMChorusModule::LoadParameters}},
        {ModuleKind::MDADubDelay,
         {&MDADubDelayModule::Init, nullptr, &MDADubDelayModule::ProcessEffect, &MDADubDelayModule::Release,
          &MDADubDelayModule::SetParameter, &MDADubDelayModule::LoadParameters}},
        {ModuleKind::VocalFilter,
         {&VocalFilterModule::Init, nullptr, &VocalFilterModule::ProcessEffect, nullptr,
          &VocalFilterModule::SetParameter, &VocalFilterModule::LoadParameters}},
        {ModuleKind::ParamEq10,
         {&ParamEq10Module::Init, nullptr, &ParamEq10Module::ProcessEffect, nullptr, &ParamEq10Module::SetParameter,
          &ParamEq10Module::LoadParameters}},
        {ModuleKind::SamplePlayer,
         {&SamplePlayerModule::Init, &SamplePlayerModule::Process, nullptr, &SamplePlayerModule::Release,
          &SamplePlayerModule::SetParameter, &SamplePlayerModule::LoadParameters}},
        {ModuleKind::SampleOscillator,
         {&SampleOscillatorModule::Init, &SampleOscillatorModule::Process, nullptr, &SampleOscillatorModule::Release,
          &SampleOscillatorModule::SetParameter, &SampleOscillatorModule::LoadParameters}},
        {ModuleKind::RexPlayer,
         {&RexPlayerModule::Init, &RexPlayerModule::Process, nullptr, &RexPlayerModule::Release,
          &RexPlayerModule::SetParameter, &RexPlayerModule::LoadParameters}},
        {ModuleKind::Distortion,
         {&DistortionModule::Init, &DistortionModule::Process, &DistortionModule::ProcessEffect, nullptr,
          &DistortionModule::SetParameter, &DistortionModule::LoadParameters}},
        {ModuleKind::AnalogDualPhaser,
         {&AnalogDualPhaserModule::Init, &AnalogDualPhaserModule::Process, &AnalogDualPhaserModule::ProcessEffect,
          nullptr, &AnalogDualPhaserModule::SetParameter, &AnalogDualPhaserModule::LoadParameters}},
        {ModuleKind::BitCrusher, EffectKind(&BitCrusherModule::Init, &BitCrusherModule::ProcessEffect,
                                            &BitCrusherModule::SetParameter, &BitCrusherModule::LoadParameters)},
        {ModuleKind::MDADegrade, EffectKind(&DegradeModule::Init, &DegradeModule::ProcessEffect,
                                            &DegradeModule::SetParameter, &DegradeModule::LoadParameters)},
        {ModuleKind::MDAFlanger, EffectKind(&FlangerModule::Init, &FlangerModule::ProcessEffect,
                                            &FlangerModule::SetParameter, &FlangerModule::LoadParameters)},
        {ModuleKind::Compressor, EffectKind(&CompressorModule::Init, &CompressorModule::ProcessEffect,
                                            &CompressorModule::SetParameter, &CompressorModule::LoadParameters)},
        {ModuleKind::MDALimiter, EffectKind(&LimiterModule::Init, &LimiterModule::ProcessEffect,
                                            &LimiterModule::SetParameter, &LimiterModule::LoadParameters)},
        // The sub-bass reads its stored record with the flanger's loader.
        {ModuleKind::MDASubBass, EffectKind(&SubBassModule::Init, &SubBassModule::ProcessEffect,
                                            &SubBassModule::SetParameter, &FlangerModule::LoadParameters)},
        {ModuleKind::MDARoundPanner,
         EffectKind(&RoundPannerModule::Init, &RoundPannerModule::ProcessEffect, &RoundPannerModule::SetParameter,
                    &RoundPannerModule::LoadParameters)},
        {ModuleKind::MDADetune, EffectKind(&DetuneModule::Init, &DetuneModule::ProcessEffect,
                                           &DetuneModule::SetParameter, &DetuneModule::LoadParameters)},
        {ModuleKind::MDALeslie, EffectKind(&LeslieModule::Init, &LeslieModule::ProcessEffect,
                                           &LeslieModule::SetParameter, &LeslieModule::LoadParameters)},
        {ModuleKind::BeatRepeater,
         EffectKind(&BeatRepeaterModule::Init, &BeatRepeaterModule::ProcessEffect, &BeatRepeaterModule::SetParameter,
                    &BeatRepeaterModule::LoadParameters)},
    };

    bool all = true;
    for (const Entry& entry : entries)
        all = RegisterModuleKindOps(ToInt(entry.kind), entry.ops) && all;
    RegisterKeyboardNoteSetter(&SetKeyboardNote);
    RegisterVoiceKindHooks(&ReadEnvelopeStage, &VcaModule::SetDestination, &KeyboardModule::SetGate,
                           &KeyboardModule::SetNote);
    RegisterProgInputsUpdate(&ProgInputsModule::Update);
    RegisterVoiceFilterBatch(&FilterModule::ProcessTogether);
    all = RegisterVoiceModuleBatch(ToInt(ModuleKind::BodShift), &BodShiftModule::ProcessTogether) && all;
    RegisterVoiceOscillatorBatch(&OscillatorModule::FinishTogether);
    RegisterVoiceAmplifierBatch(&VcaModule::FinishTogether);
    all = RegisterEffectBatch(ToInt(ModuleKind::Compressor), &CompressorModule::ProcessEffects) && all;
    all = RegisterEffectBatch(ToInt(ModuleKind::Distortion), &DistortionModule::ProcessEffects) && all;
    all = RegisterMixedEffect(ToInt(ModuleKind::Bypass), &BypassModule::ProcessEffect,
                              &BypassModule::ProcessEffectMixed) &&
          all;
    all = RegisterMixedEffectChain(ToInt(ModuleKind::Bypass), &BypassModule::ProcessEffectMixed,
                                   &BypassModule::ProcessEffectChain) &&
          all;
    MasterSectionOps master;
    master.renderDualFilter = &DualStereoFilterModule::Render;
    master.renderDualFilters = &DualStereoFilterModule::RenderTogether;
    master.dualFilterOutputs = &DualStereoFilterModule::OutputBlocks;
    master.renderStereoFilter = &StereoFilterModule::RenderMaster;
    master.renderMultiModeFilter = &MultiModeFilterModule::RenderMaster;
    master.renderMixer = &Mixer20Module::RenderMaster;
    master.takeMixerMeters = &Mixer20Module::TakeMeters;
    master.mixerBusBlock = &Mixer20Module::BusBlock;
    RegisterMasterSectionOps(master);
    return all;
}

} // namespace Morvane::Kelto
