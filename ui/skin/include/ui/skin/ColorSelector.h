#pragma once

// The "color_selector" shared component: a floating window for picking colours while a skin is
// designed. It holds a list of named colours, one of them current; backspace and space step
// through the list, the chooser edits the current one, and every change is saved to
// "color.txt" on the user's desktop and announced by the signal "ColorChanged".

#include "ui/skin/SignalsSlots.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

class SmartComponent;

class ColorSelector : public juce::DocumentWindow, public Signals, public juce::ChangeListener
{
public:
    struct NamedColour
    {
        juce::Colour colour;
        std::string name;
    };
    // Whether a key is held down now (JUCE's key state by default).
    using KeyDownQuery = std::function<bool(int keyCode)>;
    // The folder "color.txt" goes to; none when it cannot be found.
    using DesktopFolder = std::function<std::optional<std::string>()>;

    static constexpr const char* kFileName = "color.txt";

    // A window "Color Selector" on the desktop, white, with all title-bar buttons, and an empty
    // list. With a target, "ColorChanged" is connected to its slot "UpdateOnColorChanged"; a
    // refusal throws CException.
    explicit ColorSelector(SmartComponent* target = nullptr);
    ~ColorSelector() override;

    // The current entry takes the chooser's colour (when the notice is the chooser's), the list
    // is saved and "ColorChanged" emitted.
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    // Backspace held: the previous entry becomes current, else space: the next one (wrapping
    // around), then shown. Always handled.
    bool keyStateChanged(bool isKeyDown) override;
    // The close button hides the window; its owner deletes it.
    void closeButtonPressed() override { setVisible(false); }

    // The window's name becomes "Color Selector : " + the current entry's name and the chooser
    // shows its colour (no change notice: showing is no edit).
    void ShowCurrentEntry();
    // Writes "color.txt" in the desktop folder, replacing it atomically: one line
    // name + " : " + AARRGGBB per entry. False (logged) when the folder is unknown or the
    // file cannot be written.
    bool Save() const;

    void SetColours(std::vector<NamedColour> colours) { m_colours = std::move(colours); }
    const std::vector<NamedColour>& GetColours() const { return m_colours; }
    void SetCurrentIndex(int index) { m_currentIndex = index; }
    int GetCurrentIndex() const { return m_currentIndex; }
    juce::ColourSelector& GetChooser() { return m_chooser; }

    void SetKeyDownQuery(KeyDownQuery query) { m_keyDown = std::move(query); }
    void SetDesktopFolder(DesktopFolder folder) { m_desktopFolder = std::move(folder); }

    Signal<void()> m_colorChanged;

private:
    juce::ColourSelector m_chooser;
    std::vector<NamedColour> m_colours;
    int m_currentIndex = -1;
    KeyDownQuery m_keyDown;
    DesktopFolder m_desktopFolder;
};

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
