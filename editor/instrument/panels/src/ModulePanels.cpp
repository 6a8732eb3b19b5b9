/*
 * Builds the view shown inside a module box and keeps it in step with the module's parameters.
 * CreateModulePanel picks a class by kind; the base constructor finds the module's record,
 * registers the signal slots and builds the skin, which calls back UIRebuilt to push the stored
 * words and show the root. Picture panels then copy the record, place a picture over the copy and
 * listen to their watched parameters, so a change goes from the GUI into the copy and on to a
 * repaint. Reload reuses the built view for the same slot in another program, and first undoes
 * what signals changed on it.
 */
#include "editor/instrument/panels/ModulePanels.h"

#include "editor/instrument/paths/ModulePathVocabulary.h"
#include "editor/shell/builder/ModularUIBuilder.h"

#include "base/messages/TQGuiInterface.h"
#include "interface/ModuleWordScale.h"
#include "model/ParameterMaps.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "ui/skin/IViewControlled.h"
#include "ui/skin/SignalConnector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

using JuceMorvaneLib::DeclarativeUI::IViewControlled;
using JuceMorvaneLib::DeclarativeUI::kSignalParamIdInt;
using JuceMorvaneLib::DeclarativeUI::SignalConnector;
using JuceMorvaneLib::DeclarativeUI::Signals;
using JuceMorvaneLib::DeclarativeUI::SlotFunction;
using JuceMorvaneLib::DeclarativeUI::SmartComponent;

namespace {

// The watched record words of the pictures: the envelope's times, levels and curvatures,
// the filters' cutoff, resonance and type, in the order the panels register them.
constexpr int kEnvelopeWords[] = {8, 12, 9, 19, 11, 10, 16, 17, 14, 13};
// The type word comes first in both filter lists: 11 here and 9 for the stereo filter.
constexpr int kFilterWords[] = {11, 7, 8};
constexpr int kStereoFilterWords[] = {9, 7, 8};
constexpr int kFilterTypeWord = 11;
constexpr int kStereoFilterTypeWord = 9;
// Valid response types are therefore 0 to 7.
constexpr int kStereoResponseTypes = 8;

// The module kind's own setter, which converts a stored word into the record's units.
using Setter = void (*)(std::int32_t, int, float*, std::int32_t*, std::int32_t*, std::uint32_t*, void*, KernelGlobals*);

// Record types without a specialisation keep this null, which makes ApplyThroughSetter compile to
// nothing for them; the spring-mass record is one.
template <class Record>
constexpr Setter kSetter = nullptr;
template <>
constexpr Setter kSetter<EnvelopeRecord> = &EnvelopeModule::SetParameter;
template <>
constexpr Setter kSetter<FilterRecord> = &FilterModule::SetParameter;
template <>
constexpr Setter kSetter<StereoFilterRecord> = &StereoFilterModule::SetParameter;

// Takes a value the way a program would hold it: the normalised float is first quantised to the
// module's stored 16-bit word, then the kind's setter converts that word into the record. The copy
// thus sees the same steps as a stored word rather than the raw float. A value that is not finite
// counts as 0.
template <class Record>
void ApplyThroughSetter(Record& record, int kind, int word, float value)
{
    if constexpr (kSetter<Record> != nullptr)
    {
        const std::int16_t stored = QuantizeModuleParameter(kind, word, std::isfinite(value) ? value : 0.0f);
        // Scratch outputs the setter's signature asks for; only what it writes into the record is
        // kept.
        float display = 0.0f;
        std::int32_t unit = 0;
        std::int32_t changedIndices[8] = {};
        std::uint32_t changedWords[8] = {};
        kSetter<Record>(stored, word, &display, &unit, changedIndices, changedWords, &record, nullptr);
    }
}

} // namespace

// --- ModulePanel -------------------------------------------------------------------------------

