#pragma once

// The skin builder: one skin file (with the sub-files it includes) made into a tree of named
// widgets under a root the caller owns, with the look-and-feel, constants, shared objects,
// styles, actions and signal connections the file describes. Product builders derive from it
// to add widget kinds, parameter names and their look-and-feel. Message thread only; one
// builder per view build, kept as long as the view (it owns the actions and shared objects).

#include "ui/skin/BuildContext.h"
#include "ui/skin/IParameterController.h"
#include "ui/skin/SkinPlaces.h"
#include "ui/skin/SmartComponent.h"

#include <rapidxml/rapidxml.hpp>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace juce {
class Component;
}

namespace Morvane::JuceMorvaneLib {
// The preset manager of the view, an upper part's: the builder only hands it on.
class IPresetManager;
class IMidiAssignmentManager;
class ParamTooltipManager;
class TextTooltipManager;
} // namespace Morvane::JuceMorvaneLib

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

class ColorSelector;
class PreferencesManager;
class UIBuilder;

// One element name of a "components" node and the widget it makes. A row without a factory is
// known by name only: its widget class comes later, and until then the node takes the path of
// names the table does not know (UIBuilder::CreateComponent).
struct ComponentFactoryRow
{
    using Factory = std::unique_ptr<SmartComponent> (*)(UIBuilder& builder, XmlNode* node, const std::string& title);
    const char* name;
    Factory factory;
    // The builder builds the node's element children as child widgets; false: the widget
    // reads them itself.
    bool buildsChildren;
};

// One element name of an "actions" node and the action it makes (null for one that files no
// action, as "connect"). A row without a factory is an unknown kind until a widget part fills
// it in.
struct ActionFactoryRow
{
    using Factory = std::unique_ptr<ISmartComponentListener> (*)(UIBuilder& builder, XmlNode* node,
                                                                 const std::string& title);
    const char* name;
    Factory factory;
};

// An object of the "sharedcomponents" node that is no widget (the modulation caches): the
// builder owns it for the view's life and knows it by this base only.
class SharedSkinObject
{
public:
    virtual ~SharedSkinObject() = default;
};

// The factories of the shared objects the upper parts make; null: the element is unknown.
using SharedPanelFactory = std::unique_ptr<SmartComponent> (*)(UIBuilder& builder, const XmlNode* node);
using SharedObjectFactory = std::unique_ptr<SharedSkinObject> (*)(UIBuilder& builder, XmlNode* node);

class UIBuilder : public IParameterControllerGenerator
{
public:
    // The MIDI learn table geometry the library is built for.
    static constexpr int kMidiChannels = 16;
    static constexpr int kControllersPerChannel = 130;
    // A root of zero width or height becomes this size.
    static constexpr int kDefaultRootWidth = 400;
    static constexpr int kDefaultRootHeight = 200;
    // Sub-files nested deeper than this are refused (a cycle is refused at once).
    static constexpr std::size_t kMaxIncludeDepth = 32;
    // What one build may do at most: arrays nested in arrays and files included many times
    // multiply what a few bytes ask for. Our largest skin builds about a thousand nodes from
    // one file. Beyond, a CException ends the build.
    static constexpr std::size_t kMaxBuiltNodes = 100000;   // component nodes and array copies
    static constexpr std::size_t kMaxSubFileReads = 1000;   // each read and parsed anew
    static constexpr int kMaxComponentDepth = 256;          // widgets within widgets, over every file

    // Throws CException when the MIDI assignment manager's geometry differs from
    // kMidiChannels x kControllersPerChannel.
    UIBuilder(IPresetManager* presetManager, IMidiAssignmentManager* midiManager, SmartComponent* root);
    ~UIBuilder() override;

    UIBuilder(const UIBuilder&) = delete;
    UIBuilder& operator=(const UIBuilder&) = delete;

    // Builds the whole file into the root. False when the file does not open or a section
    // reported a failure (the build then went on); skin errors are thrown as CException, and
    // nothing else leaves (other exceptions of the readers are rethrown as CException with
    // their message). The widgets made before an error stay in the tree.
    bool BuildUI(const std::string& path);

