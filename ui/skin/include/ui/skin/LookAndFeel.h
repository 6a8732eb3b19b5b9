#pragma once

// The library's JUCE look-and-feel: the colour table's colours pushed into JUCE's colour ids so
// that plain JUCE controls take the library's dark style, the skin's "lookandfeel" node (named
// colours, five drawing constants, style colours, the toggle-button drawing) and the library's
// own flat drawing of scroll bars, buttons, tick boxes, text editors, tree boxes, bubbles, alert
// boxes, menus, combo boxes, bar sliders and window title bars. Message thread only.

#include "ui/skin/BuildContext.h"

#include "base/core/Singleton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <string>

namespace Morvane::JuceMorvaneLib {

class ALookAndFeel : public juce::LookAndFeel_V3, public CSingleton<ALookAndFeel>
{
public:
    // The drawing constants a skin may change (never extend), with their defaults.
    static constexpr const char* kComboRoundedCorner = "combo-roundedcorner";        // 5
    static constexpr const char* kComboTwoTriangles = "combo-two-triangles";         // 0
    static constexpr const char* kComboTextPadding = "combo-txt-padding";            // 2
    static constexpr const char* kScrollbarRoundedCorner = "scrollbar-roundedcorner"; // 0
    static constexpr const char* kScrollbarThumbIndent = "scrollbar-thumbindent";     // 2

    // JUCE's message boxes use the system's dialogs; creates the colour table when it does
    // not exist yet and sets the colour ids from it.
    ALookAndFeel();
    // Leaves the colour table and the font loader alone: other editors (and the product's
    // look-and-feels, which are objects of their own) still use them. ReleaseUISingletons
    // releases them with the library's other process-wide objects.
    ~ALookAndFeel() override;

    ALookAndFeel(const ALookAndFeel&) = delete;
    ALookAndFeel& operator=(const ALookAndFeel&) = delete;

    // Applies a skin's "lookandfeel" node, children in document order: "user_togglebutton"
    // (the library draws toggle buttons and tick boxes), "colour" (name, value: a colour of
    // the table), "constants" (name, value read as atof reads it: one of the five constants),
    // "skin" (the style colours of a skin). Then sets the colour ids again and answers true.
    // A null node only sets the colour ids. Errors are CExceptions: "[XML] Invalid Node in
    // LookAndFeel: " + child name, "Attribute (name) required not defined" (then value),
    // "Attribute " + name + " not initialized on lookandfeel CTOR"; the colour table's errors
    // pass through. Children read before an error stay applied; the colour ids are then not
    // set again.
    virtual bool InitFromXML(const DeclarativeUI::XmlNode* node);
    // Sets the JUCE colour ids of this look-and-feel from the colour table and fixed colours.
    virtual void InitColours();

    // The outline of the library's windows: a body of rounded corners with a raised tab on its
    // top-left edge, the tab's top as wide as tabWidth.
    static juce::Path TabbedOutline(float tabWidth, float width, float height);

    // A constant's value; an unknown name gives 0.
    float GetConstant(const std::string& name) const;
    const std::map<std::string, float>& GetConstants() const { return m_constants; }
    bool IsUsingDefaultToggleButton() const { return m_useDefaultToggleButton; }

    // --- JUCE's operations drawn the library's way ---
    void drawScrollbarButton(juce::Graphics& g, juce::ScrollBar& bar, int width, int height, int buttonDirection,
                             bool isScrollbarVertical, bool isMouseOverButton, bool isButtonDown) override;
    void drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                       bool isMouseDown) override;
    int getMinimumScrollbarThumbSize(juce::ScrollBar& bar) override;
    int getDefaultScrollbarWidth() override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool isMouseOverButton, bool isButtonDown) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool isMouseOverButton, bool isButtonDown) override;
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                          bool isButtonDown) override;
    void drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w, float h, bool ticked,
                     bool isEnabled, bool isMouseOverButton, bool isButtonDown) override;

    void drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawTreeviewPlusMinusBox(juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour backgroundColour,
                                  bool isOpen, bool isMouseOver) override;
    void drawBubble(juce::Graphics& g, juce::BubbleComponent& bubble, const juce::Point<float>& tip,
                    const juce::Rectangle<float>& body) override;
    void drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                      juce::TextLayout& textLayout) override;

    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void drawMenuBarBackground(juce::Graphics& g, int width, int height, bool isMouseOverBar,
                               juce::MenuBarComponent& menuBar) override;

    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override;

    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;

    void drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int width, int height,
                                    int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                    bool drawTitleTextOnLeft) override;
    // The close button: an image button "Close" of the image manager's predefined cross
    // images (their cached pixels, not copies); other kinds are JUCE's.
    juce::Button* createDocumentWindowButton(int buttonType) override;

    // Draws nothing: a line on "gui" at error level says so.
    void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;

private:
    bool m_useDefaultToggleButton = true;
    std::map<std::string, float> m_constants;
};

} // namespace Morvane::JuceMorvaneLib