ModulePanel::ModulePanel(TQGuiInterface* gui, PresetGraph::Node::Ptr node, PresetGraph& graph,
                         const std::string& skinFile)
    : SmartComponent("Modular_panel"), m_node(std::move(node)), m_graph(graph), m_gui(gui)
{
    // Clicks on the panel's bare area pass through to what lies behind it, while its children
    // still receive theirs.
    setInterceptsMouseClicks(false, true);
    // Kept as an int for the checks below: once narrowed to eight bits, -1 would read as 255 and
    // no longer test as missing.
    const int slot = m_node != nullptr ? m_node->descriptor.slot : -1;
    if (m_node != nullptr)
        setName(m_node->descriptor.name);
    m_slot = static_cast<std::uint8_t>(slot);
    m_programNumber = static_cast<std::uint8_t>(graph.getProgramNumber());
    // Without a chunk manager or a slot the record stays null, and the picture panels then draw
    // nothing.
    if (ZRKPresetChunkManager* chunks = graph.getChunkManager(); chunks != nullptr && slot >= 0)
        m_moduleRecord = chunks->GetModulePointer(m_programNumber, slot);

    // Registered under the signals' own names, because connectSignals joins each signal to the
    // slot of equal name.
    RegisterSlot<void(ParamId, int)>(kDisableSignal, kSignalParamIdInt,
                                     SlotFunction<void(ParamId, int)>([this](ParamId id, int flag) { disableViews(id, flag); }));
    RegisterSlot<void(ParamId, int)>(kForegroundSignal, kSignalParamIdInt,
                                     SlotFunction<void(ParamId, int)>([this](ParamId id, int colour) {
                                         setViewsForegroundColour(id, colour);
                                     }));

    // Leaves m_viewBuilder null, which the lookups and connectSignals test for before doing
    // anything.
    if (gui == nullptr || slot < 0)
    {
        setSize(0, 0);
        return;
    }
    // Assigned before BuildUI is called, because UIRebuilt reads the root through this member. The
    // factory captures the slot by value, so it stays valid however long the helper keeps it.
    m_viewBuilder = std::make_unique<KeltoUIBuilderHelper>(
        *gui, skinFile, this, [slot](TQGuiInterface& builderGui, SmartComponent& root) {
            return std::make_unique<ModularUIBuilder>(builderGui, &root, slot);
        });
    if (!m_viewBuilder->BuildUI())
        setSize(0, 0);
}

ModulePanel::~ModulePanel()
{
    // The slots' registry cuts the canvas's connections to this panel as it goes.
    if (m_viewBuilder != nullptr && m_viewBuilder->GetRoot() != nullptr)
        removeChildComponent(m_viewBuilder->GetRoot());
}

void ModulePanel::UIRebuilt()
{
    SmartComponent* root = m_viewBuilder->GetRoot();
    root->setInterceptsMouseClicks(false, true);
    // Done before the root is shown, so the views appear with the module's values.
    PushStoredWords();
    addAndMakeVisible(*root);
    setSize(root->getWidth(), root->getHeight());
    // Set last: PlacePicture refuses and Reload skips its push until the view is complete.
    m_built = true;
}

// Walks the module's words and writes each one that has both a parameter and a stored value,
// normalised for its kind. Without a chunk manager or GUI the loop does not run at all.
void ModulePanel::PushStoredWords()
{
    const int kind = GetPathSlotKind(m_slot);
    ZRKPresetChunkManager* chunks = m_graph.getChunkManager();
    for (int word = 0; chunks != nullptr && m_gui != nullptr && word < GetModuleWordCount(m_slot); ++word)
    {
        const ParamId id{GetModuleParameterIndex(m_slot, word)};
        const int stored = chunks->GetModuleWord(m_programNumber, m_slot, word);
        // An id of -1 means the word has no parameter. A stored -1 is skipped too, so that
        // parameter keeps the value it had.
        if (id == -1 || stored == -1)
            continue;
        m_gui->SetParameterValue(id, NormaliseModuleParameter(kind, word, static_cast<std::int16_t>(stored)),
                                 TQGuiInterface::kEchoToViews);
    }
}

