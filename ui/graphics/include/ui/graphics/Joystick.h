#pragma once

// A joystick ("joystick") that sets two parameters (the binding's first id is X, the second Y)
// with one relative drag, shown as one frame of a 61-frame strip laid out as a diamond: rows
// of 1, 3, 5, ..., 11, ..., 3, 1 frames, the frame chosen from the two values turned by 45
// degrees. The mouse travel is turned the same way before it moves the values (250 pixels for
// the range, 4000 with Ctrl or the right button); a double click resets both to half their
// default. Texts of both values come from their mappings. Message thread only.

#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"
#include "ui/widgets/FilmStrip.h"

#include "model/mapping/Mapping.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class IMidiAssignmentManager;

namespace DeclarativeUI {
class UIBuilder;
}

struct JoystickAttributes
{
    juce::Image image;
    int frames = 0;
    MappingTools::Mapping xMapping;
    MappingTools::Mapping yMapping;
    int precision = -1;
    bool customRange = false;
};

class Joystick : public DeclarativeUI::SmartComponent, public DeclarativeUI::IViewControlled
{
public:
    static constexpr int kFrames = 61;
    static constexpr int kRows = 11;
    static constexpr float kSensitivity = 250.0f;
    static constexpr float kFineSensitivity = 4000.0f;

    // The ids: X first, Y second (at least two; the factory checks).
    Joystick(const std::string& name, const JoystickAttributes& attributes,
             DeclarativeUI::IParameterControllerGenerator* generator, const std::vector<ParamId>& parameterIds);

    // The factory of the "joystick" node. Fewer than two ids throw CException name + " needs 2
    // parameters"; the attribute errors are ReadAttributes'.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 IMidiAssignmentManager* manager,
                                                                 DeclarativeUI::UIBuilder& builder);
    // "image" (its frame count from the file name's last "_N", else "image-nb", required then),
    // "mapping", "mapping-min", "mapping-max" (both required beside any of the three),
    // "mapping-precision"; node first, then its predefined style.
    static JoystickAttributes ReadAttributes(DeclarativeUI::XmlNode* node, const DeclarativeUI::UIBuildContext& context);

    // The strip's frame for a pair of values, within 0..frames - 1 (0 without frames).
    static int FrameOfValues(float x, float y, int frames);
    // The mouse travel turned onto the value axes.
    virtual void RotateToJoystickAxes(float& x, float& y) const;

    // The value of binding 0 (X) or 1 (Y) as its mapping shows it.
    std::string GetDisplayText(int index) override;
    void UpdateFromParameter(ParamId parameterId) override;
    void PaintComponent(juce::Graphics& g) override;
    void ReloadCache() override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;

    int GetFrames() const { return m_strip.GetFrameCount(); }
    float GetPressX() const { return m_pressX; }
    float GetPressY() const { return m_pressY; }
    const MappingTools::Mapping& GetXMapping() const { return m_xMapping; }
    const MappingTools::Mapping& GetYMapping() const { return m_yMapping; }
    const juce::Image& GetDisplayImage() const { return m_strip.GetImage(); }

private:
    IParameterController* XController();
    IParameterController* YController();

    FilmStrip m_strip; // the strip as drawn, with the frame count
    float m_pressX = 0.5f;
    float m_pressY = 0.5f;
    juce::Image m_loadedImage;
    std::vector<ParamId> m_ids;
    MappingTools::Mapping m_xMapping;
    MappingTools::Mapping m_yMapping;
};

} // namespace Morvane::JuceMorvaneLib
