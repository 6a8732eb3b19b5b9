#pragma once

// The two effect slots of one track, one effect panel per slot. Every SetTrack makes both
// panels anew (surface, preset lists). For the returns the owner gives track 16: slot 0 is
// return 1's effect, slot 1 return 2's. The mixer places the panels side by side, the studio
// one above the other. Message thread only.

#include "editor/views/effects/FXEditorListener.h"

#include "ui/skin/IViewControlled.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Morvane {
class MorvanePreset;
class TQGuiInterface;
} // namespace Morvane

namespace Morvane::Kelto {

class ZRKFxPanel;

// The surface file of an effect kind ("Bypass.xml" for a kind without one).
std::string GetFxPanelFile(int kind);

class ZRKFxEditWindow : public juce::Component
{
public:
    ZRKFxEditWindow(TQGuiInterface& gui, FXEditorListener* listener,
                    JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* generator);
    ~ZRKFxEditWindow() override;

    // The records give each slot's kind (byte 23); a null record is an empty slot.
    void SetTrack(int track, const std::array<const std::int16_t*, 2>& records, MorvanePreset* preset);
    void ShowFx(int slot, MorvanePreset* preset);

    ZRKFxPanel& GetPanel(int slot) { return *m_panels[static_cast<std::size_t>(slot & 1)]; }
    int GetTrack() const { return m_track; }

private:
    std::array<std::unique_ptr<ZRKFxPanel>, 2> m_panels;
    int m_track = 0;
    TQGuiInterface& m_gui;
    FXEditorListener* m_listener;
    JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* m_generator;
    std::array<int, 2> m_kinds {};
    std::array<const std::int16_t*, 2> m_records {};
};

class ZRKMixerFxEditWindow : public ZRKFxEditWindow
{
public:
    using ZRKFxEditWindow::ZRKFxEditWindow;
    void resized() override;
};

class ZRKStudioFxPanel : public ZRKFxEditWindow
{
public:
    using ZRKFxEditWindow::ZRKFxEditWindow;
    void resized() override;
};

} // namespace Morvane::Kelto