// The slot is kept from construction, so the node must be for the same slot; only the node,
// program number and record pointer change. The skin is not built again, which is why the views'
// looks have to be put back by hand.
void ModulePanel::Reload(PresetGraph::Node::Ptr node)
{
    m_node = std::move(node);
    if (m_node != nullptr)
        setName(m_node->descriptor.name);
    m_programNumber = static_cast<std::uint8_t>(m_graph.getProgramNumber());
    ZRKPresetChunkManager* chunks = m_graph.getChunkManager();
    m_moduleRecord = chunks != nullptr ? chunks->GetModulePointer(m_programNumber, m_slot) : nullptr;
    // Runs before the list is cleared and before the new words are pushed, so nothing of the
    // former program's look remains.
    for (const BuiltLook& look : m_changedViews)
    {
        look.view->setEnabled(look.enabled);
        if (auto* smart = dynamic_cast<SmartComponent*>(look.view))
            smart->SetForegroundColour(look.colour);
        look.view->repaint();
    }
    m_changedViews.clear();
    if (m_built)
        PushStoredWords();
}

// Must be called before a view is changed. The first entry wins: if a view is disabled and then
// recoloured, the second call returns early and the saved state is still the enabled one the skin
// built.
void ModulePanel::Remember(juce::Component& view)
{
    for (const BuiltLook& look : m_changedViews)
        if (look.view == &view)
            return;
    const auto* smart = dynamic_cast<const SmartComponent*>(&view);
    // Views that are no SmartComponent get a default colour, which Reload never applies because it
    // makes the same cast.
    m_changedViews.push_back({&view, view.isEnabled(), smart != nullptr ? smart->GetForegroundColour() : juce::Colour()});
}

// May be called repeatedly. The first call with a builder and signals fixes both the signal source
// and the names; later calls connect those again and ignore what they are given, apart from
// returning early on null signals.
void ModulePanel::connectSignals(Signals* editorSignals, const juce::StringArray& names)
{
    if (m_viewBuilder == nullptr || editorSignals == nullptr)
        return;
    if (m_editorSignals == nullptr)
    {
        m_editorSignals = editorSignals;
        m_signalNames = names;
    }
    SignalConnector connector(m_editorSignals, this);
    for (const juce::String& name : m_signalNames)
        connector.Connect(name.toStdString(), name.toStdString());
}

// Visits only components the skin named, and compares only their first parameter id. A view bound
// to the id at a later index is left alone.
template <class Visit>
void ModulePanel::ForEachBoundView(ParamId paramId, Visit&& visit)
{
    if (m_viewBuilder == nullptr || m_viewBuilder->GetBuilder() == nullptr)
        return;
    for (const auto& [name, component] : m_viewBuilder->GetBuilder()->GetNamedComponents())
    {
        // The binding interface is separate from juce::Component, so the cast picks out the views
        // that have it and skips plain ones.
        auto* view = dynamic_cast<IViewControlled*>(component);
        if (view != nullptr && view->GetParamIdAtIndex(0) == paramId)
            visit(*component);
    }
}

void ModulePanel::disableViews(ParamId paramId, int flag)
{
    ForEachBoundView(paramId, [this, flag](juce::Component& view) {
        // Saves the look before changing it, otherwise Reload would restore the disabled state.
        Remember(view);
        view.setEnabled(flag == 0);
    });
}

void ModulePanel::setViewsForegroundColour(ParamId paramId, int colour)
{
    ForEachBoundView(paramId, [this, colour](juce::Component& view) {
        Remember(view);
        // The signal carries ARGB in a signed int, so opaque red 0xFFFF0000 arrives as -65536; the
        // cast to unsigned restores the bits.
        if (auto* smart = dynamic_cast<SmartComponent*>(&view))
            smart->SetForegroundColour(juce::Colour(static_cast<juce::uint32>(colour)));
        view.repaint();
    });
}

juce::Component* ModulePanel::GetBuiltComponent(const std::string& name) const
{
    if (m_viewBuilder == nullptr || m_viewBuilder->GetBuilder() == nullptr)
        return nullptr;
    return m_viewBuilder->GetBuilder()->GetComponent(name);
}

// The picture fills the placeholder at the size it has now and is not resized later by this class.
// Adding a child does not transfer ownership in JUCE, so the caller must keep the picture alive
// and detach it.
bool ModulePanel::PlacePicture(const char* placeholder, juce::Component& picture)
{
    juce::Component* holder = m_built ? GetBuiltComponent(placeholder) : nullptr;
    if (holder == nullptr)
        return false;
    picture.setBounds(0, 0, holder->getWidth(), holder->getHeight());
    holder->addAndMakeVisible(picture);
    return true;
}

// --- Panels with a picture -----------------------------------------------------------------

