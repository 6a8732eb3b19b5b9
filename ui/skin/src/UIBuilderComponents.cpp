// The "components" nodes: the factory table, the per-widget steps, component arrays and the
// inclusion of sub-files.

#include "ui/skin/UIBuilder.h"

#include "ui/skin/AboutPanel.h"
#include "ui/skin/CpuMeter.h"
#include "ui/skin/Dialog.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/Timing.h"
#include "ui/skin/Tooltip.h"
#include "ui/graphics/CableManager.h"
// XY pads, joystick, envelope mixer, ribbon and double slider.
#include "ui/graphics/DoubleSlider.h"
#include "ui/graphics/EnvelopeMixer.h"
#include "ui/graphics/Joystick.h"
#include "ui/graphics/Ribbon.h"
#include "ui/graphics/XYPad.h"
// Curve and envelope editors.
#include "ui/graphics/CurveView.h"
#include "ui/graphics/EnvelopeEditor.h"
#include "ui/graphics/ModulationCurve.h"
#include "ui/graphics/MatrixLine.h"
// EQ, step sequencer and effect screens.
#include "ui/graphics/EffectScreens.h"
#include "ui/graphics/ParamEQ.h"
#include "ui/graphics/StepSequencer.h"
#include "ui/widgets/ButtonControlled.h"
#include "ui/widgets/CircularButton.h"
#include "ui/widgets/Combobox.h"
#include "ui/widgets/ComboboxCustom.h"
#include "ui/widgets/DataMessageTextBox.h"
#include "ui/widgets/FileNavigator.h"
#include "ui/widgets/Keyboard.h"
#include "ui/widgets/LoggerOutputView.h"
#include "ui/widgets/RangeSelector.h"
#include "ui/widgets/SCList.h"
#include "ui/widgets/Slider.h"
#include "ui/widgets/StatusBar.h"
#include "ui/widgets/VuMeter.h"
#include "ui/widgets/WaveformViewer.h"
#include "ui/widgets/ZoomableComponent.h"

// Pop-ups and the MIDI configuration toolbar.
#include "ui/preset/MorvaneToolbarMidiConfig.h"
#include "ui/widgets/ATopLevelComponent.h"

// The preset toolbar and the preset loader.
#include "ui/preset/MorvaneToolbarPreset.h"
#include "ui/preset/PresetLoaderComponent.h"
#include "ui/preset/PresetLiveMapComponent.h"

// The multi-preset loader.
#include "ui/preset/PresetMultiLoaderComponent.h"

// Modulation routing: the destination panel.
#include "ui/preset/ModulationsDestPanel.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/Resources.h"
#include "base/files/XmlFile.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

using Row = ComponentFactoryRow;

std::unique_ptr<SmartComponent> MakePlain(UIBuilder&, XmlNode*, const std::string& title)
{
    return std::make_unique<SmartComponent>(title);
}

std::unique_ptr<SmartComponent> MakeCpuMeter(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    const ParametersAttributes parameters = ReadMultiParametersAttributes(node, title, builder.GetContext());
    return std::make_unique<CpuMeter>(title, &builder, parameters.id);
}

std::unique_ptr<SmartComponent> MakeDialog(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return MorvaneDialog::Create(node, title, builder.GetContext());
}

