#pragma once

// The product's two look-and-feels, on the UI library's: `ZRKLookAndFeel`, the default of the
// whole editor (buttons, toggles, combo boxes, menus, alerts, tooltips, text editors, property
// panels, document windows), and `ZRKDialogLookAndFeel`, on it, for file browsers, tree views,
// file lists and folder dialogs (its buttons drawn from the product's three dialog button
// images). One instance of each per process, shared by every editor. Message thread only.

#include "ui/skin/LookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace Morvane::Kelto {

class ZRKLookAndFeel : public JuceMorvaneLib::ALookAndFeel
{
public:
    // The accent: text editors' text, the dialog combo box's arrow, the browsers' labels.
    static constexpr juce::uint32 kAccentColour = 0xFF7AACDE;

    // Takes the small font and sets the colour ids.
    ZRKLookAndFeel();
    ~ZRKLookAndFeel() override;

    ZRKLookAndFeel(const ZRKLookAndFeel&) = delete;
    ZRKLookAndFeel& operator=(const ZRKLookAndFeel&) = delete;

    juce::Colour GetAccentColour() const { return juce::Colour(kAccentColour); }
    // The product's small font ("INTERSRC" at 12), or the default sans-serif at 12 when it
    // cannot be loaded.
    const juce::Font& GetSmallFont() const { return m_smallFont; }

    // The library's colour ids, then the product's; writes "window-title-bg" (white) and
    // "sc-hover" (white at 0.1) into the colour table.
    void InitColours() override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool isMouseOverButton, bool isButtonDown) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool isMouseOverButton, bool isButtonDown) override;
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                          bool isButtonDown) override;

    void drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                      juce::TextLayout& textLayout) override;
    int getAlertBoxWindowFlags() override;
    juce::Font getAlertWindowFont() override;
    juce::Font getLabelFont(juce::Label& label) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;

    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void drawMenuBarBackground(juce::Graphics& g, int width, int height, bool isMouseOverBar,
                               juce::MenuBarComponent& menuBar) override;
    void drawMenuBarItem(juce::Graphics& g, int width, int height, int itemIndex, const juce::String& itemText,
                         bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar,
                         juce::MenuBarComponent& menuBar) override;

    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override;
    // How far a combo box's text may narrow its letters before it is cut.
    static constexpr float kComboTextMinimumScale = 0.55f;

    void drawCornerResizer(juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    void fillResizableWindowBackground(juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border,
                                       juce::ResizableWindow& window) override;
    void drawResizableWindowBorder(juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border,
                                   juce::ResizableWindow& window) override;
    // Every kind asked for is a close button "x" (tooltip "Close", 21 x 20).
    juce::Button* createDocumentWindowButton(int buttonType) override;
    // Places the close button only.
    void positionDocumentWindowButtons(juce::DocumentWindow& window, int titleBarX, int titleBarY, int titleBarW,
                                       int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                       juce::Button* closeButton, bool positionTitleBarButtonsOnLeft) override;

    void drawPropertyPanelSectionHeader(juce::Graphics& g, const juce::String& name, bool isOpen, int width,
                                        int height) override;
    void drawPropertyComponentBackground(juce::Graphics& g, int width, int height,
                                         juce::PropertyComponent& component) override;
    void drawPropertyComponentLabel(juce::Graphics& g, int width, int height,
                                    juce::PropertyComponent& component) override;
    juce::Rectangle<int> getPropertyComponentContentPosition(juce::PropertyComponent& component) override;

    // The colour at the alpha, its byte the truncation of alpha x 255.996 (0.1 is 0x19, 0.5
    // is 0x7F), as the product's colours were made; JUCE's float form rounds.
    static juce::Colour WithAlpha(juce::Colour colour, float alpha)
    {
        return colour.withAlpha(juce::uint8(alpha * 255.996f));
    }

protected:
    // The small font at other heights, made once: painting makes no fonts of its own.
    const juce::Font& SmallFont13() const { return m_smallFont13; }
    const juce::Font& SmallFont15() const { return m_smallFont15; }
    // The combo box arrow's triangle, emptied and kept: its storage serves every paint.
    juce::Path& ArrowOf(float x1, float y1, float x2, float y2, float x3, float y3);

private:
    void SetProductColours();

    juce::Font m_smallFont;
    juce::Font m_smallFont13;
    juce::Font m_smallFont15;
    juce::Path m_arrow;
};

