/*
 * Builds a dispatch entry for each listed module and effect kind and hands the entries to the
 * engine, so that the engine reaches the DSP classes through function pointers. KindOps works out
 * at compile time which operations a class offers, and the tables pair those entries with kind
 * numbers. RegisterDspModules walks both tables, then registers the extra hooks: keyboard and
 * envelope access, batch renderers and the master section. No audio is processed here. A class's
 * rendering belongs to the class, while its joined forms, such as a batch over several instances,
 * must be registered by name because KindOps does not look for them.
 */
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
#include "interface/EffectKinds.h"

namespace Morvane::Kelto {

namespace {

// Gives the setter a fixed signature of plain ints for RegisterKeyboardNoteSetter and drops
// whatever SetNoteAndVelocity may return.
void SetKeyboardNote(ModuleInstance* keyboard, int note, int velocity)
{
    KeyboardModule::SetNoteAndVelocity(keyboard, note, velocity);
}

// Turns the stage into a plain int, so the voice code that receives this hook needs no envelope
// type.
int ReadEnvelopeStage(const ModuleInstance* envelope)
{
    return EnvelopeModule::Stage(envelope);
}

// A module kind's dispatch entry from its class: every one of the six operations the class
// defines as a static member fills its slot; the others stay empty.
template <class Module>
constexpr ModuleKindOps KindOps()
{
    // The slots need initial values in ModuleKindOps itself: kEffectOps is evaluated at compile
    // time, where copying an unset member is an error.
    ModuleKindOps ops;
    // The name depends on the template parameter, so a missing member makes the test false instead
    // of stopping the build. A misspelt operation therefore leaves its slot empty without a
    // message, while one with a signature that does not fit the slot fails to compile at the
    // assignment.
    if constexpr (requires { &Module::Init; })
        ops.init = &Module::Init;
    if constexpr (requires { &Module::Process; })
        ops.process = &Module::Process;
    // Separate from process: a class with both members fills both slots. CompressorModule's Init,
    // ProcessEffect, SetParameter and LoadParameters, for instance, fill four slots, while its
    // ProcessEffects is not looked up and is registered as a batch further down.
    if constexpr (requires { &Module::ProcessEffect; })
        ops.processEffect = &Module::ProcessEffect;
    if constexpr (requires { &Module::Release; })
        ops.release = &Module::Release;
    if constexpr (requires { &Module::SetParameter; })
        ops.setParameter = &Module::SetParameter;
    if constexpr (requires { &Module::LoadParameters; })
        ops.loadParameters = &Module::LoadParameters;
    return ops;
}

// The same with another kind's loader of the stored record.
template <class Module, class Loader>
constexpr ModuleKindOps KindOpsLoadingAs()
{
    ModuleKindOps ops = KindOps<Module>();
    // Replaces the loader even where Module has its own, and without a test, so a Loader lacking
    // LoadParameters does not compile. The other five slots stay as KindOps filled them.
    ops.loadParameters = &Loader::LoadParameters;
    return ops;
}

// The DSP of each effect kind the effect kind table lists (interface/EffectKinds.h); the
// kind's row gives the roles its class may fill (some also render in module graphs, some give
// memory back on release), and registration refuses a body for any other.
struct EffectEntry
{
    EffectKind kind;
    ModuleKindOps ops;
};

constexpr EffectEntry kEffectOps[] = {
    {EffectKind::Reverb2, KindOps<Reverb2Module>()},
    {EffectKind::Bypass, KindOps<BypassModule>()},
    {EffectKind::Chorus, KindOps<ChorusModule>()},
    {EffectKind::Delay, KindOps<DelayModule>()},
    {EffectKind::Reverb, KindOps<ReverbModule>()},
    {EffectKind::PlateReverb, KindOps<PlateReverbModule>()},
    {EffectKind::ParamEQ, KindOps<ParamEQModule>()},
    {EffectKind::MMChorus, KindOps<MMChorusModule>()},
    {EffectKind::MDADubDelay, KindOps<MDADubDelayModule>()},
    {EffectKind::VocalFilter, KindOps<VocalFilterModule>()},
    {EffectKind::ParamEq10, KindOps<ParamEq10Module>()},
    {EffectKind::Distortion, KindOps<DistortionModule>()},
    {EffectKind::AnalogDualPhaser, KindOps<AnalogDualPhaserModule>()},
    {EffectKind::BitCrusher, KindOps<BitCrusherModule>()},
    {EffectKind::MDADegrade, KindOps<DegradeModule>()},
    {EffectKind::MDAFlanger, KindOps<FlangerModule>()},
    {EffectKind::Compressor, KindOps<CompressorModule>()},
    {EffectKind::MDALimiter, KindOps<LimiterModule>()},
    // The sub-bass reads its stored record with the flanger's loader.
    {EffectKind::MDASubBass, KindOpsLoadingAs<SubBassModule, FlangerModule>()},
    {EffectKind::MDARoundPanner, KindOps<RoundPannerModule>()},
    {EffectKind::MDADetune, KindOps<DetuneModule>()},
    {EffectKind::MDALeslie, KindOps<LeslieModule>()},
};

} // namespace

// Returns true only if every registration whose result is counted was accepted. The hooks
// registered without a result do not affect it.
bool RegisterDspModules()
{
    struct Entry
    {
        ModuleKind kind;
        ModuleKindOps ops;
    };
    // ModuleKind also names Bypass, Compressor and Distortion, but their operations come from
    // kEffectOps, so they have no row here. The Effect row is the EffectModule class itself, not
    // one of those effects.
    const Entry entries[] = {
        {ModuleKind::KeyTrigg, KindOps<KeyTriggModule>()},
        {ModuleKind::Keyboard, KindOps<KeyboardModule>()},
        {ModuleKind::Oscillator, KindOps<OscillatorModule>()},
        {ModuleKind::Filter, KindOps<FilterModule>()},
        {ModuleKind::DualStereoFilter, KindOps<DualStereoFilterModule>()},
        {ModuleKind::Envelope, KindOps<EnvelopeModule>()},
        {ModuleKind::Vca, KindOps<VcaModule>()},
        {ModuleKind::Lfo, KindOps<LfoModule>()},
        {ModuleKind::MiniMixer, KindOps<MiniMixerModule>()},
        {ModuleKind::RingMod, KindOps<RingModModule>()},
        {ModuleKind::BodShift, KindOps<BodShiftModule>()},
        {ModuleKind::Mixer20, KindOps<Mixer20Module>()},
        {ModuleKind::ProgramHeader, KindOps<ProgramHeaderModule>()},
        {ModuleKind::ProgInputs, KindOps<ProgInputsModule>()},
        {ModuleKind::Effect, KindOps<EffectModule>()},
        {ModuleKind::MultiModeFilter, KindOps<MultiModeFilterModule>()},
        {ModuleKind::GlobalKernelLevels, KindOps<GlobalKernelLevelsModule>()},
        {ModuleKind::SampleServerSettings, KindOps<SampleServerSettingsModule>()},
        {ModuleKind::GlobalKernelSettings, KindOps<GlobalKernelSettingsModule>()},
        {ModuleKind::CVModulator, KindOps<CVModulatorModule>()},
        {ModuleKind::StereoFilter, KindOps<StereoFilterModule>()},
        {ModuleKind::KarplusStrong, KindOps<KarplusStrongModule>()},
        {ModuleKind::SpringMass, KindOps<SpringMassModule>()},
        {ModuleKind::ZRKTopSpec, KindOps<ZRKTopSpecModule>()},
        {ModuleKind::Sample, KindOps<SampleModule>()},
        {ModuleKind::SampleZone, KindOps<SampleZoneModule>()},
        {ModuleKind::SampleZoneGroup, KindOps<SampleZoneGroupModule>()},
        {ModuleKind::SampleInstrument, KindOps<SampleInstrumentModule>()},
        {ModuleKind::RexInfo, KindOps<RexInfoModule>()},
        {ModuleKind::RexSliceInfo, KindOps<RexSliceInfoModule>()},
        {ModuleKind::SamplePlayer, KindOps<SamplePlayerModule>()},
        {ModuleKind::SampleOscillator, KindOps<SampleOscillatorModule>()},
        {ModuleKind::RexPlayer, KindOps<RexPlayerModule>()},
        {ModuleKind::BeatRepeater, KindOps<BeatRepeaterModule>()},
    };

    bool all = true;
    // The call stands to the left of && so that it runs even after a failure. If the third entry
    // is refused, all turns false, the fourth is still registered, and false && keeps the result.
    // Written as all && Register..., the first refusal would skip the rest.
    for (const Entry& entry : entries)
        all = RegisterModuleKindOps(ToInt(entry.kind), entry.ops) && all;
    // Effect kinds go through the same function as module kinds, as plain ints, so both
    // enumerations share one range of numbers.
    for (const EffectEntry& entry : kEffectOps)
        all = RegisterModuleKindOps(ToInt(entry.kind), entry.ops) && all;
    RegisterSampleFieldDescriptors();
    RegisterKeyboardNoteSetter(&SetKeyboardNote);
    RegisterVoiceKindHooks(&ReadEnvelopeStage, &VcaModule::SetDestination, &KeyboardModule::SetGate,
                           &KeyboardModule::SetNote);
    RegisterProgInputsUpdate(&ProgInputsModule::Update);
    RegisterVoiceFilterBatch(&FilterModule::ProcessTogether);
    all = RegisterVoiceModuleBatch(ToInt(ModuleKind::BodShift), &BodShiftModule::ProcessTogether) && all;
    RegisterVoiceOscillatorBatch(&OscillatorModule::FinishTogether);
    RegisterVoiceAmplifierBatch(&VcaModule::FinishTogether);
    // Compressors run together give the same samples as one by one. With eight-lane vectors, 21 of
    // them split into 16, then 4, then a single one; with four lanes, into 8, 8, 4 and 1. Those in
    // a batch must not feed one another, because inputs of compressors run together are read
    // before their outputs are written.
    all = RegisterEffectBatch(ToInt(ModuleKind::Compressor), &CompressorModule::ProcessEffects) && all;
    all = RegisterEffectBatch(ToInt(ModuleKind::Distortion), &DistortionModule::ProcessEffects) && all;
    all = RegisterMixedEffect(ToInt(ModuleKind::Bypass), &BypassModule::ProcessEffect,
                              &BypassModule::ProcessEffectMixed) &&
          all;
    // ProcessEffectMixed appears in both registrations, first beside the single form and here
    // beside the chain form, so replacing it means changing both calls.
    all = RegisterMixedEffectChain(ToInt(ModuleKind::Bypass), &BypassModule::ProcessEffectMixed,
                                   &BypassModule::ProcessEffectChain) &&
          all;
    // Assigned by member name, so two functions of the same type cannot trade places unnoticed,
    // and filled completely before it is handed over.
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
    // False does not tell which registration was refused, and nothing here undoes the ones that
    // succeeded.
    return all;
}

} // namespace Morvane::Kelto
