/*
 * Declares one creation function for each edition-dependent part, from the whole main panel down
 * to single buttons, under a return type that is the same for both editions. Each result belongs
 * to the caller through its unique_ptr, and it is empty for an unknown edition, so test it before
 * use. An object keeps the class it was made with, so a later change of edition shows only in
 * objects made again. The classes are only forward-declared here, so code that destroys a result
 * must include that class's full definition.
 */
#pragma once

// Every object of the main window whose class differs between the two editions is made here:
// the edition is read (GetControllerGuiKind: 0 Kelto, 1 KeltoLE) when the object is made, and
// any other kind makes nothing. Message thread only.

#include <memory>

namespace Morvane {
class MorvanePresetFilterManager;
class TQGuiInterface;
} // namespace Morvane

namespace juce {
class Button;
class Component;
} // namespace juce

namespace Morvane::Kelto {

class ZRKInstrumentEditSection;
class ZRKInstrumentSelector;
class ZRKKnobParameterComp;
class ZRKMainPanel;
class ZRKPatternRecallInfoReader;
class ZRKPresetChunkManager;
class ZRKPresetFilterManager;
class ZRKPresetManager;
class ZRKSection;
class ZRKTimer;
class ZRKWheelHandler;
class ZRKWheelModeSelectionButton;
class ZRKSeqSectionStepComp;
class SeqSectionStepCompListener;
class ZRKEraseButton;

// The values are the numbers stored in the ControllerGui parameter, which holds them as floats: a
// stored 1.0f selects kKeltoLE. Renumbering them would break that match.
enum class Edition
{
    kKelto = 0,
    kKeltoLE = 1,
};

// The edition must be stored in gui before the call. The eight pointers may be null: the panel
// benchmarks build and paint both editions that way.
std::unique_ptr<ZRKMainPanel> CreateMainPanel(TQGuiInterface& gui, ZRKTimer* timer, void* context,
                                              ZRKPatternRecallInfoReader* patterns, ZRKWheelHandler* wheelHandler,
                                              ZRKPresetChunkManager* chunks, ZRKPresetManager* presets,
                                              ZRKPresetFilterManager* filterManager,
                                              MorvanePresetFilterManager* morvaneFilterManager);
std::unique_ptr<ZRKWheelModeSelectionButton> CreateWheelModeSelectionButton(TQGuiInterface& gui, int wheelKind,
                                                                            const char* name);
// The context is a void pointer, so the compiler accepts any object pointer there and cannot catch
// a wrong one.
std::unique_ptr<ZRKSection> CreateInstrumentSelectSection(TQGuiInterface& gui, ZRKTimer* timer, void* context,
                                                          ZRKPresetFilterManager* filterManager);
std::unique_ptr<ZRKInstrumentSelector> CreateInstrumentSelector(TQGuiInterface& gui, ZRKWheelHandler* wheelHandler);
std::unique_ptr<ZRKInstrumentEditSection> CreateInstrumentEditSection(TQGuiInterface& gui, ZRKTimer* timer,
                                                                      void* context, ZRKPatternRecallInfoReader* patterns);
std::unique_ptr<ZRKKnobParameterComp> CreateKnobParameterComp(TQGuiInterface& gui, ZRKPresetFilterManager* filterManager);
// Returned as the base section, so a caller that needs members of the concrete class has to cast
// down.
std::unique_ptr<ZRKSection> CreateMainSection(TQGuiInterface& gui, ZRKTimer* timer, void* context);
std::unique_ptr<ZRKSection> CreateTransportSection(TQGuiInterface& gui, ZRKTimer* timer, void* context);
std::unique_ptr<ZRKSection> CreateSequencerSection(TQGuiInterface& gui, ZRKTimer* timer, void* context,
                                                   ZRKPatternRecallInfoReader* patterns);
std::unique_ptr<ZRKSeqSectionStepComp> CreateSeqSectionStepComp(TQGuiInterface& gui, SeqSectionStepCompListener* listener,
                                                               int track, ZRKTimer* timer, void* context,
                                                               ZRKPatternRecallInfoReader* patterns);
std::unique_ptr<ZRKEraseButton> CreateEraseButton(TQGuiInterface& gui);
std::unique_ptr<ZRKSection> CreatePatternRecallSection(TQGuiInterface& gui, ZRKTimer* timer, void* context,
                                                       ZRKPatternRecallInfoReader* patterns);
// Here the chunk manager comes before the timer, unlike in CreateMainPanel.
std::unique_ptr<ZRKSection> CreateLivePadSection(TQGuiInterface& gui, ZRKPresetChunkManager* chunks, ZRKTimer* timer,
                                                 void* context);
std::unique_ptr<ZRKSection> CreateLcdScreen(TQGuiInterface& gui, ZRKPresetFilterManager* filterManager);

} // namespace Morvane::Kelto