std::unique_ptr<SmartComponent> MakeButton(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return Button::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeButtonControlled(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return ButtonControlled::Create(node, title, builder.GetMidiAssignmentManager(), builder);
}

std::unique_ptr<SmartComponent> MakeCircularButton(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return CircularButton::Create(node, title, builder.GetMidiAssignmentManager(), builder);
}

std::unique_ptr<SmartComponent> MakeCombobox(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return Combobox::Create(node, title, builder.GetMidiAssignmentManager(), builder);
}

std::unique_ptr<SmartComponent> MakeComboboxCustom(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return ComboboxCustom::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeVuMeter(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return VuMeter::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeStatusBar(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return StatusBar::Create(node, title, builder);
}

// Knobs and faders: one class, the look from "style".
std::unique_ptr<SmartComponent> MakeSlider(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return Slider::Create(node, title, builder.GetMidiAssignmentManager(), builder);
}

// Keyboard, range selector, file and waveform views, data messages and the log view.
std::unique_ptr<SmartComponent> MakeKeyboard(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return Keyboard::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeRangeSelector(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return RangeSelector::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeDataMessageTextBox(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return DataMessageTextBox::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeLoggerOutput(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return LoggerOutputView::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeFileNavigator(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return FileNavigator::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeWaveformViewer(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return WaveformViewer::Create(node, title, builder);
}

// Modulation routing: patch bays and toggle matrices.
std::unique_ptr<SmartComponent> MakeCableManager(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return CableManager::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeMatrixLine(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return MatrixLine::Create(node, title, builder.GetMidiAssignmentManager(), builder);
}

std::unique_ptr<SmartComponent> MakeMatrixHighlight(UIBuilder&, XmlNode* node, const std::string& title)
{
    return MatrixHighlight::Create(node, title);
}

// XY pads, joystick, envelope mixer, ribbon and double slider.
std::unique_ptr<SmartComponent> MakeVocalFilter(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return VocalFilterComponentXY::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeXYParameterPin(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return XYParameterPin::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeJoystick(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return Joystick::Create(node, title, builder.GetMidiAssignmentManager(), builder);
}

std::unique_ptr<SmartComponent> MakeEnvelopeMixer(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return EnvelopeMixer::Create(node, title, builder.GetMidiAssignmentManager(), builder);
}

std::unique_ptr<SmartComponent> MakeRibbon(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return Ribbon::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeDoubleSlider(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return DoubleSlider::Create(node, title, builder.GetMidiAssignmentManager(), builder);
}

// EQ, step sequencer and effect screens.
std::unique_ptr<SmartComponent> MakeParamEQ(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return ParamEQ::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeStepSequencer(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return StepSequencer::Create(node, title, builder.GetMidiAssignmentManager(), builder);
}

std::unique_ptr<SmartComponent> MakeDistortionScreen(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return DistortionScreen::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeGalaxyScreen(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return GalaxyScreen::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeReverbScreen(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return ReverbScreen::Create(node, title, builder);
}

// Modulation routing: the destination panel.
std::unique_ptr<SmartComponent> MakeModulationsDestPanel(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return ModulationsDestPanel::Create(node, title, builder);
}

// Curve and envelope editors.
std::unique_ptr<SmartComponent> MakeCurveSmallView(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return CurveSmallView::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeCurveEditor(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return CurveEditor::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeEnvelopeEditor(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return EnvelopeEditor::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeModulationCurve(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return ModulationCurve::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeAboutPanel(UIBuilder& builder, XmlNode*, const std::string& title)
{
    return std::make_unique<AboutPanel>(title, builder.GetPresetManager());
}

// Lists and the zoom and resize tools.
std::unique_ptr<SmartComponent> MakeSCList(UIBuilder&, XmlNode* node, const std::string& title)
{
    return SCList::Create(node, title);
}

std::unique_ptr<SmartComponent> MakeZoomable(UIBuilder&, XmlNode* node, const std::string& title)
{
    return ZoomableComponent::Create(node, title);
}

std::unique_ptr<SmartComponent> MakeResizableCorner(UIBuilder&, XmlNode* node, const std::string& title)
{
    return ResizableCornerComponent::Create(node, title);
}

// Pop-ups and the MIDI configuration toolbar.
std::unique_ptr<SmartComponent> MakeTopLevel(UIBuilder&, XmlNode* node, const std::string& title)
{
    return ATopLevelComponent::Create(node, title);
}

std::unique_ptr<SmartComponent> MakeWindow(UIBuilder&, XmlNode* node, const std::string& title)
{
    return AWindow::Create(node, title);
}

std::unique_ptr<SmartComponent> MakeToolbarMidiConfig(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return MorvaneToolbarMidiConfig::Create(node, title, builder);
}

// The preset toolbar and the preset loader, over the builder's preset manager.
std::unique_ptr<SmartComponent> MakeToolbarPreset(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return MorvaneToolbarPreset::Create(node, title, builder.GetPresetManager());
}

std::unique_ptr<SmartComponent> MakePresetLoader(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return PresetLoaderComponent::Create(node, title, builder.GetPresetManager());
}

std::unique_ptr<SmartComponent> MakePresetLiveMap(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return PresetLiveMapComponent::Create(node, title, builder.GetPresetManager(), builder.GetContext());
}

// The multi-preset loader, over the builder's preset manager; it finds the toolbar built before.
std::unique_ptr<SmartComponent> MakePresetMultiLoader(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return PresetMultiLoaderComponent::Create(node, title, builder.GetPresetManager(), builder.GetContext());
}

// In the order names are tried. Rows without a factory name widgets whose classes are not
// part of the library yet.
constexpr Row kFactories[] = {
    { "label", &MakePlain, true },
    { "smartcomponent", &MakePlain, true },
    { "sclist", &MakeSCList, true },
    { "button", &MakeButton, true },
    { "buttoncontrolled", &MakeButtonControlled, true },
    { "circularbutton", &MakeCircularButton, true },
    // Choices and value displays.
    { "combobox", &MakeCombobox, true },
    { "combobox-custom", &MakeComboboxCustom, true },
    { "vumeter", &MakeVuMeter, true },
    { "statusbar", &MakeStatusBar, true },
    // Knobs and faders.
    { "knob", &MakeSlider, false },
    { "fader", &MakeSlider, false },
    { "joystick", &MakeJoystick, true },
    { "distortion-screen", &MakeDistortionScreen, true },
    { "galaxy-screen", &MakeGalaxyScreen, true },
    { "envelopemixer", &MakeEnvelopeMixer, true },
    { "double_knob", &MakeDoubleSlider, false },
    { "double_fader", &MakeDoubleSlider, false },
    { "envelopeeditor", &MakeEnvelopeEditor, false },
    { "reverb-screen", &MakeReverbScreen, true },
    { "param-eq", &MakeParamEQ, true },
    { "step-sequencer", &MakeStepSequencer, true },
    { "modulation-curve", &MakeModulationCurve, false },
    { "cpumeter", &MakeCpuMeter, true },
    { "data_message_textbox", &MakeDataMessageTextBox, true },
    { "file_navigator", &MakeFileNavigator, true },
    { "waveform_viewer", &MakeWaveformViewer, true },
    { "zoomablecomponent", &MakeZoomable, true },
    { "vocalfilter", &MakeVocalFilter, true },
    { "xyparameterpin", &MakeXYParameterPin, true },
    { "curve-editor", &MakeCurveEditor, true },
    { "curve-small-view", &MakeCurveSmallView, true },
    { "keyboard", &MakeKeyboard, true },
    { "rangeselector", &MakeRangeSelector, true },
    // Modulation routing: the toggle matrix.
    { "matrixline", &MakeMatrixLine, true },
    { "matrixhighlight", &MakeMatrixHighlight, true },
    { "logger_output", &MakeLoggerOutput, true },
    { "toolbar_preset", &MakeToolbarPreset, true },
    { "toolbar_midiconfig", &MakeToolbarMidiConfig, true },
    { "presetloader", &MakePresetLoader, true },
    { "presetmultiloader", &MakePresetMultiLoader, true },
    { "presetlivemap", &MakePresetLiveMap, true },
    { "dialog", &MakeDialog, true },
    { "window", &MakeWindow, true },
    { "toplevel", &MakeTopLevel, true },
    { "aboutpanel", &MakeAboutPanel, true },
    // Modulation routing: the destination panel.
    { "modulations-dest-panel", &MakeModulationsDestPanel, true },
    { "resizablecornercomponent", &MakeResizableCorner, true },
    // Modulation routing: the patch bay.
    { "cablemanager", &MakeCableManager, true },
    { "ribbon", &MakeRibbon, true },
    { "xmlfile_component", nullptr, true },
};

constexpr const char* kSubFileElement = "xmlfile_component";

const Row* FindRow(const char* name)
{
    for (const Row& row : kFactories)
        if (std::strcmp(row.name, name) == 0)
            return &row;
    return nullptr;
}

std::string Indentation(int depth)
{
    return std::string(static_cast<std::size_t>(std::max(depth, 0)) * 4, ' ');
}

// An alias whose whole text is one finite number.
bool AliasNumber(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && std::isfinite(value);
}

// The sub-file a "filename" names below the resources folder; empty when it is absolute or
// leaves the folder (a skin names only its own files).
std::string SubFilePath(const std::string& resources, const std::string& filename)
{
    const std::filesystem::path relative(filename);
    if (filename.empty() || relative.is_absolute() || resources.empty())
        return {};
    const std::filesystem::path normal = relative.lexically_normal();
    if (normal.empty() || *normal.begin() == "..")
        return {};
    std::error_code error;
    const auto base = std::filesystem::weakly_canonical(resources, error);
    const auto target = std::filesystem::weakly_canonical(std::filesystem::path(resources) / normal, error);
    if (error)
        return {};
    const auto inside = target.lexically_relative(base);
    if (inside.empty() || *inside.begin() == "..")
        return {};
    return target.string();
}

} // namespace

std::span<const ComponentFactoryRow> UIBuilder::GetComponentFactories()
{
    return kFactories;
}

void UIBuilder::CountBuiltNodes(std::size_t count)
{
    m_builtNodes += count;
    if (m_builtNodes > kMaxBuiltNodes)
        throw CException("Skin builds more than " + std::to_string(kMaxBuiltNodes) + " nodes", __FILE__, __LINE__);
}

bool UIBuilder::BuildComponentsNode(XmlNode* node, SmartComponent* parent, int depth)
{
    if (depth > kMaxComponentDepth)
        throw CException("Skin components nested deeper than " + std::to_string(kMaxComponentDepth), __FILE__,
                         __LINE__);
    int index = 0;
    for (XmlNode* child = node->first_node(); child != nullptr; child = child->next_sibling(), ++index)
    {
        if (child->type() != rapidxml::node_element)
        {
            --index;
            continue;
        }
        CountBuiltNodes(1);
        const std::string name = child->name();
        if (name == "graphics" || name == "multiple_params")
            continue;
        if (name == "array")
        {
            BuildComponentArray(child, parent, depth);
            continue;
        }
        const XmlAttribute* titleAttribute = child->first_attribute("title");
        ThrowAttributeRequired(titleAttribute, __FILE__, __LINE__, "title");
        const std::string title =
            SubstituteSkinConstants(AttributeValue(titleAttribute), m_context.stringConstants, "Title");
        CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogNotice, "[XML] ", Indentation(depth), '(', depth,
                                                 ") Add node ", index, ':', name, ", attribute = ", title);
        BuildComponentNode(child, title, parent, depth, index);
    }
    return true;
}

void UIBuilder::BuildComponentNode(XmlNode* node, const std::string& title, SmartComponent* parent, int depth, int)
{
    const std::string name = node->name();
    if (name == kSubFileElement)
    {
        BuildSubFile(node, title, parent, depth);
        return;
    }
    const Row* row = FindRow(name.c_str());
    std::unique_ptr<SmartComponent> made;
    if (row != nullptr && row->factory != nullptr)
        made = row->factory(*this, node, title);
    else
    {
        made = CreateComponent(node, title);
        if (made == nullptr)
            throw CException("[XML] " + Indentation(depth) + "(" + std::to_string(depth) + ") Node not existing " +
                                 name + " title = " + title,
                             __FILE__, __LINE__);
    }
    SmartComponent* widget = AddWidget(std::move(made), node, parent);
    if (row == nullptr || row->buildsChildren)
        if (!BuildComponentsNode(node, widget, depth + 1))
            throw CException("[XML] Error to build children of node " + name + " title = " + title, __FILE__, __LINE__);
    widget->UpdateAfterChildrenLoading();
}

SmartComponent* UIBuilder::AddWidget(std::unique_ptr<SmartComponent> widget, XmlNode* attributes, SmartComponent* parent)
{
    parent->addAndMakeVisible(widget.get());
    ResetMacros(m_context);
    SmartComponent::GetSmartComponentAttribute(attributes, widget.get(), m_context);
    if (m_textTooltipManager != nullptr && !widget->GetTooltipText().empty())
        m_textTooltipManager->AddComponent(widget.get(), widget.get());
    SmartComponent* added = widget.get();
    const std::string name = added->GetNameUtf8();
    // A name the parent holds already comes back and is deleted here.
    if (std::unique_ptr<SmartComponent> refused = parent->AddChildComponent(std::move(widget)))
        throw CException("Component " + name + " already found.", __FILE__, __LINE__);
    if (!m_namedComponents.emplace(name, added).second)
        throw CException("Component " + name + " already found.", __FILE__, __LINE__);
    return added;
}

bool UIBuilder::BuildComponentArray(XmlNode* node, SmartComponent* parent, int depth)
{
    const std::string title = AttributeValue(node->first_attribute("title"));
    const CTiming timing("Build Array " + title + " - parent : " + (parent != nullptr ? parent->GetNameUtf8() : ""), true);
    const ExpansionList copies = ReplaceNodeGetListOfAliasMap(node, m_context.macros);
    CountBuiltNodes(copies.size());
    for (const AliasedNode& copy : copies)
    {
        ReplaceConstants(copy.aliases, m_context.stringConstants);
        for (const auto& [alias, text] : copy.aliases)
        {
            double value = 0;
            if (AliasNumber(text, value))
                m_context.macros[alias] = value;
        }
        XmlNode* components = copy.node->first_node("components");
        RequireNode(components, __FILE__, __LINE__, "components");
        BuildComponentsNode(components, parent, depth);
    }
    return true;
}

void UIBuilder::BuildSubFile(XmlNode* node, const std::string& title, SmartComponent* parent, int depth)
{
    const XmlAttribute* filename = node->first_attribute("filename");
    ThrowAttributeRequired(filename, __FILE__, __LINE__, "filename");
    const std::string resources = Resources::GetInstance()->GetResourcesFolderPath();
    const std::string named = resources + "/" + AttributeValue(filename);
    const std::string path = SubFilePath(resources, AttributeValue(filename));
    if (path.empty() || !std::ifstream(path, std::ios::binary).is_open())
        throw CException("File not found " + named, __FILE__, __LINE__);
    for (const std::string& open : m_openFiles)
        if (open == path)
            throw CException("Skin file includes itself: " + named, __FILE__, __LINE__);
    if (m_openFiles.size() >= kMaxIncludeDepth)
        throw CException("Skin files nested too deep at " + named, __FILE__, __LINE__);
    if (++m_subFileReads > kMaxSubFileReads)
        throw CException("Skin reads more than " + std::to_string(kMaxSubFileReads) + " sub-files, at " + named,
                         __FILE__, __LINE__);

    rapidxml::xml_document<char> document;
    std::string text;
    XmlNode* rootNode = LoadXmlFile(path, document, text);
    RequireNode(rootNode, __FILE__, __LINE__, "rootnode in file " + named);
    m_openFiles.push_back(path);
    struct PopOnExit
    {
        std::vector<std::string>& files;
        ~PopOnExit() { files.pop_back(); }
    } pop { m_openFiles };

    (void)BuildConstantsAndMacrosNode(rootNode->first_node("constants"), false);
    XmlNode* components = rootNode->first_node("components");
    RequireNode(components, __FILE__, __LINE__, "components");
    if (components->first_attribute() != nullptr)
    {
        SmartComponent* container = AddWidget(std::make_unique<SmartComponent>(title), components, parent);
        if (!BuildComponentsNode(components, container, depth + 1))
            throw CException("[XML] Error to build children of node " + std::string(kSubFileElement) +
                                 " title = " + title,
                             __FILE__, __LINE__);
        container->UpdateAfterChildrenLoading();
    }
    else
        BuildComponentsNode(components, parent, depth);
    if (XmlNode* actions = rootNode->first_node("actions"))
        (void)BuildActionsNode(actions);
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