class ZRKDialogLookAndFeel : public ZRKLookAndFeel
{
public:
    // The height of the product's dialog button images, which dialog buttons take.
    static constexpr int kButtonImageHeight = 31;
    // Columns of each image's left and right caps; between them, a 2-column tile.
    static constexpr int kButtonCap = 10;
    static constexpr int kButtonTile = 2;
    // The embedded ids of the normal, mouse-over and pressed button images.
    static constexpr int kButtonImageIds[3] = { 360, 361, 362 };
    static constexpr const char* kFolderImage = "Resources/GUI/Images/library/FolderClosed.png";
    static constexpr const char* kSelectedFolderImage = "Resources/GUI/Images/library/FolderClosedSelected.png";

    // Loads the images (a missing one stays empty and is not drawn) and adds its colours.
    ZRKDialogLookAndFeel();
    ~ZRKDialogLookAndFeel() override;

    // A file list row: background, icon, name, and for files of rows wider than 100 px the
    // size text in the last fifth. The time text and the index are not drawn.
    void DrawFileRow(juce::Graphics& g, int width, int height, const juce::String& fileName, const juce::Image* icon,
                     const juce::String& sizeText, const juce::String& timeText, bool isDirectory, bool isSelected,
                     int index);

    void drawScrollbarButton(juce::Graphics& g, juce::ScrollBar& bar, int width, int height, int buttonDirection,
                             bool isScrollbarVertical, bool isMouseOverButton, bool isButtonDown) override;
    void drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                       bool isMouseDown) override;
    int getMinimumScrollbarThumbSize(juce::ScrollBar& bar) override;
    int getScrollbarButtonSize(juce::ScrollBar& bar) override;
    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;

    // Resizes a button of another height to the images' height first.
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool isMouseOverButton, bool isButtonDown) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool isMouseOverButton, bool isButtonDown) override;
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                          bool isButtonDown) override;
    void drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w, float h, bool ticked,
                     bool isEnabled, bool isMouseOverButton, bool isButtonDown) override;

    const juce::Drawable* getDefaultFolderImage() override;
    void drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File& file,
                            const juce::String& filename, juce::Image* icon, const juce::String& fileSizeDescription,
                            const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                            int itemIndex, juce::DirectoryContentsDisplayComponent& list) override;

    void drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                      juce::TextLayout& textLayout) override;
    int getAlertWindowButtonHeight() override;
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    void drawLabel(juce::Graphics& g, juce::Label& label) override;
    void fillResizableWindowBackground(juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border,
                                       juce::ResizableWindow& window) override;

private:
    // The process's ZRKLookAndFeel, or this one's own drawing when there is none.
    ZRKLookAndFeel& Shared();
    int ButtonImageHeight() const;

    std::array<juce::Image, 3> m_buttonImages;
    // The size text's font, made again only when the rows' height changes.
    juce::Font m_sizeFont;
    float m_sizeFontHeight = -1.0f;
    std::unique_ptr<juce::DrawableImage> m_folderIcon;
    std::unique_ptr<juce::DrawableImage> m_selectedFolderIcon;
};

// The process-wide instances: created once by the first plug-in instance (the editor one, then
// the dialog one), deleted by the last (the dialog one first). A second create keeps the
// instance there is; the getters answer null before creation and after deletion.
void CreateZRKLookAndFeel();
void CreateZRKDialogLookAndFeel();
ZRKLookAndFeel* GetZRKLookAndFeel();
ZRKDialogLookAndFeel* GetZRKDialogLookAndFeel();
void DeleteZRKDialogLookAndFeel();
void DeleteZRKLookAndFeel();

} // namespace Morvane::Kelto
