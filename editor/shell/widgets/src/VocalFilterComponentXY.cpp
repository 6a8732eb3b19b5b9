/*
 * Shows a filter position as a red dot on a pad, with a ring through it, plus a movable marker for
 * each vowel. SetEffectSlot on the pad picks the effect slot and hands it on to the markers, which
 * use a different parameter block of that slot. The markers follow their parameters as listeners;
 * the pad reads its two values on a slot change and afterwards follows kernel messages. Drags on
 * either write X and Y as user edits and mark the enclosing preset as modified.
 */
#include "editor/shell/widgets/VocalFilterComponentXY.h"

#include "editor/shell/widgets/FxPanelInterface.h"

#include "model/FxSlotCatalogue.h"

#include "base/messages/TQGuiInterface.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Morvane::Kelto {

namespace {

// The pad keeps a 10-pixel margin and sits 18 pixels above its bottom edge at the top of Y's
// range: Y runs from 18/115 at the top to 97/115 at the bottom.
constexpr float kPad = static_cast<float>(VocalFilterComponentXY::kPadSize);
// With a 115-pixel pad this is 97 - 115 = -18, the upward shift used both for drawing the dot and
// for reading the mouse.
constexpr float kYShift = static_cast<float>(97 - VocalFilterComponentXY::kPadSize);
// The drawn area's side: the largest even number not above the pad's.
constexpr float kDrawnSide = static_cast<float>(VocalFilterComponentXY::kPadSize & ~1);
// Offsets of the pad's X and Y from the start of the slot's main block.
constexpr int kXParameter = 3;
constexpr int kYParameter = 4;

int MainBlock(int track, int slot)
{
    return GetFxParameterBaseIndex(track, slot, true);
}

int OwnBlock(int track, int slot)
{
    return GetFxParameterBaseIndex(track, slot, false);
}

} // namespace

void MarkEnclosingFxPresetModified(juce::Component& component)
{
    // Looks up through the parents; outside an effect panel there is nothing to mark and the call
    // does nothing.
    if (auto* panel = component.findParentComponentOfClass<FxPanelInterface>())
        panel->SetPresetModified();
}

VocalFilterVowelComponent::VocalFilterVowelComponent(int vowel, TQGuiInterface* gui)
    : SmartComponent(std::string("VocalFilterVowelComponent") + kVowels[vowel]), m_vowel(vowel), m_gui(gui)
{
    setSize(kSize, kSize);
    SetBackgroundImagePath(std::string("Resources/GUI/Images/FX/VocalFilter/") + kVowels[vowel] + ".png");
    ReloadSkin("");
}

VocalFilterVowelComponent::~VocalFilterVowelComponent()
{
    Follow(false);
}

void VocalFilterVowelComponent::Follow(bool follow)
{
    // A negative base means no slot has been set, so there are no ids to listen to.
    if (m_gui == nullptr || m_base < 0)
        return;
    if (follow)
    {
        m_gui->AddParameterListener(GetXParameterId(), this);
        m_gui->AddParameterListener(GetYParameterId(), this);
    }
    else
    {
        m_gui->RemoveParameterListener(GetXParameterId(), this);
        m_gui->RemoveParameterListener(GetYParameterId(), this);
    }
}

int VocalFilterVowelComponent::TravelX() const
{
    // The marker is placed by its left edge, so its range is the parent's width less its own: a
    // 20-pixel marker in a 200-pixel parent would travel 0 to 180. Without a parent there is no
    // travel.
    return getParentComponent() != nullptr ? getParentComponent()->getWidth() - kSize : 0;
}

int VocalFilterVowelComponent::TravelY() const
{
    return getParentComponent() != nullptr ? getParentComponent()->getHeight() - kSize : 0;
}

void VocalFilterVowelComponent::SetEffectSlot(int track, int slot)
{
    // Listeners of the old slot must go before m_base changes, because Follow works with the ids
    // of the current base.
    Follow(false);
    m_base = ParamId{OwnBlock(track, slot)};
    Follow(true);
    if (m_gui == nullptr || m_base < 0)
        return;
    // Listening alone wouldn't place the marker until the next change, so the current values are
    // applied by hand.
    ParameterChanged(GetXParameterId(), m_gui->GetParameterValue(GetXParameterId()));
    ParameterChanged(GetYParameterId(), m_gui->GetParameterValue(GetYParameterId()));
}

