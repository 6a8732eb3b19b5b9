/*
 * Shows one pad and turns mouse actions on it into parameter changes and messages. A release on
 * the pad writes ParamId::SelectedInstrument, an icon click sends a PlayPadMessage and a drop
 * sends a MoveCopySwapMessage; none of these handlers changes the view's own state. The display is
 * updated from outside instead, through SetPreset, SetSelected, SetPlaces and the filter manager's
 * notifications. The background picture and the selected flag are kept apart: ShowBackground sets
 * the picture, SetSelected decides whether the number is painted.
 */
#include "editor/views/studio/ZRKMiniDrumView.h"

#include "editor/instrument/strip/PressRecordingIcon.h"
#include "editor/shell/look/ZRKFonts.h"
#include "editor/shell/core/EditorIndices.h"

#include "base/messages/EditorMessages.h"
#include "base/messages/TQGuiInterface.h"
#include "interface/ParameterIds.h"
#include "model/DrumCategories.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "ui/skin/Drawable.h"

#include <cmath>

namespace Morvane::Kelto {

// Defined here so that the header can do with a forward declaration. Code that destroys the icon
// or converts it to its base, as GetIcon does, therefore has to stay in this file.
class ZRKMiniDrumView::PadIcon : public PressRecordingIcon<DrumSetIconDropTarget>
{
public:
    using PressRecordingIcon<DrumSetIconDropTarget>::PressRecordingIcon;
};

namespace {

constexpr const char* kMiniDrumPlaces = "mini-drum";

// The key of the pad (0-15) as the skin numbers its entries (1-16).
std::string PadKey(const char* stem, int pad)
{
    // Pad 0 with the stem "icon" gives "icon1", pad 15 gives "icon16".
    return stem + std::to_string(pad + 1);
}

// A category or kind parameter as a whole number; NaN and values no int holds read as 0.
int WholeValue(float value)
{
    // The range is checked before the cast because converting a float that does not fit an int is
    // undefined. The fraction is cut off: 2.9 reads as 2.
    return std::isfinite(value) && std::abs(value) < 1.0e6f ? static_cast<int>(value) : 0;
}

// Categories outside the table count as none.
int Category(TQGuiInterface& gui, int pad)
{
    const int category = WholeValue(gui.GetParameterValue(ParamId::PadColour1 + pad));
    return category >= 0 && category < kDrumCategoryCount ? category : 0;
}

// The notification types after which the icon is drawn anew; on other types the view just takes
// over the current preset.
bool IsMessageTypeWithNewIcons(int type)
{
    return type == 2 || type == 5 || type == 6 || type == 7 || type == 8 || type == 10;
}

} // namespace

std::string ZRKMiniDrumView::NormalBackground(int pad, const SkinPlaces* places)
{
    return (places != nullptr ? *places : *ShippedPlaces(kStudioSkinName, kMiniDrumPlaces)).ImagePath(PadKey("pad", pad));
}

std::string ZRKMiniDrumView::SelectedBackground(int pad, const SkinPlaces* places)
{
    return (places != nullptr ? *places : *ShippedPlaces(kStudioSkinName, kMiniDrumPlaces))
        .ImagePath(PadKey("selected", pad));
}

// The pad index is worked out twice because the base class, which needs it for the component name,
// is constructed before m_pad.
ZRKMiniDrumView::ZRKMiniDrumView(TQGuiInterface& gui, int pad, ZRKPresetFilterManager* filterManager)
    : SmartComponent("ZRKMiniDrumView" + std::to_string(EditorIndex(EditorIndexKind::kPad, pad).value_or(0))),
      m_gui(gui), m_pad(EditorIndex(EditorIndexKind::kPad, pad).value_or(0)), m_filterManager(filterManager),
      m_places(ShippedPlaces(kStudioSkinName, kMiniDrumPlaces))
{
    ShowBackground(false);
    const int kind = WholeValue(gui.GetParameterValue(ParamId::PadType1 + m_pad));
    const int category = Category(gui, m_pad);
    m_icon = std::make_unique<PadIcon>(gui, m_pad, juce::String(GetDrumCategoryName(category)), kind, category, this,
                                       true);
    addAndMakeVisible(*m_icon);
    m_icon->toFront(false);
    m_icon->setEnabled(true);
    m_icon->SetReleaseMessage(true);
    m_icon->addListener(this);
    // Registered last, so that a notification finds m_icon already made.
    if (m_filterManager != nullptr)
        m_filterManager->AddListener(this);
}

ZRKMiniDrumView::~ZRKMiniDrumView()
{
    if (m_filterManager != nullptr)
        m_filterManager->RemoveListener(this);
    m_icon->removeListener(this);
}

DrumSetIconDropTarget& ZRKMiniDrumView::GetIcon() const
{
    return *m_icon;
}

// Derives the selection from the parameter rather than from a caller, so the pads agree on which
// one is selected. The background path is set before ReloadSkin, and m_preset before RefreshIcon,
// which does nothing without a preset.
void ZRKMiniDrumView::SetPreset(MorvanePreset* preset)
{
    const auto selected =
        EditorIndexFromNormalised(EditorIndexKind::kPad, m_gui.GetParameterValue(ParamId::SelectedInstrument));
    const bool isSelected = selected && *selected == m_pad;
    ShowBackground(isSelected);
    ReloadSkin({});
    SetSelected(isSelected);
    m_preset = preset;
    RefreshIcon();
}

void ZRKMiniDrumView::SetPlaces(std::shared_ptr<const SkinPlaces> places)
{
    if (places == nullptr)
        return;
    m_places = std::move(places);
    // m_selectedBackground remembers which of the two pictures is in use, so new places replace it
    // with their version of the same one.
    ShowBackground(m_selectedBackground);
    ReloadSkin({});
    ResizeChildren();
}

void ZRKMiniDrumView::ShowBackground(bool selected)
{
    m_selectedBackground = selected;
    SetBackgroundImagePath(selected ? SelectedBackground(m_pad, m_places.get()) : NormalBackground(m_pad, m_places.get()));
}

void ZRKMiniDrumView::SetSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    repaint();
}