template <class Record, class Picture>
PicturePanel<Record, Picture>::PicturePanel(TQGuiInterface* gui, PresetGraph::Node::Ptr node, PresetGraph& graph,
                                            const std::string& skinFile, const char* placeholder,
                                            std::initializer_list<int> watchedWords)
    : ModulePanel(gui, std::move(node), graph, skinFile), m_placeholder(placeholder), m_watchedWords(watchedWords)
{
    // The base constructor has finished by now, so the record pointer and the built placeholder
    // can be used.
    AttachPicture();
    m_instance = GetPathSlotInstance(GetSlot());
    for (int word : m_watchedWords)
    {
        const ParamId id { GetModuleParameterIndex(GetSlot(), word) };
        // Ids of -1 are stored as well, to keep this list aligned with m_watchedWords;
        // ParameterChanged finds the word by the id's position.
        m_watchedIds.push_back(id);
        if (gui != nullptr && id != -1)
            gui->AddParameterListener(id, this);
    }
}

template <class Record, class Picture>
void PicturePanel<Record, Picture>::AttachPicture()
{
    // Without the module's record there is nothing to draw: no picture, changes ignored.
    if (const std::uint8_t* record = GetModuleRecord())
    {
        // The copy is made first because the picture holds a pointer into it. m_record is also
        // declared before m_picture, so on destruction the picture goes first.
        m_record.emplace();
        std::memcpy(&*m_record, record, sizeof(Record));
        m_picture = std::make_unique<Picture>(&*m_record);
        // Without a placeholder the copy stays but the picture goes, and ParameterChanged then
        // returns early.
        if (!PlacePicture(m_placeholder, *m_picture))
            m_picture.reset();
    }
}

// The base runs first so that GetModuleRecord points into the new program. Listeners stay
// registered, since the slot and so the parameter ids are unchanged.
template <class Record, class Picture>
void PicturePanel<Record, Picture>::Reload(PresetGraph::Node::Ptr node)
{
    ModulePanel::Reload(std::move(node));
    if (m_picture != nullptr && m_picture->getParentComponent() != nullptr)
        m_picture->getParentComponent()->removeChildComponent(m_picture.get());
    // The picture is released before the copy it points to.
    m_picture.reset();
    m_record.reset();
    AttachPicture();
}

template <class Record, class Picture>
PicturePanel<Record, Picture>::~PicturePanel()
{
    // Mirrors the constructor: each id that was registered is removed, so the GUI keeps no pointer
    // to a destroyed panel.
    if (TQGuiInterface* gui = GetGui())
        for (const ParamId id : m_watchedIds)
            if (id != -1)
                gui->RemoveParameterListener(id, this);
    if (m_picture != nullptr && m_picture->getParentComponent() != nullptr)
        m_picture->getParentComponent()->removeChildComponent(m_picture.get());
}

// The passed value is ignored and the current one read from the GUI. The result of Apply is not
// used either: a watched change repaints in both cases.
template <class Record, class Picture>
void PicturePanel<Record, Picture>::ParameterChanged(ParamId id, float)
{
    if (m_picture == nullptr || GetGui() == nullptr)
        return;
    const auto found = std::find(m_watchedIds.begin(), m_watchedIds.end(), id);
    if (found == m_watchedIds.end())
        return;
    // Translates position to word: for the filter, the id at index 1 gives word 7. The copy may be
    // dereferenced below because a picture exists only together with its record.
    const int word = m_watchedWords[static_cast<std::size_t>(found - m_watchedIds.begin())];
    Apply(*m_record, word, GetGui()->GetParameterValue(id));
    m_picture->repaint();
}

template <class Record, class Picture>
bool PicturePanel<Record, Picture>::Apply(Record& record, int word, float value)
{
    ApplyThroughSetter(record, GetPathSlotKind(GetSlot()), word, value);
    return true;
}

// The template bodies live in this source file, so a new record and picture pair needs its own
// line here for other sources to link against.
template class PicturePanel<EnvelopeRecord, EnvelopeCurveView>;
template class PicturePanel<FilterRecord, FilterCurveView>;
template class PicturePanel<StereoFilterRecord, StereoFilterCurveView>;
template class PicturePanel<SpringMassRecord, SpringMassView>;