void VocalFilterVowelComponent::mouseDrag(const juce::MouseEvent& event)
{
    SmartComponent::mouseDrag(event);
    const int travelX = TravelX();
    const int travelY = TravelY();
    // The travels are divisors below, and std::clamp needs an upper bound that isn't under 0.
    if (m_gui == nullptr || m_base < 0 || travelX <= 0 || travelY <= 0)
        return;
    // The marker's centre follows the mouse, held within the pad.
    const int x = std::clamp(getX() + event.x - kSize / 2, 0, travelX);
    const int y = std::clamp(getY() + event.y - kSize / 2, 0, travelY);
    setTopLeftPosition(x, y);
    RunGuarded("mouseDrag", [&] {
        m_gui->SetParameterValue(GetXParameterId(), static_cast<float>(x) / static_cast<float>(travelX),
                                 TQGuiInterface::kUserEdit);
        m_gui->SetParameterValue(GetYParameterId(), static_cast<float>(y) / static_cast<float>(travelY),
                                 TQGuiInterface::kUserEdit);
        MarkEnclosingFxPresetModified(*this);
    });
}

void VocalFilterVowelComponent::ParameterChanged(ParamId id, float value)
{
    // NaN would pass through std::clamp unchanged, and converting it to int is undefined, so it is
    // dropped first.
    if (m_base < 0 || !std::isfinite(value))
        return;
    const float held = std::clamp(value, 0.0f, 1.0f);
    if (id == GetXParameterId())
        setTopLeftPosition(static_cast<int>(held * static_cast<float>(std::max(TravelX(), 0))), getY());
    else if (id == GetYParameterId())
        setTopLeftPosition(getX(), static_cast<int>(held * static_cast<float>(std::max(TravelY(), 0))));
}

VocalFilterComponentXY::VocalFilterComponentXY(const std::string& name, TQGuiInterface* gui)
    : SmartComponent(name), m_gui(gui)
{
    setSize(kWidth, kHeight);
    for (int vowel = 0; vowel < static_cast<int>(m_vowels.size()); ++vowel)
    {
        auto& marker = m_vowels[static_cast<std::size_t>(vowel)];
        marker = std::make_unique<VocalFilterVowelComponent>(vowel, gui);
        // The marker needs its parent before SetEffectSlot reaches it, since its travel comes from
        // the parent's size.
        addAndMakeVisible(marker.get());
    }
    if (m_gui != nullptr)
        m_gui->AddKernelListener(ToInt(KernelShortEvent::XyPosition), this);
}

VocalFilterComponentXY::~VocalFilterComponentXY()
{
    if (m_gui != nullptr)
        m_gui->RemoveKernelListener(ToInt(KernelShortEvent::XyPosition), this);
}

void VocalFilterComponentXY::SetEffectSlot(int track, int slot)
{
    // Without a main block the pad and its markers all keep the previous slot.
    const int base = MainBlock(track, slot);
    if (base < 0)
        return;
    m_track = track;
    m_slot = slot;
    m_base = ParamId{base};
    if (m_gui != nullptr)
    {
        m_x = m_gui->GetParameterValue(m_base + kXParameter);
        m_y = m_gui->GetParameterValue(m_base + kYParameter);
    }
    for (auto& marker : m_vowels)
        marker->SetEffectSlot(track, slot);
    repaint();
}

juce::Point<float> VocalFilterComponentXY::DotCentre(float x, float y)
{
    // With the 115-pixel pad the drawn side is 114, so x = 0.5 lands at 57 + 10 = 67.
    return { kDrawnSide * x + static_cast<float>(kMargin), kDrawnSide * y + static_cast<float>(kMargin) + kYShift };
}

