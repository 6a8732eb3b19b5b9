#pragma once

// The parameter panel inside a module box: a view built from the kind's skin by the modular
// UI builder, whose knobs bind to the module's parameters. Opening it pushes the module's
// stored values into those parameters. The envelope, filter, stereo-filter and spring-mass
// panels add the module's picture in their skin's placeholder and repaint it when the
// watched parameters change. The picture reads the panel's own copy of the module's
// run-time record, taken when the panel is built: the program's record stays the model's.
// A panel answers the canvas's "Disable" and "SetForegroundColor" signals (parameter id,
// value) on the knobs bound to that id. Message thread only.

#include "editor/instrument/graph/PresetGraph.h"
#include "editor/instrument/pictures/ModuleCurveViews.h"
#include "editor/shell/builder/KeltoUIBuilderHelper.h"

#include "events/TQParameterMessenger.h"
#include "ui/skin/SmartComponent.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::Kelto {

class ModulePanel : public JuceMorvaneLib::DeclarativeUI::SmartComponent,
                    public KeltoUIBuilderHelper::Listener,
                    public TQParameterListener
{
public:
    static constexpr const char* kDisableSignal = "Disable";
    static constexpr const char* kForegroundSignal = "SetForegroundColor";

    // Builds the skin file (a path from the resources root) for the node's module; a skin
    // that is not found or does not build leaves an empty 0 x 0 panel.
    ModulePanel(TQGuiInterface* gui, PresetGraph::Node::Ptr node, PresetGraph& graph, const std::string& skinFile);
    ~ModulePanel() override;

    // KeltoUIBuilderHelper::Listener
    void UIRebuilt() override;
    // TQParameterListener: the plain panel watches nothing.
    void ParameterChanged(ParamId, float) override {}

    // Connects the canvas's signals of the names to this panel's slots of the same names;
    // the names of the first call are kept for later calls.
    virtual void connectSignals(JuceMorvaneLib::DeclarativeUI::Signals* editorSignals, const juce::StringArray& names);
    // Enables (flag 0) or disables the views bound first to the parameter id.
    void disableViews(ParamId paramId, int flag);
    // Recolours the views bound first to the parameter id (ARGB).
    void setViewsForegroundColour(ParamId paramId, int colour);
    // Shows the node's module of the document's current program on this built panel (a box
    // kept across a canvas rebuild): record and stored words are read anew and every view
    // the signals disabled or recoloured is as the skin built it.
    virtual void Reload(PresetGraph::Node::Ptr node);

    int GetSlot() const { return m_slot; }
    int GetProgramNumber() const { return m_programNumber; }
    bool IsBuilt() const { return m_built; }
    KeltoUIBuilderHelper* GetViewBuilder() const { return m_viewBuilder.get(); }
    // The named component the skin built, or null.
    juce::Component* GetBuiltComponent(const std::string& name) const;

protected:
    // The module's run-time record in the program, null without one.
    const std::uint8_t* GetModuleRecord() const { return m_moduleRecord; }
    // Puts the picture into the skin's placeholder of that name; false (picture not kept)
    // without the placeholder.
    bool PlacePicture(const char* placeholder, juce::Component& picture);
    TQGuiInterface* GetGui() const { return m_gui; }

private:
    // A view as the skin built it, before the signals first changed it.
    struct BuiltLook
    {
        juce::Component* view;
        bool enabled;
        juce::Colour colour;
    };

    template <class Visit>
    void ForEachBoundView(ParamId paramId, Visit&& visit);
    void Remember(juce::Component& view);
    void PushStoredWords();

    std::unique_ptr<KeltoUIBuilderHelper> m_viewBuilder;
    PresetGraph::Node::Ptr m_node;
    PresetGraph& m_graph;
    const std::uint8_t* m_moduleRecord = nullptr;
    std::uint8_t m_slot = 0;
    std::uint8_t m_programNumber = 0;
    TQGuiInterface* m_gui;
    JuceMorvaneLib::DeclarativeUI::Signals* m_editorSignals = nullptr;
    juce::StringArray m_signalNames;
    std::vector<BuiltLook> m_changedViews;
    bool m_built = false;
};

// A panel with its module's picture over its own copy of the module's record. Watched:
// parameter ids of the record words in registration order; a change is written into the
// copy as the module kind's own setter converts it, then the picture repaints.
template <class Record, class Picture>
class PicturePanel : public ModulePanel
{
public:
    ~PicturePanel() override;

    void ParameterChanged(ParamId id, float value) override;

    // The picture, null without the skin's placeholder or a module record.
    Picture* GetPicture() const { return m_picture.get(); }
    // The copy the picture reads.
    const Record* GetRecordCopy() const { return m_record ? &*m_record : nullptr; }
    int GetInstance() const { return m_instance; }
    const std::vector<ParamId>& GetWatchedIds() const { return m_watchedIds; }

    // The copy and its picture anew from the program's record.
    void Reload(PresetGraph::Node::Ptr node) override;

protected:
    PicturePanel(TQGuiInterface* gui, PresetGraph::Node::Ptr node, PresetGraph& graph, const std::string& skinFile,
                 const char* placeholder, std::initializer_list<int> watchedWords);
    // Applies a watched word's new normalised value to the copy; false when only a repaint
    // is due.
    virtual bool Apply(Record& record, int word, float value);

private:
    void AttachPicture();

    const char* m_placeholder;
    std::optional<Record> m_record;
    std::unique_ptr<Picture> m_picture;
    int m_instance = -1;
    std::vector<ParamId> m_watchedIds;
    std::vector<int> m_watchedWords;
};

class EnvelopePanel final : public PicturePanel<EnvelopeRecord, EnvelopeCurveView>
{
public:
    EnvelopePanel(TQGuiInterface* gui, PresetGraph::Node::Ptr node, PresetGraph& graph, const std::string& skinFile);
};

class FilterPanel final : public PicturePanel<FilterRecord, FilterCurveView>
{
public:
    FilterPanel(TQGuiInterface* gui, PresetGraph::Node::Ptr node, PresetGraph& graph, const std::string& skinFile);

private:
    bool Apply(FilterRecord& record, int word, float value) override;
};

class StereoFilterPanel final : public PicturePanel<StereoFilterRecord, StereoFilterCurveView>
{
public:
    StereoFilterPanel(TQGuiInterface* gui, PresetGraph::Node::Ptr node, PresetGraph& graph,
                      const std::string& skinFile);

private:
    bool Apply(StereoFilterRecord& record, int word, float value) override;
};

class SpringMassPanel final : public PicturePanel<SpringMassRecord, SpringMassView>
{
public:
    SpringMassPanel(TQGuiInterface* gui, PresetGraph::Node::Ptr node, PresetGraph& graph, const std::string& skinFile);
};

// The panel of the kind's row (null for kinds without one).
std::unique_ptr<ModulePanel> CreateModulePanel(TQGuiInterface* gui, PresetGraph::Node::Ptr node, PresetGraph& graph,
                                               int kind);

} // namespace Morvane::Kelto
