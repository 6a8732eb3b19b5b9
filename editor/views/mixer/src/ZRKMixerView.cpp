/*
 * Owns the mixer's strips, effect editing window and routing chooser, and fits them into a tree of
 * components built from the skin. The strips and the window call back into the view for effect
 * data and track selection. An instrument selection travels through the SelectedInstrument
 * parameter and returns in ParameterChanged, while returns and the master are shown directly. A
 * skin rebuild replaces only the tree: UIAboutToRebuild takes the children out of the old
 * placeholders and UIRebuilt puts them into the new ones.
 */
#include "editor/views/mixer/ZRKMixerView.h"

#include "editor/shell/builder/KeltoUIBuilder.h"
#include "editor/shell/builder/KeltoParameterController.h"
#include "editor/shell/widgets/DrumSetIcon.h"
#include "editor/views/effects/FxAddress.h"

#include "base/messages/TQGuiInterface.h"
#include "interface/ParameterIds.h"
#include "model/FxSlotCatalogue.h"

#include <cmath>

namespace Morvane::Kelto {

namespace {

using JuceMorvaneLib::DeclarativeUI::SmartComponent;

constexpr int kInstruments = 16;

bool Standalone(TQGuiInterface& gui)
{
    return gui.GetParameterValue(ParamId::HostKind) == 1.0f;
}

// Turns 0 to 1 back into an instrument index. The added 0.5 rounds to the nearest, so a 3 / 15
// that comes back slightly below 3 still gives 3.
int SelectedInstrument(float value)
{
    if (!std::isfinite(value))
        return 0;
    return std::clamp(static_cast<int>(value * 15.0f + 0.5f), 0, kInstruments - 1);
}

} // namespace

ZRKMixerView::ZRKMixerView(TQGuiInterface& gui, ZRKPresetChunkManager* chunks,
                           JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* generator)
    : m_helper(gui, kSkinFile, this,
               [](TQGuiInterface& g, SmartComponent& root) { return std::make_unique<KeltoUIBuilder>(g, &root); }),
      m_gui(gui), m_chunks(chunks), m_routing(gui)
{
    setName("ZRKMixerView");
    // The view makes and owns a generator only when none is passed in; a passed one stays the
    // caller's.
    if (generator == nullptr)
    {
        m_ownGenerator = std::make_unique<KeltoParameterControllerGenerator>(gui);
        generator = m_ownGenerator.get();
    }
    m_window = std::make_unique<ZRKMixerFxEditWindow>(gui, this, generator);
    m_routing.setEnabled(!Standalone(gui));
    // The strips call IsFxActive and GetFxType on this view while being constructed, which is why
    // m_gui and m_chunks are set in the initialiser list.
    for (int i = 0; i < kInstruments; ++i)
        m_strips[static_cast<std::size_t>(i)] = std::make_unique<ZRKInstrumentSlice>(gui, this, i);
    for (int r = 0; r < 2; ++r)
        m_strips[static_cast<std::size_t>(kFxReturnTrack + r)] = std::make_unique<ZRKReturnSlice>(gui, this, r);
    m_strips[kFxMasterTrack] = std::make_unique<ZRKMasterSlice>(gui, this);
    m_routing.setAlwaysOnTop(true);
    // Comes last, because ParameterChanged uses all the strips and the window.
    m_gui.AddParameterListener(ParamId::SelectedInstrument, this);
}

ZRKMixerView::~ZRKMixerView()
{
    // Notifications are stopped first, then the plain pointers in m_selected are dropped, before
    // the window and strips they concern go away.
    m_gui.RemoveParameterListener(ParamId::SelectedInstrument, this);
    m_selected.clear();
    m_window.reset();
    for (auto& strip : m_strips)
        strip.reset();
}

bool ZRKMixerView::BuildUI()
{
    return m_helper.BuildUI();
}

void ZRKMixerView::OnSkinRebuilt()
{
    BuildUI();
}

void ZRKMixerView::UIAboutToRebuild()
{
    // The children live in placeholders of the old tree: take them out before it goes.
    for (auto& strip : m_strips)
    {
        // A strip has no parent before the first build, so there may be nothing to detach.
        if (auto* parent = strip->getParentComponent())
            parent->removeChildComponent(strip.get());
        // The icon sits in a placeholder of its own, so detaching its strip does not take it
        // along.
        if (auto* instrument = dynamic_cast<ZRKInstrumentSlice*>(strip.get()))
            if (auto* parent = instrument->GetIcon().getParentComponent())
                parent->removeChildComponent(&instrument->GetIcon());
    }
    for (juce::Component* child : { static_cast<juce::Component*>(m_window.get()), static_cast<juce::Component*>(&m_routing) })
        if (auto* parent = child->getParentComponent())
            parent->removeChildComponent(child);
}

void ZRKMixerView::UIRebuilt()
{
    SmartComponent* root = m_helper.GetRoot();
    addAndMakeVisible(root);
    root->toFront(false);
    setSize(root->getWidth(), root->getHeight());
    // What the strips hold goes where the skin just built says (the shipped places behind it).
    const std::shared_ptr<const SkinPlaces> places = ViewPlaces(m_helper.GetBuilder(), kMixerSkinName, "mixer-strip");
    for (auto& strip : m_strips)
        strip->SetPlaces(places);
    m_routing.SetPlaces(ViewPlaces(m_helper.GetBuilder(), kMixerSkinName, "routing-presets"));
    // The skin counts from 1: "slice1" and "icon1" hold the strip and icon of track 0.
    for (int n = 1; n <= kInstruments; ++n)
    {
        ZRKSlice& strip = GetStrip(n - 1);
        m_helper.PlaceInto(strip, "slice" + std::to_string(n));
        if (auto* instrument = dynamic_cast<ZRKInstrumentSlice*>(&strip))
            m_helper.PlaceInto(instrument->GetIcon(), "icon" + std::to_string(n));
    }
    m_helper.PlaceInto(GetStrip(kFxReturnTrack), "returnSlice1");
    m_helper.PlaceInto(GetStrip(kFxReturnTrack + 1), "returnSlice2");
    m_helper.PlaceInto(GetStrip(kFxMasterTrack), "masterSlice");
    m_helper.PlaceInto(*m_window, "FXWindow");
    // A skin may leave this placeholder out; the chooser is then not placed. In standalone use the
    // holder is hidden instead of filled.
    if (juce::Component* holder = m_helper.GetBuilder()->GetComponent("RoutingComp"))
    {
        if (Standalone(m_gui))
            holder->setVisible(false);
        else
        {
            m_helper.PlaceInto(m_routing, "RoutingComp");
            holder->setVisible(true);
        }
    }
}

// Tracks above the master are read as the master. The result is null without chunks or without an
// address, and callers pass that null on to the record helpers.
const std::int16_t* ZRKMixerView::RecordOf(int track, int slot)
{
    const auto address = ResolveFxAddress(std::min(track, static_cast<int>(kFxMasterTrack)), slot);
    if (!address || m_chunks == nullptr)
        return nullptr;
    return FindFxRecord(*m_chunks, *address);
}

void ZRKMixerView::SetPreset(MorvanePreset* preset)
{
    for (auto& strip : m_strips)
        strip->SetPreset(preset);
    // The window keeps its track and is given the records anew.
    ShowTrackFx(m_window->GetTrack());
    m_routing.SelectMatchingPreset();
}

void ZRKMixerView::ParameterChanged(ParamId id, float value)
{
    if (id != ParamId::SelectedInstrument)
        return;
    const int d = SelectedInstrument(value);
    // Goes over all instrument strips because strip 0 selects itself in its constructor without
    // being entered in m_selected.
    for (int k = 0; k < kInstruments; ++k)
        GetStrip(k).SetSelected(k == d);
    ShowTrackFx(d);
}

// Moves the highlight and the window to a track. m_selected holds the strips lit by the last call,
// so only those need to be switched off.
void ZRKMixerView::ShowTrackFx(int track)
{
    for (ZRKSlice* strip : m_selected)
        strip->SetSelected(false);
    m_selected.clear();
    track = std::clamp(track, 0, static_cast<int>(kFxMasterTrack));
    if (track < kInstruments)
        m_selected.push_back(&GetStrip(track));
    else if (track >= kFxMasterTrack)
        m_selected.push_back(&GetStrip(kFxMasterTrack));
    else
    {
        // The returns are shown as a pair: choosing either one lights both strips and gives the
        // window the first return's track.
        track = kFxReturnTrack;
        m_selected.push_back(&GetStrip(kFxReturnTrack));
        m_selected.push_back(&GetStrip(kFxReturnTrack + 1));
    }
    for (ZRKSlice* strip : m_selected)
        strip->SetSelected(true);
    m_window->SetTrack(track, { RecordOf(track, 0), RecordOf(track, 1) }, m_gui.GetCurrentPreset());
}

void ZRKMixerView::SelectTrack(int track)
{
    // The parameter covers only the 16 instruments, so returns and the master bypass it. A
    // negative track is ignored.
    if (track >= kInstruments)
        ShowTrackFx(track);
    else if (track >= 0)
        m_gui.SetParameterValue(ParamId::SelectedInstrument, static_cast<float>(track) / 15.0f, TQGuiInterface::kUserEdit);
}

juce::String ZRKMixerView::GetFxName(int track, int slot)
{
    return GetFxShortName(FxRecordKind(RecordOf(track, slot)));
}

void ZRKMixerView::SetFxBypass(float value, int track, int slot)
{
    OnFxParameterChanged(track, slot, kFxBypassWord, value);
}

bool ZRKMixerView::IsFxActive(int track, int slot)
{
    return FxRecordActive(RecordOf(track, slot));
}

std::uint8_t ZRKMixerView::GetFxType(int track, int slot)
{
    // Asks the interface for the type and not the record, so this also works without chunks; a
    // slot without an address counts as empty.
    const auto address = ResolveFxAddress(std::min(track, static_cast<int>(kFxMasterTrack)), slot);
    return address ? ReadFxType(m_gui, *address) : static_cast<std::uint8_t>(kEmptyFxType);
}

void ZRKMixerView::OnFxParameterChanged(int track, int slot, int parameter, float value)
{
    // When nothing could be sent, the strip is left as it is.
    if (!SendFxParameter(m_gui, std::min(track, static_cast<int>(kFxMasterTrack)), slot, parameter, value))
        return;
    // The send clamps the track but the strip lookup does not, so the index is checked before
    // GetStrip.
    if (track >= 0 && track < kStripCount)
        GetStrip(track).SetPreset(m_gui.GetCurrentPreset());
}

void ZRKMixerView::OnFxTypeChosen(int track, int slot, int type)
{
    SendFxTypeChosen(m_gui, std::min(track, static_cast<int>(kFxMasterTrack)), slot, type);
}

} // namespace Morvane::Kelto