juce::Point<float> VocalFilterComponentXY::PositionOf(juce::Point<int> mouse)
{
    // Near inverse of DotCentre: it divides by 115 where that multiplies by 114, which keeps the
    // dot within a pixel of an unclamped mouse position. A mouse y of 50 gives (50 + 18 - 10) /
    // 115 = 58/115, drawn at about 49.5.
    const float x = (static_cast<float>(mouse.x) - static_cast<float>(kMargin)) / kPad;
    const float y = (static_cast<float>(mouse.y) - kYShift - static_cast<float>(kMargin)) / kPad;
    return { std::clamp(x, 0.0f, 1.0f), std::clamp(y, -kYShift / kPad, 97.0f / kPad) };
}

void VocalFilterComponentXY::mouseDown(const juce::MouseEvent& event)
{
    SmartComponent::mouseDown(event);
    m_dragging = true;
}

void VocalFilterComponentXY::mouseUp(const juce::MouseEvent& event)
{
    SmartComponent::mouseUp(event);
    m_dragging = false;
}

void VocalFilterComponentXY::mouseDrag(const juce::MouseEvent& event)
{
    SmartComponent::mouseDrag(event);
    if (!m_dragging)
        return;
    const juce::Point<float> position = PositionOf(event.getPosition());
    // Stored before the writes, so the dot follows the mouse even without a GUI or a slot.
    m_x = position.x;
    m_y = position.y;
    if (m_gui != nullptr && m_base >= 0)
        RunGuarded("mouseDrag", [this] {
            m_gui->SetParameterValue(m_base + kXParameter, m_x, TQGuiInterface::kUserEdit);
            m_gui->SetParameterValue(m_base + kYParameter, m_y, TQGuiInterface::kUserEdit);
            MarkEnclosingFxPresetModified(*this);
        });
    repaint();
}

void VocalFilterComponentXY::PaintOverChildren(juce::Graphics& g)
{
    const juce::Point<float> dot = DotCentre(m_x, m_y);
    const juce::Point<float> centre = RingCentre();
    // The distance to the dot is the radius, so the ring passes through the dot wherever it is.
    const float radius = centre.getDistanceFrom(dot);
    g.setColour(juce::Colours::white.withAlpha(0.5f));
    g.drawEllipse(centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius, 1.4f);
    g.setColour(juce::Colours::red);
    g.fillEllipse(dot.x - 3.0f, dot.y - 3.0f, 6.0f, 6.0f);
}

void VocalFilterComponentXY::OnKernelMessage(int kind, const std::int32_t* words, int wordCount)
{
    // Word 0, then the packed word (track + 1 or 0 for the shared tracks, slot), X and Y.
    if (kind != ToInt(KernelShortEvent::XyPosition) || words == nullptr || wordCount < 4 || m_base < 0)
        return;
    // The low byte is the track, the next one the slot: 0x0103 is track 3, slot 1, and matches a
    // pad whose m_track is 2 and m_slot is 1.
    const auto packed = static_cast<std::uint32_t>(words[1]);
    const int track = static_cast<int>(packed & 0xffu);
    const int slot = static_cast<int>((packed >> 8) & 0xffu);
    // Stays -1 when the message is for another track. For m_track 16 the slots in the message
    // start two higher, so 3 there means slot 1; for m_track 18 they are taken as they are.
    int shownSlot = -1;
    if (track == m_track + 1)
        shownSlot = slot;
    else if (track == 0 && m_track == 16)
        shownSlot = slot - 2;
    else if (track == 0 && m_track == 18)
        shownSlot = slot;
    if (shownSlot != m_slot)
        return;
    // The words carry the bits of a float, not a whole number: 0x3f000000 is 0.5.
    const float x = std::bit_cast<float>(words[2]);
    const float y = std::bit_cast<float>(words[3]);
    if (!std::isfinite(x) || !std::isfinite(y) || x < 0.0f || y < 0.0f)
        return;
    // Only the display changes; writing parameters here would turn a kernel report into a user
    // edit.
    m_x = x;
    m_y = y;
    repaint();
}

} // namespace Morvane::Kelto
