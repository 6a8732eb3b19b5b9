/*
 * Builds the main window's components for the edition the GUI reports at the moment of the call.
 * Each function names a result type and the class for either edition, and ForEdition picks one and
 * passes the constructor arguments on; the knob component has its own switch because its
 * constructors differ. The caller owns what comes back and gets null when the reported kind is
 * neither edition. Nothing is remembered between calls, so an object built earlier keeps its class
 * if the kind changes later.
 */
#include "editor/sequencer/main/EditionFactory.h"

#include "editor/sequencer/main/InstrumentSelectSection.h"
#include "editor/sequencer/main/InstrumentSelector.h"
#include "editor/sequencer/main/KnobParameters.h"
#include "editor/sequencer/main/LcdScreen.h"
#include "editor/sequencer/main/LivePad.h"
#include "editor/sequencer/main/MainPanel.h"
#include "editor/sequencer/main/MainSection.h"
#include "editor/sequencer/main/PatternRecall.h"
#include "editor/sequencer/main/SequencerSection.h"

#include "base/messages/TQGuiInterface.h"
#include "model/preset/ZRKPresetFilterManager.h"

namespace Morvane::Kelto {

namespace {

// The object of the edition in use, or none for a kind of no edition.
template <class Result, class Kelto, class KeltoLE, class... Args>
std::unique_ptr<Result> ForEdition(TQGuiInterface& gui, Args&&... args)
{
    // Both cases are compiled whatever the edition, so both classes must accept the same argument
    // list. Forwarding args in two places is sound because only one case runs, so no argument is
    // moved from twice.
    switch (gui.GetControllerGuiKind())
    {
        // The pointer converts to unique_ptr<Result> on return, so Result must be an accessible
        // base with a virtual destructor, or the same class.
        case static_cast<int>(Edition::kKelto): return std::make_unique<Kelto>(std::forward<Args>(args)...);
        case static_cast<int>(Edition::kKeltoLE): return std::make_unique<KeltoLE>(std::forward<Args>(args)...);
        // An unknown kind gives an empty pointer and no error, so callers must test the result
        // before using it.
        default: return nullptr;
    }
}

} // namespace

std::unique_ptr<ZRKMainPanel> CreateMainPanel(TQGuiInterface& gui, ZRKTimer* timer, void* context,
                                              ZRKPatternRecallInfoReader* patterns, ZRKWheelHandler* wheelHandler,
                                              ZRKPresetChunkManager* chunks, ZRKPresetManager* presets,
                                              ZRKPresetFilterManager* filterManager,
                                              MorvanePresetFilterManager* morvaneFilterManager)
{
    // The first gui only selects the edition; &gui is the first constructor argument. The same
    // pairing recurs in the calls below.
    return ForEdition<ZRKMainPanel, ZRKKeltoMainPanel, ZRKKeltoLEMainPanel>(
        gui, &gui, timer, context, patterns, wheelHandler, chunks, presets, filterManager, morvaneFilterManager);
}

std::unique_ptr<ZRKWheelModeSelectionButton> CreateWheelModeSelectionButton(TQGuiInterface& gui, int wheelKind,
                                                                            const char* name)
{
    // The text is copied into a juce::String, so name need only live for this call. That
    // constructor expects plain ASCII.
    return ForEdition<ZRKWheelModeSelectionButton, ZRKKeltoWheelModeSelectionButton,
                      ZRKKeltoLEWheelModeSelectionButton>(gui, &gui, wheelKind, juce::String(name));
}

std::unique_ptr<ZRKSection> CreateInstrumentSelectSection(TQGuiInterface& gui, ZRKTimer* timer, void* context,
                                                          ZRKPresetFilterManager* filterManager)
{
    return ForEdition<ZRKSection, ZRKKeltoInstrumentSelectSection, ZRKKeltoLEInstrumentSelectSection>(
        gui, &gui, timer, context, filterManager);
}

std::unique_ptr<ZRKInstrumentSelector> CreateInstrumentSelector(TQGuiInterface& gui, ZRKWheelHandler* wheelHandler)
{
    // Both editions use one class here. Going through ForEdition still matters, since a kind of
    // neither edition must give null rather than a selector.
    return ForEdition<ZRKInstrumentSelector, ZRKInstrumentSelector, ZRKInstrumentSelector>(
        gui, &gui, wheelHandler, ZRKInstrumentSelector::kFrames);
}

std::unique_ptr<ZRKInstrumentEditSection> CreateInstrumentEditSection(TQGuiInterface& gui, ZRKTimer* timer,
                                                                      void* context, ZRKPatternRecallInfoReader* patterns)
{
    return ForEdition<ZRKInstrumentEditSection, ZRKInstrumentEditSection, ZRKInstrumentEditSection>(
        gui, &gui, timer, context, patterns);
}

std::unique_ptr<ZRKKnobParameterComp> CreateKnobParameterComp(TQGuiInterface& gui, ZRKPresetFilterManager* filterManager)
{
    // Written out because the KeltoLE constructor is given a third argument, and ForEdition can
    // only pass one list to both classes. The null result for other kinds has to be kept in step
    // with ForEdition by hand.
    switch (gui.GetControllerGuiKind())
    {
        case static_cast<int>(Edition::kKelto): return std::make_unique<ZRKKeltoKnobParameterComp>(&gui, filterManager);
        case static_cast<int>(Edition::kKeltoLE):
            return std::make_unique<ZRKKeltoLEKnobParameterComp>(&gui, filterManager, 0);
        default: return nullptr;
    }
}

std::unique_ptr<ZRKSection> CreateMainSection(TQGuiInterface& gui, ZRKTimer* timer, void* context)
{
    return ForEdition<ZRKSection, ZRKKeltoMainSection, ZRKKeltoLEMainSection>(gui, &gui, timer, context);
}

std::unique_ptr<ZRKSection> CreateTransportSection(TQGuiInterface& gui, ZRKTimer* timer, void* context)
{
    return ForEdition<ZRKSection, ZRKKeltoTransportSection, ZRKKeltoLETransportSection>(gui, &gui, timer, context);
}

std::unique_ptr<ZRKSection> CreateSequencerSection(TQGuiInterface& gui, ZRKTimer* timer, void* context,
                                                   ZRKPatternRecallInfoReader* patterns)
{
    return ForEdition<ZRKSection, ZRKKeltoSequencerSection, ZRKKeltoLESequencerSection>(gui, &gui, timer, context,
                                                                                        patterns);
}

std::unique_ptr<ZRKSeqSectionStepComp> CreateSeqSectionStepComp(TQGuiInterface& gui, SeqSectionStepCompListener* listener,
                                                               int track, ZRKTimer* timer, void*,
                                                               ZRKPatternRecallInfoReader* patterns)
{
    // The step rows take the GUI by reference, hence gui twice and no pointer. The unnamed context
    // parameter is dropped, as their constructors have no place for it. The listener is passed as
    // a raw pointer, so it stays the caller's to keep alive.
    return ForEdition<ZRKSeqSectionStepComp, ZRKKeltoSeqSectionStepComp, ZRKKeltoLESeqSectionStepComp>(
        gui, gui, listener, track, timer, patterns);
}

std::unique_ptr<ZRKEraseButton> CreateEraseButton(TQGuiInterface& gui)
{
    // The KeltoLE class inherits its base's constructors, so the same two arguments fit both and
    // select the overload without images.
    return ForEdition<ZRKEraseButton, ZRKEraseButton, ZRKKeltoLEEraseButton>(gui, &gui, ZRKEraseButton::kMode);
}

std::unique_ptr<ZRKSection> CreatePatternRecallSection(TQGuiInterface& gui, ZRKTimer* timer, void* context,
                                                       ZRKPatternRecallInfoReader* patterns)
{
    // KeltoLE gets the base class itself, so a control added to ZRKPatternRecallSection would
    // appear in both editions.
    return ForEdition<ZRKSection, ZRKKeltoPatternRecallSection, ZRKPatternRecallSection>(gui, &gui, timer, context,
                                                                                         patterns);
}

std::unique_ptr<ZRKSection> CreateLivePadSection(TQGuiInterface& gui, ZRKPresetChunkManager* chunks, ZRKTimer* timer,
                                                 void* context)
{
    // These constructors take the context before the timer, the reverse of the other sections and
    // of this function's own parameters.
    return ForEdition<ZRKSection, ZRKKeltoLivePadSection, ZRKKeltoLELivePadSection>(gui, &gui, chunks, context, timer);
}

std::unique_ptr<ZRKSection> CreateLcdScreen(TQGuiInterface& gui, ZRKPresetFilterManager* filterManager)
{
    // Converting to the base pointer needs the full definition of ZRKPresetFilterManager, so its
    // header must stay included. ForEdition then deduces the base pointer type, and a null manager
    // is passed on as null.
    MorvanePresetFilterManager* manager = filterManager;
    return ForEdition<ZRKSection, ZRKLcdScreenComponent, ZRKLcdScreenComponent>(gui, &gui, manager);
}

} // namespace Morvane::Kelto
