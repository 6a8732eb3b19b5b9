#pragma once

// The image buttons of the library browsers: the tab and "all" buttons (ZRKBrowserButton),
// the tick-box rows of the filter columns (ZRKBrowserToggleButton) and the disk browser's
// ".." row (ZRKListItemButton), with the two small interfaces the controller's browse
// encoder moves through. Paint allocates nothing of ours. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace Morvane::Kelto {

// Something the browse encoder steps through: a button (one item) or a filter column.
class ZRKAllBrowserFiltersList
{
public:
    virtual ~ZRKAllBrowserFiltersList() = default;
    virtual int GetItemCount() = 0;
    virtual juce::String GetItemText(int index) = 0;
    virtual juce::Component* GetComponent() = 0;
};

// A button the encoder can highlight ("selected") and click.
class ZRKSelectableButton
{
public:
    virtual ~ZRKSelectableButton() = default;
    // The buttons repaint; the base only stores.
    virtual void SetSelected(bool selected) { m_selected = selected; }
    bool IsSelected() const { return m_selected; }
    virtual void Click() = 0;

private:
    bool m_selected = false;
};

class ZRKBrowserButton : public juce::Button, public ZRKAllBrowserFiltersList, public ZRKSelectableButton
{
public:
    // The third image is kept for the skin's sake and never drawn. Sized as the on image.
    ZRKBrowserButton(const juce::String& caption, const juce::Image& on, const juce::Image& off, const juce::Image& third,
                     const juce::Image& highlighted);

    void paintButton(juce::Graphics& g, bool mouseOver, bool buttonDown) override;

    int GetItemCount() override { return 1; }
    juce::String GetItemText(int) override { return getButtonText(); }
    juce::Component* GetComponent() override { return this; }
    void SetSelected(bool selected) override;
    void Click() override { triggerClick(); }

private:
    juce::Image m_on;
    juce::Image m_off;
    juce::Image m_third;
    juce::Image m_highlighted;
};

class ZRKBrowserToggleButton : public juce::ToggleButton, public ZRKAllBrowserFiltersList, public ZRKSelectableButton
{
public:
    static constexpr const char* kTickOnPath = "Resources/GUI/Images/library/TickBoxOn.png";
    static constexpr const char* kTickOffPath = "Resources/GUI/Images/library/TickBoxOff.png";

    // Starts unticked.
    explicit ZRKBrowserToggleButton(const juce::String& caption);

    void paintButton(juce::Graphics& g, bool mouseOver, bool buttonDown) override;

    int GetItemCount() override { return 1; }
    juce::String GetItemText(int) override { return getButtonText(); }
    juce::Component* GetComponent() override { return this; }
    void SetSelected(bool selected) override;
    void Click() override { triggerClick(); }

private:
    juce::Image m_tickOn;
    juce::Image m_tickOff;
};

// The ".." row of the disk browser's file list.
class ZRKListItemButton : public juce::Button
{
public:
    static constexpr const char* kArrowPath = "Resources/GUI/Images/library/UpArrow.png";
    static constexpr const char* kArrowSelectedPath = "Resources/GUI/Images/library/UpArrowSelected.png";

    explicit ZRKListItemButton(const juce::String& caption);

    void paintButton(juce::Graphics& g, bool mouseOver, bool buttonDown) override;
    void SetHighlighted(bool highlighted);
    bool IsHighlighted() const { return m_highlighted; }

private:
    juce::Image m_arrow;
    juce::Image m_arrowSelected;
    bool m_highlighted = false;
};

} // namespace Morvane::Kelto
