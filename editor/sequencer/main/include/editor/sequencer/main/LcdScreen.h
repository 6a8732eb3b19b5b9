#pragma once

// The two-line character display of the main window: the controller's display text (kernel
// kind 3), the preset's name when the filter manager says it changed, the MIDI import result
// (GUI kind 18) and short messages (kind 27). Each line draws one byte a cell on a grid of 16
// cells (9 wide in the full edition, 10 in the KeltoLE one, 1 apart), the text centred by whole
// cells. The glyphs are laid out when the text changes, never in paint. Message thread only.

#include "editor/sequencer/main/ZRKSection.h"

#include "base/presets/MorvanePresetFilterManager.h"
#include "editor/shell/builder/ViewPlaces.h"
#include "events/TQParameterMessenger.h"
#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>

namespace Morvane::Kelto {

class ZRKLcdScreenLabel : public JuceMorvaneLib::DeclarativeUI::SmartComponent
{
public:
    static constexpr int kCells = 16;

    ZRKLcdScreenLabel(TQGuiInterface* gui, const juce::String& name);

    void SetText(std::string text);
    const std::string& GetText() const { return m_text; }
    int GetCellWidth() const { return m_cellWidth; }
    // Where the first cell of a text of n characters starts.
    static int FirstCellX(int n, int cellWidth);
    juce::Colour GetTextColour() const { return m_colour; }

    void PaintComponent(juce::Graphics& g) override;
    void resized() override;

private:
    void LayOut();

    std::string m_text;
    juce::Font m_font;
    juce::Colour m_colour;
    int m_cellWidth;
    juce::GlyphArrangement m_glyphs;
};

class ZRKLcdScreenComponent : public ZRKSection,
                              public MorvanePresetFilterManagerListener,
                              public TQParameterListener,
                              public TQGuiMessageListener,
                              public TQKernelListener
{
public:
    static constexpr int kIgnoredKinds[] = { 9, 24, 33 };

    ZRKLcdScreenComponent(TQGuiInterface* gui, MorvanePresetFilterManager* filterManager);
    ~ZRKLcdScreenComponent() override;

    // The screen shows no kit.
    void SetPreset(MorvanePreset* preset) override { m_preset = preset; }
    // Kept for the full edition's look switch; the lines keep their own colours.
    void SetTextColourMode(bool on);

    void OnFilterManagerNotification(int type, int id, int value, void* data) override;
    void ParameterChanged(ParamId, float) override {}
    void OnGuiMessage(int kind, TQGuiMessage* message) override;
    void OnKernelMessage(int kind, const std::int32_t* words, int wordCount) override;
    void resized() override;

    ZRKLcdScreenLabel& GetLine(int i) const { return i == 0 ? *m_line1 : *m_line2; }

private:
    TQGuiInterface* m_gui;
    MorvanePresetFilterManager* m_filterManager;
    std::unique_ptr<ZRKLcdScreenLabel> m_line1;
    std::unique_ptr<ZRKLcdScreenLabel> m_line2;
    // The edition's section of the main page's skin.
    std::shared_ptr<const SkinPlaces> m_places;
};

} // namespace Morvane::Kelto
