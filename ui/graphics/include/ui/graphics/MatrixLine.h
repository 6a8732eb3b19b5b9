#pragma once

// A toggle matrix: rows ("matrixline") bound to one parameter each, whose value is read as an
// integer bit set (bit i = the cell of column i), shown as frames of a small strip (frame 0
// off, frame 1 on) and toggled by a click on a present column; and their container
// ("matrixhighlight"), which draws a crosshair through the cell under the mouse. Rows forward
// their mouse moves to the highlight that holds them. A row's value lives only in its
// parameter: the controller must deliver the bit set itself, not a value normalised to 0..1.
// Message thread only.

#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>

namespace Morvane::JuceMorvaneLib {

class IMidiAssignmentManager;

namespace DeclarativeUI {
class UIBuilder;
}

struct MatrixLineAttributes
{
    juce::Image image;
    int frameCount = 0;
    int mask = 0;
    int nbColumn = 24;
    int widthColumn = 13;
    int heightLine = 11;
    bool mouseToParent = true;
};

class MatrixLine : public DeclarativeUI::SmartComponent, public DeclarativeUI::IViewControlled
{
public:
    // Columns from this one on are never present.
    static constexpr int kMaxColumns = 24;
    static constexpr const char* kStateValue = "MatrixLinevalue";

    MatrixLine(const std::string& name, DeclarativeUI::IParameterControllerGenerator* generator, ParamId parameterId,
               const MatrixLineAttributes& attributes);

    // The factory of the "matrixline" node. Throws CException on skin errors.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 IMidiAssignmentManager* manager,
                                                                 DeclarativeUI::UIBuilder& builder);
    // "image" (strip; its frame count from the file name's last "_N", else "image-nb",
    // required then), "mask" (decimal, "0x" hexadecimal or "0" octal; reduced to the low
    // nb-column bits), "mouse-to-parent" by style; "nb-column", "width-column", "height-line"
    // on the node only.
    static MatrixLineAttributes ReadAttributes(DeclarativeUI::XmlNode* node, const DeclarativeUI::UIBuildContext& context,
                                               const std::string& name);
    // The frame count a strip's file name carries ("cells_2.png": 2); false when none.
    static bool FrameCountOfPath(const std::string& path, int& frameCount);
    // The mask's low nb-column bits, nb-column held within 0..kMaxColumns.
    static int ReduceMask(int mask, int nbColumn);

    // The column under x (row coordinates); it may be absent or out of the row.
    int ColumnAt(int x) const;
    bool IsColumnPresent(int column) const;
    // The bound parameter's value as a bit set.
    int GetBits();

    void UpdateFromParameter(ParamId parameterId) override;
    void PaintComponent(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void InitAfterAllGUILoaded() override;
    // The base state plus "MatrixLinevalue", the bit set in decimal.
    Properties GetState() override;
    // Writes "MatrixLinevalue" without notice; false (logged) when absent or no number.
    bool SetState(const Properties& state) override;

    const MatrixLineAttributes& GetAttributes() const { return m_attributes; }

private:
    MatrixLineAttributes m_attributes;
    int m_imageWidth;
};

class MatrixHighlight : public DeclarativeUI::SmartComponent, public DeclarativeUI::ISmartComponentListener
{
public:
    static constexpr juce::uint32 kHoverColour = 0xffe27035;

    struct Attributes
    {
        int columns = 24;
        int lines = 11;
        int widthColumn = 13;
        int heightLine = 11;
        int gridSize = 7;
    };

    MatrixHighlight(const std::string& name, const Attributes& attributes);
    ~MatrixHighlight() override;

    // The factory of the "matrixhighlight" node: "lines", "columns", "height-line",
    // "width-column", "grid-size", all optional, on the node only.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name);

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void PaintComponent(juce::Graphics& g) override;

    void onSmartComponentClicked(DeclarativeUI::SmartComponent*, const juce::MouseEvent&) override {}
    void onSmartComponentEntered(DeclarativeUI::SmartComponent* row, const juce::MouseEvent& event) override;
    void onSmartComponentExited(DeclarativeUI::SmartComponent* row, const juce::MouseEvent& event) override;
    void onSmartComponentMoved(DeclarativeUI::SmartComponent* row, const juce::MouseEvent& event) override;

    int GetHoveredColumn() const { return m_hoveredColumn; }
    int GetHoveredLine() const { return m_hoveredLine; }
    bool IsHovered() const { return m_hovered; }

private:
    Attributes m_attributes;
    int m_hoveredColumn = 0;
    int m_hoveredLine = 0;
    bool m_hovered = false;
};

} // namespace Morvane::JuceMorvaneLib
