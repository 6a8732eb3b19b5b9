#pragma once

// "vocalfilterxy": the pad of the vocal-filter effect of one effect slot. The filter's position
// (X and Y of the effect's main parameter block) is drawn as a red dot on a ring around the
// pad's centre; dragging on the pad moves it. Five markers, the vowels A E I O U, sit at the
// positions the effect's own block gives them and are dragged to move them. The kernel reports
// the filter's moving position as the kernel's XyPosition event. Every hand edit tells the
// enclosing effect panel (FxPanelInterface) that its preset was modified. Message thread only.

#include "events/TQParameterMessenger.h"
#include "ui/skin/SmartComponent.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::Kelto {

// One vowel of the pad: a 20 x 20 picture at the position of its two parameters of the
// effect's own block, dragged within the pad.
class VocalFilterVowelComponent : public JuceMorvaneLib::DeclarativeUI::SmartComponent, public TQParameterListener
{
public:
    static constexpr int kSize = 20;

    // vowel: 0..4 for A, E, I, O, U.
    VocalFilterVowelComponent(int vowel, TQGuiInterface* gui);
    ~VocalFilterVowelComponent() override;

    // Follows the parameters of the effect in the slot (leaving those it followed) and moves to
    // their position. A track and slot without an effect block leave it following nothing.
    void SetEffectSlot(int track, int slot);

    void mouseDrag(const juce::MouseEvent& event) override;
    void ParameterChanged(ParamId id, float value) override;

    char GetVowel() const { return kVowels[m_vowel]; }
    // The ids of its two parameters; -1 while it follows none.
    ParamId GetXParameterId() const { return m_base < 0 ? ParamId() : m_base + 2 * m_vowel; }
    ParamId GetYParameterId() const { return m_base < 0 ? ParamId() : m_base + 2 * m_vowel + 1; }

    static constexpr const char* kVowels = "AEIOU";

private:
    void Follow(bool follow);
    // The travel of its top-left corner within the pad.
    int TravelX() const;
    int TravelY() const;

    int m_vowel;
    TQGuiInterface* m_gui;
    // First id of the effect's own block; -1: none.
    ParamId m_base;
};

class VocalFilterComponentXY : public JuceMorvaneLib::DeclarativeUI::SmartComponent, public TQKernelListener
{
public:
    static constexpr int kWidth = 135;
    static constexpr int kHeight = 99;
    // The pad area's side, and where the drawn area starts.
    static constexpr int kPadSize = 115;
    static constexpr int kMargin = 10;

    VocalFilterComponentXY(const std::string& name, TQGuiInterface* gui);
    ~VocalFilterComponentXY() override;

    // Shows the vocal filter of the effect slot: the track's 0-15 are the instruments, 16 and 17
    // the returns, 18 the master. A pair without an effect block is ignored.
    void SetEffectSlot(int track, int slot);

    // Where the dot is drawn for a position.
    static juce::Point<float> DotCentre(float x, float y);
    static juce::Point<float> RingCentre() { return DotCentre(0.5f, 0.5f); }
    // The position a mouse point of the pad stands for, held within the pad's range.
    static juce::Point<float> PositionOf(juce::Point<int> mouse);

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void PaintOverChildren(juce::Graphics& g) override;
    void OnKernelMessage(int kind, const std::int32_t* words, int wordCount) override;

    int GetTrack() const { return m_track; }
    int GetSlot() const { return m_slot; }
    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    bool IsDragging() const { return m_dragging; }
    VocalFilterVowelComponent& GetVowel(int index) { return *m_vowels[static_cast<std::size_t>(index)]; }

private:
    TQGuiInterface* m_gui;
    int m_track = -1;
    int m_slot = -1;
    // First id of the effect's main block; -1: none.
    ParamId m_base;
    float m_x = 0.5f;
    float m_y = 0.5f;
    bool m_dragging = false;
    std::array<std::unique_ptr<VocalFilterVowelComponent>, 5> m_vowels;
};

// The nearest effect panel among the component's parents; none tells it when there is none.
void MarkEnclosingFxPresetModified(juce::Component& component);

} // namespace Morvane::Kelto