// The watched words are spelled out because the base takes an initialiser list; extending
// kEnvelopeWords has no effect until the new element is added here. The placeholder has the same
// name as in the filter skins.
EnvelopePanel::EnvelopePanel(TQGuiInterface* gui, PresetGraph::Node::Ptr node, PresetGraph& graph,
                             const std::string& skinFile)
    : PicturePanel(gui, std::move(node), graph, skinFile, "filter_curve_panel",
                   {kEnvelopeWords[0], kEnvelopeWords[1], kEnvelopeWords[2], kEnvelopeWords[3], kEnvelopeWords[4],
                    kEnvelopeWords[5], kEnvelopeWords[6], kEnvelopeWords[7], kEnvelopeWords[8], kEnvelopeWords[9]})
{
}

FilterPanel::FilterPanel(TQGuiInterface* gui, PresetGraph::Node::Ptr node, PresetGraph& graph,
                         const std::string& skinFile)
    : PicturePanel(gui, std::move(node), graph, skinFile, "filter_curve_panel",
                   {kFilterWords[0], kFilterWords[1], kFilterWords[2]})
{
}

bool FilterPanel::Apply(FilterRecord& record, int word, float value)
{
    // A change of type only repaints.
    if (word == kFilterTypeWord)
        return false;
    return PicturePanel::Apply(record, word, value);
}

StereoFilterPanel::StereoFilterPanel(TQGuiInterface* gui, PresetGraph::Node::Ptr node, PresetGraph& graph,
                                     const std::string& skinFile)
    : PicturePanel(gui, std::move(node), graph, skinFile, "filter_curve_panel",
                   {kStereoFilterWords[0], kStereoFilterWords[1], kStereoFilterWords[2]})
{
}

// Sets the type directly instead of going through the setter; the other words take the common
// path.
bool StereoFilterPanel::Apply(StereoFilterRecord& record, int word, float value)
{
    if (word != kStereoFilterTypeWord)
        return PicturePanel::Apply(record, word, value);
    // The type knob picks one of the eight responses the picture draws.
    const float scaled = std::isfinite(value) ? value * (kStereoResponseTypes - 1) : 0.0f;
    // The fraction is cut off: 0.5 * 7 = 3.5 picks type 3, and only 1.0 reaches 7. The inner clamp
    // comes before the cast because converting a float too large for int is undefined; the outer
    // one brings the result into 0 to 7.
    record.filter.type = std::clamp(static_cast<int>(std::clamp(scaled, -1.0f, 8.0f)), 0, kStereoResponseTypes - 1);
    return true;
}

// With an empty watch list no listener is registered, so the copy changes only through Reload.
SpringMassPanel::SpringMassPanel(TQGuiInterface* gui, PresetGraph::Node::Ptr node, PresetGraph& graph,
                                 const std::string& skinFile)
    : PicturePanel(gui, std::move(node), graph, skinFile, "spring_mass_panel", {})
{
}

// --- By kind -----------------------------------------------------------------------------------

std::unique_ptr<ModulePanel> CreateModulePanel(TQGuiInterface* gui, PresetGraph::Node::Ptr node, PresetGraph& graph,
                                               int kind)
{
    // The kind alone selects skin and class, while the slot comes from the node, so both must
    // describe the same module.
    const char* skin = getModulePanelSkin(kind);
    if (skin == nullptr)
        return nullptr;
    switch (getModulePanelClass(kind))
    {
    case ModulePanelClass::Module:
        return std::make_unique<ModulePanel>(gui, std::move(node), graph, skin);
    case ModulePanelClass::Envelope:
        return std::make_unique<EnvelopePanel>(gui, std::move(node), graph, skin);
    case ModulePanelClass::Filter:
        return std::make_unique<FilterPanel>(gui, std::move(node), graph, skin);
    case ModulePanelClass::StereoFilter:
        return std::make_unique<StereoFilterPanel>(gui, std::move(node), graph, skin);
    case ModulePanelClass::SpringMass:
        return std::make_unique<SpringMassPanel>(gui, std::move(node), graph, skin);
    // There is no default label; a class value not listed here also ends at the null return below.
    case ModulePanelClass::None:
        break;
    }
    return nullptr;
}

} // namespace Morvane::Kelto