    // The widget built under the title (exact match), or null.
    juce::Component* GetComponent(const std::string& name) const;
    // The action filed under the title, or null (also for a "connect").
    ISmartComponentListener* GetAction(const std::string& name) const;
    // The widget an attribute names (string constants substituted). An absent attribute throws
    // "Attribute (" + attributeName + ") required not defined" when required, else gives
    // null; an unknown widget throws "Widget (" + value + ") not found on node " + nodeTitle.
    SmartComponent* GetComponentFromAttribute(const XmlAttribute* attribute, const std::string& attributeName,
                                              const std::string& nodeTitle, bool required) const;

    // The "places" section of that title of the file built or read (SkinPlaces.h), or null.
    std::shared_ptr<const SkinPlaces> GetPlaces(const std::string& title) const;
    std::vector<std::string> GetPlacesTitles() const;
    // Reads only the constants and the "places" sections of a skin file, for a view whose
    // widgets are all made in C++ (no root needed). False when the file does not open or
    // parse (logged); skin errors are thrown as by BuildUI.
    bool ReadPlaces(const std::string& path);
    // The same from the text of a skin, named by source in the log.
    bool ReadPlacesText(std::string_view skin, const std::string& source);

    // --- Extension points of product builders ---
    // Widgets of element names the factory table does not know; null is a skin error.
    virtual std::unique_ptr<SmartComponent> CreateComponent(XmlNode* node, const std::string& title);
    // A parameter name as an id: the base reads it as a decimal int (leading blanks and sign,
    // trailing text ignored); no number throws std::invalid_argument "invalid stoi argument",
    // one beyond int std::out_of_range "stoi argument out of range".
    virtual ParamId GetParameterIdFromString(const std::string& title, const std::string& name, bool& internal);
    // Applies the "lookandfeel" node (or none) to the library's look-and-feel.
    virtual bool BuildLookAndFeelNode(const XmlNode* node);

    // --- Section readers ---
    bool BuildConstantsAndMacrosNode(const XmlNode* node, bool resetMacros);
    bool BuildSharedComponentsNode(const XmlNode* node);
    bool BuildComponentsNode(XmlNode* node, SmartComponent* parent, int depth);
    bool BuildComponentArray(XmlNode* node, SmartComponent* parent, int depth);
    bool BuildActionsNode(XmlNode* node);
    bool BuildActionArray(XmlNode* node);
    bool BuildConnectAction(const XmlNode* node, Signals* source);
    // Every "places" child of the root node, with the constants read so far.
    void BuildPlacesNodes(const XmlNode* rootNode);
    // Reads the constants and places of the root that parse(document, text, error) gives
    // (null: not read, logged with the error).
    template <typename Parse>
    bool ReadPlacesFrom(const std::string& source, Parse parse);

    // The element names of "components" nodes in the order they are tried.
    static std::span<const ComponentFactoryRow> GetComponentFactories();
    // Fills in the factory of a name the table lists (the widget parts register theirs once,
    // ui/graphics/UIWidgetFactories.h, before skins are built; message thread); false for a
    // name it does not list.
    static bool SetComponentFactory(const char* name, ComponentFactoryRow::Factory factory);
    // The same for the element names of "actions" nodes.
    static std::span<const ActionFactoryRow> GetActionFactories();
    static bool SetActionFactory(const char* name, ActionFactoryRow::Factory factory);
    // The shared "errormanager" (widgets), "dialog_midi_assign" and "multimodulations"
    // (preset), filled in the same way.
    static void SetErrorPanelFactory(SharedPanelFactory factory);
    static void SetMidiAssignDialogFactory(SharedPanelFactory factory);
    static void SetMultiModulationsFactory(SharedObjectFactory factory);

