#pragma once

// Curves that a parameter carries as a block of floats (one bipolar point each: +1 the top, -1
// the bottom): a read-only view ("curve-small-view") with fading trails of moving positions on
// the curve and a brightness gradient along it, and an editor ("curve-editor") that replaces
// the range between the press and the pointer by a straight line and keeps undo and redo
// stacks of whole curves (slots "SetActive", "Undo", "Redo"). The views bind named roles:
// "Curve" (the block, written in place by the editor), "Remanence" (32 rows of positions),
// "Tracking", "Quantization" and "Active". The block's size is read again at every use, so a
// block that shrank is never read past its end. Message thread only.

#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

namespace DeclarativeUI {
class UIBuilder;
}

// A "color" attribute (node, then its predefined style) as written and as parsed.
struct ColourAttribute
{
    std::string text;
    juce::Colour colour;
};

class CurveSmallView : public DeclarativeUI::SmartComponent,
                       public DeclarativeUI::IViewControlled,
                       private juce::Timer
{
public:
    static constexpr int kRemanenceRows = 32;
    static constexpr int kTimerMs = 10;

    CurveSmallView(const std::string& name, const std::vector<ParamId>& ids, const std::vector<std::string>& names,
                   juce::Colour colour, DeclarativeUI::IParameterControllerGenerator* generator);
    ~CurveSmallView() override;

    // The factory of "curve-small-view". Binding and colour errors throw CException.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);
    // "color" of the node or its style; the fallback (opaque) when absent.
    static ColourAttribute ReadColourAttribute(DeclarativeUI::XmlNode* node,
                                               const DeclarativeUI::UIBuildContext& context,
                                               juce::Colour fallback = juce::Colours::white);

    void UpdateAfterChildrenLoading() override;
    void PaintComponent(juce::Graphics& g) override;
    void UpdateFromParameter(ParamId parameterId) override;

    // The curve block is there and holds at least one point (else logged).
    bool CheckData();
    int XToPointIndex(float x) const;
    juce::Point<int> ToPixel(float x, float v) const;
    juce::Point<float> FromPixel(int px, int py) const;
    void UpdateQuantization();
    void UpdateRemanence();
    void UpdateTracking();
    // What the 10 ms timer does.
    void Tick();

    bool IsTimerOn() const { return isTimerRunning(); }
    int GetQuantizationSteps() const { return m_quantizationSteps; }
    int GetPointCount() const { return m_pointCount; }
    int GetRemanenceColumns() const { return m_remanenceColumns; }
    const juce::Path& GetCurvePath() const { return m_curvePath; }
    const std::vector<juce::Path>& GetRemanencePaths() const { return m_remanencePaths; }
    // Fades in percent per point and the direction of the tracked curve (1 forward, -1
    // backward, else hidden); whoever follows playback fills them.
    std::vector<int>& TrackingValues() { return m_trackingValues; }
    void SetTrackingDirection(int direction) { m_trackingDirection = direction; }
    bool IsTrackingShown() const { return m_trackingShown; }
    ParamId RoleId(const char* role) const;

protected:
    // The curve block as the controller holds it now.
    ParameterDataBlock CurveBlock();
    // The sample index that point i shows under the quantization.
    int Quantized(int i) const;
    // The pixel row of a curve value.
    float RowOf(float value) const { return static_cast<float>(ToPixel(0.0f, value).y); }
    void PaintRemanence(juce::Graphics& g);
    // Sets the point count and half span from a block.
    void TakePointCount(const ParameterDataBlock& block);

    juce::Path m_curvePath;
    std::vector<juce::Path> m_remanencePaths;
    int m_pointCount = 0;
    float m_halfSpan = 0.0f;
    int m_remanenceColumns = 0;
    int m_quantizationSteps = 0;
    std::vector<int> m_trackingValues;
    int m_trackingDirection = 1;
    juce::Colour m_curveColour;
    juce::Colour m_remanenceColour;
    juce::ColourGradient m_trackingGradient;
    bool m_trackingShown = true;
    ParamId m_curveId;
    ParamId m_remanenceId;
    ParamId m_trackingId;
    ParamId m_quantizationId;
    ParamId m_activeId;

private:
    void timerCallback() override { Tick(); }
};

class CurveEditor : public CurveSmallView
{
public:
    static constexpr juce::uint32 kEditColour = 0xffff00ff;

    CurveEditor(const std::string& name, const std::vector<ParamId>& ids, const std::vector<std::string>& names,
                juce::Colour colour, DeclarativeUI::IParameterControllerGenerator* generator);
    ~CurveEditor() override;

    // The factory of "curve-editor".
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void PaintComponent(juce::Graphics& g) override;
    void UpdateFromParameter(ParamId parameterId) override;

    void BuildPaths();
    void Undo();
    void Redo();

    void SetEditable(bool editable) { m_editable = editable; }
    int GetEditMode() const { return m_editMode; }
    bool IsPreviewing() const { return m_editPreview; }
    const std::vector<float>& GetEditBuffer() const { return m_editBuffer; }
    const juce::Path& GetEditPath() const { return m_editPath; }
    std::size_t GetUndoDepth() const { return m_undo.size(); }
    std::size_t GetRedoDepth() const { return m_redo.size(); }

private:
    // The dragged range's end points as point indices.
    void RangeIndices(int& i0, int& i1) const;
    // The straight line from (x0, y0) to (x1, y1) over the points of the range.
    void FillEditBuffer();
    std::vector<float> Snapshot(const ParameterDataBlock& block) const;
    // Pushes the curve when it differs from the newest snapshot; true when pushed.
    bool PushSnapshot(const ParameterDataBlock& block);
    // Copies a snapshot of the block's length into it and hands it over (notify on).
    bool Restore(const std::vector<float>& snapshot);

    bool m_editable = true;
    juce::Path m_editPath;
    juce::Colour m_editColour { kEditColour };
    bool m_editPreview = false;
    juce::Point<float> m_anchor;
    float m_x0 = 0.0f;
    float m_x1 = 0.0f;
    float m_y0 = 0.0f;
    float m_y1 = 0.0f;
    std::vector<float> m_editBuffer;
    std::deque<std::vector<float>> m_undo;
    std::deque<std::vector<float>> m_redo;
    int m_editMode = 0;
};

} // namespace Morvane::JuceMorvaneLib