void ZRKMiniDrumView::RefreshIcon()
{
    if (m_preset == nullptr)
        return;
    const int category = Category(m_gui, m_pad);
    const int kind = WholeValue(m_gui.GetParameterValue(ParamId::PadType1 + m_pad));
    m_icon->SetPreset(m_preset);
    // Category 0 means none, and the pad's number stands in for it: pad 4 without a category
    // passes 5, with category 7 it passes 7.
    m_icon->UpdateIcon(category != 0 ? category : m_pad + 1, kind, 1.0f);
}

void ZRKMiniDrumView::mouseUp(const juce::MouseEvent& event)
{
    SmartComponent::mouseUp(event);
    // Normalised over the sixteen pads: pad 6 sends 6 / 15 = 0.4, which ZRKStudioView turns back
    // into 6. The pad's own look changes once the view that listens to the parameter calls
    // SetPreset.
    m_gui.SetParameterValue(ParamId::SelectedInstrument, static_cast<float>(m_pad) / 15.0f,
                            TQGuiInterface::kUserEdit);
}

void ZRKMiniDrumView::buttonClicked(juce::Button* button)
{
    if (button != m_icon.get())
        return;
    SendEditorMessage(m_gui, PlayPadMessage { m_pad, m_icon->GetClickVelocity() }, true);
}

void ZRKMiniDrumView::ResizeChildren()
{
    SmartComponent::ResizeChildren();
    m_places->Place(*m_icon, PadKey("icon", m_pad), *this);
}

juce::Rectangle<float> ZRKMiniDrumView::NumberArea() const
{
    // As the pads' own images place it: inside the face, in the half without the icon.
    const auto face = getLocalBounds().toFloat().reduced(0.5f);
    // On a pad of 100 by 100 the face is 99 wide and the inner square 69.3, from 15.35 to 84.65.
    // Pads 0 to 7 take its right half, from 50 on; pads 8 to 15 take the left half.
    const auto inner = face.reduced(face.getHeight() * 0.15f);
    return m_pad < 8 ? inner.withTrimmedLeft(inner.getWidth() * 0.5f) : inner.withWidth(inner.getWidth() * 0.5f);
}

void ZRKMiniDrumView::PaintComponent(juce::Graphics& g)
{
    // The base paints first, so the number lies on top of the background.
    SmartComponent::PaintComponent(g);
    if (!m_selected)
        return;
    const auto area = NumberArea();
    g.setFont(ZRKFonts::GetInstance()->GetFirstFont().withHeight(area.getHeight() * 0.75f));
    g.setColour(juce::Colour(0xFF14202Cu));
    g.drawFittedText(juce::String(m_pad + 1), area.toNearestInt(), juce::Justification::centred, 1,
                     JuceMorvaneLib::kSmallestTextSqueeze);
}

void ZRKMiniDrumView::OnFilterManagerNotification(int type, int, int, void*)
{
    // When LockFilterState(true) answers false the notification is dropped. Once it succeeds, the
    // release at the end must be reached, so no return may be added in between.
    if (m_filterManager == nullptr || !m_filterManager->LockFilterState(true))
        return;
    m_preset = m_filterManager->GetCurrentProductPreset();
    if (IsMessageTypeWithNewIcons(type))
        RefreshIcon();
    m_filterManager->LockFilterState(false);
}

void ZRKMiniDrumView::DrumsDropped(int targetPad, int sourcePad, int dragMode)
{
    // Pads come from a drag: only the sixteen pads, and another one than this.
    if (!EditorIndex(EditorIndexKind::kPad, targetPad) || !EditorIndex(EditorIndexKind::kPad, sourcePad) ||
        sourcePad == targetPad || sourcePad == m_pad || (dragMode != DrumIcons::kDragMove && dragMode != DrumIcons::kDragCopy))
        return;
    // The receiving pad is m_pad; targetPad is used only in the checks above. Source pad 2 dropped
    // on pad 5 sends 2, then 5.
    SendEditorMessage(m_gui, MoveCopySwapMessage { dragMode, kInstrumentsKind, sourcePad, m_pad }, false);
}

} // namespace Morvane::Kelto
