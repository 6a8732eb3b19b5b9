/*
 * Assembles the studio tab and keeps its parts on the selected instrument. The constructor makes
 * the parts once; BuildUI then loads the skin, UIRebuilt puts the parts into the new tree, and
 * UIAboutToRebuild takes them out before that tree is replaced. SetPreset is the central refresh:
 * changes of preset, selection and skin end there, and it passes preset and instrument on to the
 * pads, the kind area, the edit line, the strip and the effect panel. Pointers into the skin tree
 * (m_singles, m_next, m_previous) are not owned and must be cleared before the tree goes.
 */
#include "editor/views/studio/ZRKStudioView.h"

#include "editor/instrument/kinds/ZRKInstrumentPart.h"
#include "editor/instrument/physical/ZRKPhysicalPart.h"
#include "editor/instrument/strip/ZRKAnalogPart.h"
#include "editor/shell/builder/KeltoUIBuilder.h"
#include "editor/shell/builder/KeltoParameterController.h"
#include "editor/views/effects/FxAddress.h"
#include "editor/views/effects/ZRKFxEditWindow.h"
#include "editor/views/studio/ZRKInstrumentEditView.h"
#include "editor/views/studio/ZRKMiniDrumView.h"

#include "base/messages/TQGuiInterface.h"
#include "interface/ParameterIds.h"
#include "model/FxSlotCatalogue.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "ui/skin/Colour.h"
#include "ui/widgets/Button.h"

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto {

namespace {

using JuceMorvaneLib::AColour;
using JuceMorvaneLib::Button;
using JuceMorvaneLib::ImageSlot;
using JuceMorvaneLib::DeclarativeUI::SmartComponent;

// Path and image are looked up under the same key, so the two members of the slot belong together.
ImageSlot StudioImage(const SkinPlaces& pictures, const std::string& key)
{
    return { pictures.ImagePath(key), pictures.Image(key) };
}

// Effect tracks past the master are the master.
int EffectTrack(int track)
{
    return std::min(track, static_cast<int>(kFxMasterTrack));
}

} // namespace

// Makes the parts but does not build the skin: until BuildUI has run they have no place on screen,
// and SetPreset leaves the loader buttons alone.
ZRKStudioView::ZRKStudioView(TQGuiInterface& gui, ZRKPresetFilterManager* filterManager, ZRKPresetChunkManager* chunks,
                             JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* generator)
    : m_helper(gui, kSkinFile, this,
               [](TQGuiInterface& g, SmartComponent& root) { return std::make_unique<KeltoUIBuilder>(g, &root); }),
      m_gui(gui), m_filterManager(filterManager), m_chunks(chunks)
{
    setName("ZRKStudioView");
    if (generator == nullptr)
    {
        // The parts are handed a plain pointer, so the view keeps its own generator in a member
        // declared before them, which outlives them.
        m_ownGenerator = std::make_unique<KeltoParameterControllerGenerator>(gui);
        generator = m_ownGenerator.get();
    }
    m_preset = CurrentPreset();
    m_editView = std::make_unique<ZRKInstrumentEditView>(gui, m_preset, chunks, filterManager);
    m_part = std::make_unique<ZRKInstrumentPart>(&gui, m_preset, chunks, filterManager, generator);
    m_strip = std::make_unique<ZRKAnalogPart>(&gui, 0, m_preset, chunks, filterManager, generator);
    m_fxPanel = std::make_unique<ZRKStudioFxPanel>(gui, this, generator);
    for (int pad = 0; pad < kInstruments; ++pad)
        m_pads[static_cast<std::size_t>(pad)] = std::make_unique<ZRKMiniDrumView>(gui, pad, filterManager);
    // A first guess, which SetPreset replaces with the pad the parameter selects.
    m_pads[0]->SetSelected(true);
    // Listening starts after the parts are made, because ParameterChanged uses them without
    // checks.
    m_gui.AddParameterListener(ParamId::SelectedInstrument, this);
    m_gui.AddParameterListener(ParamId::CurrentSampleSlot, this);
}

ZRKStudioView::~ZRKStudioView()
{
    // Callbacks are stopped first, since they would reach parts already destroyed. The parts then
    // go while the skin tree in m_helper and the generator still exist.
    m_gui.RemoveParameterListener(ParamId::SelectedInstrument, this);
    m_gui.RemoveParameterListener(ParamId::CurrentSampleSlot, this);
    m_fxPanel.reset();
    m_strip.reset();
    m_part.reset();
    m_editView.reset();
    m_singles.clear();
    for (auto& pad : m_pads)
        pad.reset();
}

// The filter manager's preset comes first, the interface's is the fallback. The result can still
// be null, and callers pass it on as it is.
MorvanePreset* ZRKStudioView::CurrentPreset()
{
    if (m_filterManager != nullptr)
        if (MorvanePreset* preset = m_filterManager->GetCurrentPreset())
            return preset;
    return m_gui.GetCurrentPreset();
}

int ZRKStudioView::GetSelectedInstrument()
{
    const float value = m_gui.GetParameterValue(ParamId::SelectedInstrument);
    // Tested before the cast, which is undefined for NaN and infinity. Adding 0.5 rounds to the
    // nearest pad: 0.4 gives 6.5 and so 6, while 1.2 gives 18 and is clamped to 15.
    if (!std::isfinite(value))
        return 0;
    return std::clamp(static_cast<int>(value * 15.0f + 0.5f), 0, kInstruments - 1);
}

bool ZRKStudioView::BuildUI()
{
    m_next = nullptr;
    m_previous = nullptr;
    return m_helper.BuildUI();
}

void ZRKStudioView::OnSkinRebuilt()
{
    BuildUI();
    // The new tree starts with plain colours and buttons and UIRebuilt sets the strip to
    // instrument 0, so the selection has to be applied again.
    SetPreset(CurrentPreset());
}

void ZRKStudioView::UIAboutToRebuild()
{
    // The children sit in placeholders of the old tree: take them out before it goes.
    m_next = nullptr;
    m_previous = nullptr;
    m_singles.clear();
    std::vector<juce::Component*> children { m_editView.get(), m_part.get(), m_strip.get(), m_fxPanel.get() };
    for (auto& pad : m_pads)
        children.push_back(pad.get());
    // Only detaches: the parts stay owned by this view and go into the next tree. Before the first
    // build they have no parent and are skipped.
    for (juce::Component* child : children)
        if (auto* parent = child->getParentComponent())
            parent->removeChildComponent(child);
}

void ZRKStudioView::UIRebuilt()
{
    SmartComponent* root = m_helper.GetRoot();
    addAndMakeVisible(root);
    root->toFront(false);
    setSize(root->getWidth(), root->getHeight());
    auto* builder = m_helper.GetBuilder();
    m_singles.clear();
    const auto padPlaces = ViewPlaces(builder, kStudioSkinName, "mini-drum");
    for (int n = 1; n <= kInstruments; ++n)
    {
        ZRKMiniDrumView& pad = GetPad(n - 1);
        pad.SetPlaces(padPlaces);
        // A skin without this placeholder leaves the pad unplaced, though it has already been
        // given its places.
        if (juce::Component* holder = builder->GetComponent("instrument" + std::to_string(n)))
        {
            pad.setBounds(holder->getLocalBounds());
            holder->addAndMakeVisible(pad);
            // Behind whatever else the skin puts into the placeholder.
            pad.toBack();
        }
        // A missing or differently typed row is stored as null rather than left out, so that index
        // k stays the instrument's number in SetPreset.
        m_singles.push_back(
            dynamic_cast<SmartComponent*>(builder->GetComponent("PresetMultiLoader_Preset_Single" + std::to_string(n))));
    }
    m_part->SetPlaces(ViewPlaces(builder, kStudioSkinName, "instrument-part"));
    m_part->GetPhysicalPart().SetPlaces(ViewPlaces(builder, kStudioSkinName, "physical-part"));
    m_helper.PlaceInto(*m_part, "Engine_panel");
    m_helper.PlaceInto(*m_fxPanel, "Effect_panel");
    m_strip->SetPlaces(ViewPlaces(builder, kStudioSkinName, "analog-strip"));
    // Replaced before SetPreset next calls HighlightButtons, so the arrows take their pictures
    // from the new skin.
    m_loaderPictures = ViewPlaces(builder, kStudioSkinName, "multi-loader");
    m_helper.PlaceInto(*m_strip, "Analog_panel");
    // A starting state; SetPreset shows the selected instrument.
    m_strip->ShowInstrument(0);
    m_editView->SetPlaces(ViewPlaces(builder, kStudioSkinName, "instrument-edit"));
    m_helper.PlaceInto(*m_editView, "instrument_edit_view");
    if (juce::Component* loader = builder->GetComponent("PresetMultiLoader"))
        loader->toFront(false);
    m_part->RebuildViews();
    // From here on the builder exists, which HighlightButtons needs to look up its buttons.
    m_built = true;
}

void ZRKStudioView::SetPreset(MorvanePreset* preset)
{
    m_preset = preset;
    // Read from the parameter here, so callers need not pass the selection and the parts below
    // work with the same number.
    const int instrument = GetSelectedInstrument();
    for (auto& pad : m_pads)
        pad->SetPreset(preset);
    for (std::size_t k = 0; k < m_singles.size(); ++k)
        if (SmartComponent* single = m_singles[k])
        {
            single->SetTextColour(
                AColour::GetInstance()->GetColour(static_cast<int>(k) == instrument ? "kelto-blue" : "kelto-darkgrey"));
            single->repaint();
        }
    m_part->SetPreset(preset);
    m_editView->SetInstrument(instrument);
    const float kind = m_gui.GetParameterValue(ParamId::PadType1 + instrument);
    const auto* kit = dynamic_cast<ZRKPreset*>(preset);
    // A kind that is not finite counts as 0, and a preset that is not a ZRKPreset gives an empty
    // drum name.
    m_part->SetInstrument(instrument, std::isfinite(kind) ? static_cast<int>(kind) : 0,
                          kit != nullptr ? kit->GetInstrumentAttribute(instrument, "Drum") : juce::String());
    m_strip->ShowInstrument(instrument);
    ShowTrackFx(instrument);
    if (m_built)
        HighlightButtons(instrument);
    resized();
}

// Moves the highlight of both loader arrows to the given instrument's row. Calling it again for
// the same instrument is harmless: the button is reset to plain and then highlighted anew.
void ZRKStudioView::HighlightButtons(int instrument)
{
    const juce::Colour plainTint = juce::Colours::white.withAlpha(kTintAlpha);
    const juce::Colour selectedTint = juce::Colours::black.withAlpha(kTintAlpha);
    struct Side
    {
        // A reference to m_next or m_previous, so that assigning to it below updates the member
        // itself.
        Button*& highlighted;
        const char* name;
        // Its pictures: key + "-on" / "-off", and "selected-" + key + "-on" / "-off".
        std::string key;
    };
    Side sides[] = {
        { m_next, "PresetMultiLoader_Button_next", "next" },
        { m_previous, "PresetMultiLoader_Button_previous", "previous" },
    };
    const SkinPlaces& pictures = *m_loaderPictures;
    for (Side& side : sides)
    {
        // The button highlighted last goes back to its plain look while the pointer to it is still
        // held.
        if (side.highlighted != nullptr)
        {
            side.highlighted->SetOnOffImages(StudioImage(pictures, side.key + "-on"),
                                             StudioImage(pictures, side.key + "-off"));
            side.highlighted->SetHoverTint(plainTint);
        }
        // Rows are numbered from 1: instrument 4 looks for "PresetMultiLoader_Button_next5". If
        // there is no such button the member becomes null, and there is nothing to reset next
        // time.
        side.highlighted =
            dynamic_cast<Button*>(m_helper.GetBuilder()->GetComponent(side.name + std::to_string(instrument + 1)));
        if (side.highlighted != nullptr)
        {
            side.highlighted->SetOnOffImages(StudioImage(pictures, "selected-" + side.key + "-on"),
                                             StudioImage(pictures, "selected-" + side.key + "-off"));
            side.highlighted->SetHoverTint(selectedTint);
        }
    }
}

void ZRKStudioView::ParameterChanged(ParamId id, float value)
{
    // The value is ignored, as SetPreset reads the parameter again. The sample slot matters only
    // while the kind area shows a sample; its value is a plain layer number, clamped before the
    // cast, so -1 gives layer 0 and 2.7 gives layer 2.
    if (id == ParamId::SelectedInstrument)
        SetPreset(CurrentPreset());
    else if (id == ParamId::CurrentSampleSlot && m_part->GetKind() == ZRKInstrumentPart::kSample && std::isfinite(value))
        m_part->ShowLayer(static_cast<int>(std::clamp(value, 0.0f, static_cast<float>(ZRKInstrumentPart::kLayers - 1))));
}

void ZRKStudioView::ShowTrackFx(int track)
{
    track = std::clamp(track, 0, static_cast<int>(kFxMasterTrack));
    // Tracks from kFxReturnTrack up to the one before the master open the same panel, under the
    // first return's number.
    if (track >= kFxReturnTrack && track < kFxMasterTrack)
        track = kFxReturnTrack;
    // Starts as two nulls, and a slot stays null without a chunk manager or when its address does
    // not resolve.
    std::array<const std::int16_t*, 2> records {};
    if (m_chunks != nullptr)
        for (int slot = 0; slot < 2; ++slot)
            if (const auto address = ResolveFxAddress(track, slot))
                records[static_cast<std::size_t>(slot)] = FindFxRecord(*m_chunks, *address);
    m_fxPanel->SetTrack(track, records, CurrentPreset());
}

void ZRKStudioView::SelectTrack(int track)
{
    ShowTrackFx(track);
}

// Reads the slot's record from the chunks. An unresolved address or a missing chunk manager gives
// a null record, which goes on to FxRecordKind as it is.
juce::String ZRKStudioView::GetFxName(int track, int slot)
{
    const auto address = ResolveFxAddress(EffectTrack(track), slot);
    const std::int16_t* record = address && m_chunks != nullptr ? FindFxRecord(*m_chunks, *address) : nullptr;
    return GetFxShortName(FxRecordKind(record));
}

void ZRKStudioView::SetFxBypass(float value, int track, int slot)
{
    // Bypass is one of the slot's parameter words, so it takes the same route as other parameter
    // changes, including the limit on the track.
    OnFxParameterChanged(track, slot, kFxBypassWord, value);
}

bool ZRKStudioView::IsFxActive(int track, int slot)
{
    const auto address = ResolveFxAddress(EffectTrack(track), slot);
    return FxRecordActive(address && m_chunks != nullptr ? FindFxRecord(*m_chunks, *address) : nullptr);
}

std::uint8_t ZRKStudioView::GetFxType(int track, int slot)
{
    const auto address = ResolveFxAddress(EffectTrack(track), slot);
    // Unlike the name and the active state, the type is read through the interface, so it needs no
    // chunk manager. An address that does not resolve reads as an empty slot.
    return address ? ReadFxType(m_gui, *address) : static_cast<std::uint8_t>(kEmptyFxType);
}

void ZRKStudioView::OnFxParameterChanged(int track, int slot, int parameter, float value)
{
    // Sends the change on without touching the panel or the records here. The track is only capped
    // at the master, so a second return keeps its own number, unlike in ShowTrackFx.
    SendFxParameter(m_gui, EffectTrack(track), slot, parameter, value);
}

void ZRKStudioView::OnFxTypeChosen(int track, int slot, int type)
{
    SendFxTypeChosen(m_gui, EffectTrack(track), slot, type);
}

} // namespace Morvane::Kelto