    // --- What product builders and factories read ---
    UIBuildContext& GetContext() { return m_context; }
    const UIBuildContext& GetContext() const { return m_context; }
    SmartComponent* GetRoot() const { return m_root; }
    IPresetManager* GetPresetManager() const { return m_presetManager; }
    IMidiAssignmentManager* GetMidiAssignmentManager() const { return m_midiManager; }
    ParamTooltipManager* GetParamTooltipManager() const { return m_paramTooltipManager.get(); }
    TextTooltipManager* GetTextTooltipManager() const { return m_textTooltipManager.get(); }
    ColorSelector* GetColorSelector() const { return m_colorSelector.get(); }
    PreferencesManager* GetPreferencesManager() const { return m_preferencesManager.get(); }
    // The shared "errormanager" (registered under its own name) and "dialog_midi_assign" of
    // the view, owned here; null when the skin has none. Their parts' GetErrorMessageManager
    // and GetMidiAssignDialog give them typed.
    SmartComponent* GetErrorPanel() const { return m_errorManager.get(); }
    SmartComponent* GetMidiAssignPanel() const { return m_midiAssignDialog.get(); }
    // The "multimodulations" group of the shared components; null when the skin has none
    // (GetMultiModulations of the preset part gives it typed).
    SharedSkinObject* GetMultiModulationsObject() const { return m_multiModulations.get(); }
    const std::map<std::string, juce::Component*>& GetNamedComponents() const { return m_namedComponents; }
    const std::map<std::string, XmlNode*>& GetStyles() const { return m_styles; }
    const std::string& GetSkinPath() const { return m_skinPath; }

    // Whether BuildUI writes "uistate.xml" into "tmp" beside the resources folder.
    void SetWriteUIState(bool write) { m_writeUIState = write; }
    bool IsWritingUIState() const { return m_writeUIState; }
    void SetStrictParameterNames(bool strict) { m_context.strictParameterNames = strict; }

    // Build options (flags, none by default).
    static constexpr int kOptionCheckTabbedGroupParameter = 2;
    void SetOptions(int options) { m_options = options; }
    int GetOptions() const { return m_options; }

protected:
    std::string m_skinPath;
    SmartComponent* m_root;
    std::map<std::string, juce::Component*> m_namedComponents;
    UIBuildContext m_context;
    std::unique_ptr<ParamTooltipManager> m_paramTooltipManager;
    std::unique_ptr<TextTooltipManager> m_textTooltipManager;
    std::unique_ptr<ColorSelector> m_colorSelector;
    std::unique_ptr<PreferencesManager> m_preferencesManager;
    // Built with the shared components; the widgets made after it reach it through the builder.
    std::unique_ptr<SharedSkinObject> m_multiModulations;
    std::map<std::string, XmlNode*> m_styles;
    bool m_writeUIState = true;
    int m_options = 0;
    IPresetManager* m_presetManager;
    IMidiAssignmentManager* m_midiManager;
    std::unique_ptr<SmartComponent> m_errorManager;
    std::unique_ptr<SmartComponent> m_midiAssignDialog;
    std::map<std::string, std::shared_ptr<SkinPlaces>> m_places;

private:
    bool BuildUIUnguarded(const std::string& path);
    // One widget of a components node: made by its row (or CreateComponent), added, configured,
    // registered and filled.
    void BuildComponentNode(XmlNode* node, const std::string& title, SmartComponent* parent, int depth, int index);
    // A widget made by a factory, put in its parent with the common steps; returns it.
    SmartComponent* AddWidget(std::unique_ptr<SmartComponent> widget, XmlNode* attributes, SmartComponent* parent);
    void BuildSubFile(XmlNode* node, const std::string& title, SmartComponent* parent, int depth);
    void WriteUIState();
    // The shared "errormanager" and "dialog_midi_assign" nodes.
    void BuildSharedPanel(const XmlNode* node, const std::string& name);

    // Counts nodes against kMaxBuiltNodes.
    void CountBuiltNodes(std::size_t count);

    // The files being read, main file first: a sub-file already on it would include itself.
    std::vector<std::string> m_openFiles;
    // What the build in progress has done, against the bounds above.
    std::size_t m_builtNodes = 0;
    std::size_t m_subFileReads = 0;
    // The name the error panel is registered under.
    std::string m_errorPanelName;
    // The actions by title, owned; the context's actions map points to them.
    std::map<std::string, std::unique_ptr<ISmartComponentListener>> m_ownedActions;
};

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
