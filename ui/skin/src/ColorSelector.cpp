/*
 * A window for tuning a list of named colours with a JUCE colour chooser. Backspace and space move
 * m_currentIndex through m_colours, and ShowCurrentEntry() puts that entry into the title and the
 * chooser. A change made in the chooser comes back through changeListenerCallback(), which stores
 * it in the current entry, writes the whole list to a text file on the desktop and then emits the
 * ColorChanged signal.
 */
#include "ui/skin/ColorSelector.h"

#include "ui/skin/Drawable.h"
#include "ui/skin/SignalConnector.h"
#include "ui/skin/SmartComponent.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/files/MorvanePresetFiles.h"
#include "platform/System.h"

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

constexpr const char* kSelectorSource = "jucemorvanelib/src/declarativeui/colorselector";
constexpr const char* kTitle = "Color Selector";
constexpr const char* kSignalName = "ColorChanged";
constexpr const char* kTargetSlot = "UpdateOnColorChanged";

} // namespace

ColorSelector::ColorSelector(SmartComponent* target)
    : juce::DocumentWindow(kTitle, juce::Colours::white, juce::DocumentWindow::allButtons, true),
      m_chooser(juce::ColourSelector::showAlphaChannel | juce::ColourSelector::showColourAtTop |
                    juce::ColourSelector::editableColour | juce::ColourSelector::showSliders |
                    juce::ColourSelector::showColourspace,
                4, 7),
      m_keyDown([](int keyCode) { return juce::KeyPress::isKeyCurrentlyDown(keyCode); }),
      m_desktopFolder([] { return Platform::GetKnownFolderPath(Platform::KnownFolder::Desktop); })
{
    m_chooser.addChangeListener(this);
    // The signal has to be registered under its name before SignalConnector can look it up. A null
    // target leaves the window unconnected and is no error.
    RegisterSignal<void()>(kSignalName, kSignalVoid, &m_colorChanged);
    if (target != nullptr && !SignalConnector(this, target).Connect(kSignalName, kTargetSlot))
        throw CException(std::string("Cannot connect signal ColorChanged from ColorSelector to slot ") + kTargetSlot +
                             " from SmartComponent",
                         kSelectorSource, __LINE__);
}

// m_chooser is a member and is destroyed before the window base class, so the base has to let go
// of it here.
ColorSelector::~ColorSelector()
{
    m_chooser.removeChangeListener(this);
    // The chooser may be the window's content without being owned by it.
    clearContentComponent();
}

void ColorSelector::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    // With an index outside the list no entry changes, but the file is still written and the
    // signal still sent.
    if (source == &m_chooser && m_currentIndex >= 0 && static_cast<std::size_t>(m_currentIndex) < m_colours.size())
        m_colours[static_cast<std::size_t>(m_currentIndex)].colour = m_chooser.getCurrentColour();
    Save();
    m_colorChanged();
}

// The keys are polled through m_keyDown, so a change of another key while space is held steps
// again. Returning true tells JUCE that the event is used up.
bool ColorSelector::keyStateChanged(bool)
{
    const int count = static_cast<int>(m_colours.size());
    if (count == 0)
        return true;
    // Both directions wrap: with 5 entries, backspace goes from 0 to 4 and space from 4 to 0. From
    // a negative index backspace picks the last entry and space the first. Backspace wins when
    // both are down.
    if (m_keyDown(juce::KeyPress::backspaceKey))
        m_currentIndex = m_currentIndex <= 0 ? count - 1 : m_currentIndex - 1;
    else if (m_keyDown(juce::KeyPress::spaceKey))
        m_currentIndex = m_currentIndex < 0 || m_currentIndex >= count - 1 ? 0 : m_currentIndex + 1;
    else
        return true;
    ShowCurrentEntry();
    return true;
}

void ColorSelector::ShowCurrentEntry()
{
    if (m_currentIndex < 0 || static_cast<std::size_t>(m_currentIndex) >= m_colours.size())
        return;
    const NamedColour& entry = m_colours[static_cast<std::size_t>(m_currentIndex)];
    setName(juce::String(kTitle) + " : " + SkinTextToJuce(entry.name));
    // A notification here would run changeListenerCallback(), so merely stepping through the list
    // would write the file.
    m_chooser.setCurrentColour(entry.colour, juce::dontSendNotification);
}

bool ColorSelector::Save() const
{
    const std::optional<std::string> desktop = m_desktopFolder ? m_desktopFolder() : std::nullopt;
    // juce::File expects an absolute path, so a text that does not start with '/' counts as no
    // folder.
    if (!desktop || desktop->empty() || desktop->front() != '/')
    {
        MORVANE_LOG("gui", kLogError, "No desktop folder: ", kFileName, " not written");
        return false;
    }
    std::string text;
    // The colour is written as ARGB hex digits, so opaque white gives "ffffffff" after the name
    // and the " : ".
    for (const NamedColour& entry : m_colours)
        text += entry.name + " : " + entry.colour.toString().toStdString() + "\n";
    const juce::File file = juce::File(juce::String::fromUTF8(desktop->c_str())).getChildFile(kFileName);
    const bool written = PresetFiles::WriteFileAtomically(file, [&](juce::OutputStream& out) {
        return out.write(text.data(), text.size());
    });
    if (!written)
        MORVANE_LOG("gui", kLogError, "Cannot write ", file.getFullPathName().toStdString());
    return written;
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
