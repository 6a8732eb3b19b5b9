/*
 * Keeps one instrument's program, the PresetGraph document and the drawn boxes and cables in step.
 * A switch points the document at the program's connections, fills it with nodes and lets
 * UpdateComponents compare views with document: stale views go, absent ones are made. Edits by
 * mouse or list change the program through the event manager, the document where modules are
 * concerned, and then the views. Parameter changes come in beside this path and alter marks and
 * shown amounts. The enclosing component owns document, list, viewport and canvas, and hides the
 * canvas for instruments that cannot be edited.
 */
#include "editor/instrument/canvas/GraphEditorPanel.h"

#include "interface/ModuleKind.h"

#include "editor/instrument/assign/KnobAssignmentTable.h"
#include "editor/instrument/cables/CableViews.h"
#include "editor/shell/look/ZRKFonts.h"
#include "editor/shell/core/EditorIndices.h"
#include "editor/shell/look/Alerts.h"
#include "editor/shell/widgets/ZRKAssignedParameterKnob.h"
#include "editor/shell/services/EditorServices.h"

#include "base/core/Log.h"
#include "base/messages/TQGuiInterface.h"
#include "engine/modules/ModuleSlotTable.h"
#include "events/ZRKUIEventManager.h"
#include "events/ui/ProgramTransfer.h"
#include "events/display/ValueDisplayState.h"
#include "interface/ParameterIds.h"
#include "model/ModuleRecordHeader.h"
#include "model/ParameterMaps.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/preset/ZRKPresetManager.h"
#include "ui/skin/LookAndFeel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace Morvane::Kelto {

using JuceMorvaneLib::ALookAndFeel;
using JuceMorvaneLib::DeclarativeUI::kSignalParamIdInt;

namespace {

// Compared with an instrument's stored PadType value. On a match the canvas is hidden and the
// not-editable text is painted in its place.
constexpr int kPhysicalModelType = 2;
constexpr const char* kCanvasLog = "gui";
constexpr const char* kPlayerWarning =
    "This will erase all the path and create an empty one. Are you sure you want to confirm.";

// Players are special in three places: adding or deleting one asks the user first, the same two
// edits also change the pad type, and knob moves of their parameters are not echoed to the views.
bool IsPlayerKind(int kind)
{
    return kind == ToInt(ModuleKind::SamplePlayer) || kind == ToInt(ModuleKind::RexPlayer);
}

// A stored assignment target: an integer id of -1 .. ParamId::kCount - 1; anything else (fractions,
// NaN, values a host wrote) is no target.
int TargetFromValue(float value)
{
    // The range test must precede the cast, since converting a float that int cannot hold is
    // undefined. 12.5 fails the floor comparison and is no target, while -1 passes, comes back as
    // -1 and is then skipped by ShowAssignment.
    if (!std::isfinite(value) || value != std::floor(value) || value < -1.0f ||
        value > static_cast<float>(ParamId::AlertsEnabled.value))
        return KnobAssign::kNoTarget;
    return static_cast<int>(value);
}

// A knob's id depends on the instrument, unlike the ids of the assignment targets. That is why
// knob listeners have to move on a switch and target listeners stay.
ParamId KnobIdOf(int knob, int instrument)
{
    return ZRKAssignedParameterKnob::ParameterId(knob, instrument);
}

} // namespace

// --- GraphEditorPanel --------------------------------------------------------------------------

GraphEditorPanel::GraphEditorPanel(TQGuiInterface* gui, ModulesListComponent& modulesList,
                                   ZRKPresetChunkManager* chunkManager, ZRKPresetManager* presetManager,
                                   ZRKPresetFilterManager* filterManager, PresetGraph& document)
    : SmartComponent("GraphEditorPanel"),
      m_gui(gui),
      m_modulesList(modulesList),
      m_chunkManager(chunkManager),
      m_presetManager(presetManager),
      m_filterManager(filterManager),
      m_document(document),
      m_eventManager(document.getUIEventManager())
{
    // Box panels are connected by these names in UpdateComponents, so the strings there and here
    // must agree.
    m_signals.RegisterSignal("Disable", kSignalParamIdInt, &m_disableSignal);
    m_signals.RegisterSignal("SetForegroundColor", kSignalParamIdInt, &m_colourSignal);
    if (m_gui != nullptr)
    {
        // Registered for instrument 0 to match the initial m_instrument; the next switch removes
        // exactly these ids.
        for (int k = 0; k < KnobAssign::kKnobs; ++k)
            m_gui->AddParameterListener(KnobIdOf(k, 0), this);
        for (int e = 0; e < KnobAssign::kEntries; ++e)
            m_gui->AddParameterListener(ParamId::AssignKnob1Destination1Target + e, this);
    }
    m_program = m_chunkManager != nullptr ? m_chunkManager->GetProgramAt(0) : nullptr;
    m_document.addChangeListener(this);
    // Program numbers count from 1 while the chunk manager's index counts from 0: index 0 is
    // program 1.
    m_document.setProgramNumber(1);
    // The document is handed the address of the program's own connection manager, so a change of
    // m_program has to be followed by this call.
    m_document.setConnections(m_program != nullptr ? &m_program->GetConnectionManager() : nullptr);
    setSize(kWidth, kHeight);
    // The process-wide look; the UI singletons' release deletes it, never this canvas.
    setLookAndFeel(ALookAndFeel::GetInstance());
}

GraphEditorPanel::~GraphEditorPanel()
{
    if (m_gui != nullptr)
    {
        // The knob ids are those of the instrument shown last, as MoveKnobRegistrations keeps the
        // registrations in line with m_instrument.
        for (int k = 0; k < KnobAssign::kKnobs; ++k)
            m_gui->RemoveParameterListener(KnobIdOf(k, m_instrument), this);
        for (int e = 0; e < KnobAssign::kEntries; ++e)
            m_gui->RemoveParameterListener(ParamId::AssignKnob1Destination1Target + e, this);
    }
    m_document.removeChangeListener(this);
    m_draggedCable.reset();
    RemoveAllConnectors();
    // Still calls the modules list and the document, so both must outlive the canvas.
    // GraphDocumentComponent ensures it by declaring them before m_canvas.
    RemoveAllModuleViews();
    setLookAndFeel(nullptr);
}

// Gives the mark colour of a knob at an alpha of 204, which is 80 % of 255. A knob outside the
// table gets fully transparent black instead of reading past the array.
juce::Colour GraphEditorPanel::GetKnobColour(int knob)
{
    static constexpr juce::uint8 kColours[KnobAssign::kKnobs][3] = {
        {154, 106, 72}, {51, 165, 133}, {51, 94, 140}, {59, 127, 179}, {51, 137, 173}, {183, 114, 70}};
    if (knob < 0 || knob >= KnobAssign::kKnobs)
        return juce::Colour(0x00000000u);
    const auto* c = kColours[knob];
    return juce::Colour(c[0], c[1], c[2], static_cast<juce::uint8>(204));
}

// Removal comes before adding because `from` and `to` can be equal: LoadDocument selects the
// current instrument again. In the opposite order that case would end with no knob registered.
void GraphEditorPanel::MoveKnobRegistrations(int from, int to)
{
    if (m_gui == nullptr)
        return;
    for (int k = 0; k < KnobAssign::kKnobs; ++k)
        m_gui->RemoveParameterListener(KnobIdOf(k, from), this);
    for (int k = 0; k < KnobAssign::kKnobs; ++k)
        m_gui->AddParameterListener(KnobIdOf(k, to), this);
}

// Switches in a fixed order: listeners, index, program, the document's connections, views and
// finally marks. An index outside the pad range returns before anything is touched, so the old
// instrument stays complete.
void GraphEditorPanel::SetInstrument(int instrument)
{
    if (!EditorIndex(EditorIndexKind::kPad, instrument))
        return;
    MoveKnobRegistrations(m_instrument, instrument);
    m_instrument = instrument;
    // A cable being drawn names slots of the old program and cannot be carried over to the new
    // one.
    m_draggedCable.reset();
    m_document.setProgramNumber(instrument + 1);
    m_program = m_chunkManager != nullptr ? m_chunkManager->GetProgramAt(instrument) : nullptr;
    m_document.setConnections(m_program != nullptr ? &m_program->GetConnectionManager() : nullptr);
    // The marks below act on panels and cables, so these have to exist first.
    RebuildFromProgram();

    m_assignedTargets.clear();
    for (int e = 0; e < KnobAssign::kEntries; ++e)
    {
        const int target = m_gui != nullptr
                               ? TargetFromValue(m_gui->GetParameterValue(ParamId::AssignKnob1Destination1Target + e))
                               : KnobAssign::kNoTarget;
        // Entries lie knob by knob, so the division finds the knob: with four destinations a knob,
        // entry 9 takes the colour of knob 2.
        ShowAssignment(false, target, GetKnobColour(e / KnobAssign::kDestinations));
        // Remembered because a later change brings the new target alone; ParameterChanged needs
        // the old one to clear its mark.
        m_assignedTargets[e] = target;
    }
}

// Takes the old views down, fills the document with nodes first from stored positions and then
// from connection ends, and makes the views in one pass at the end. Boxes wait in m_spareBoxes
// meanwhile and are matched by slot. The program's modules and connections are not changed, its
// stored positions are.
void GraphEditorPanel::RebuildFromProgram()
{
    m_draggedCable.reset();
    RemoveAllConnectors();
    SetAsideModuleViews();
    // The nodes of the removed boxes are gone by now, so their cables are not drawn in this pass.
    // Without a program it is the last pass and leaves the list refreshed.
    UpdateComponents();
    if (m_program == nullptr)
    {
        m_spareBoxes.clear();
        return;
    }

    for (int slot = 0; slot < kPathSlotCount; ++slot)
    {
        int x = -1;
        int y = -1;
        m_program->GetModulePosition(slot, x, y);
        // The list is not rebuilt slot by slot; the UpdateComponents call further down does it
        // once for all of them.
        if (x >= 0 && y >= 0)
            AddModuleNode(slot, x, y, false);
    }
    const int count = m_document.getConnectionCount();
    for (int i = 0; i < count; ++i)
    {
        const ConnectionRecord* record = m_document.getConnectionAt(i);
        if (record == nullptr)
            continue;
        // Catches modules that a connection uses but that have no stored position. The lookup
        // keeps the place given by the first loop and stops a module with several cables from
        // being added twice.
        for (int slot : {static_cast<int>(ConnectionWordBits::SourceSlot(record->word)),
                         static_cast<int>(ConnectionWordBits::DestinationSlot(record->word))})
            if (m_document.findModule(slot) == nullptr)
                AddModuleNode(slot, kDefaultPosition, kDefaultPosition, false);
    }
    // Runs after all nodes are in, as a connection is skipped while either of its ends has no
    // node.
    UpdateComponents();
    // What is left belongs to slots that got no box in the new set. Kept longer, such a box would
    // outlive the program it was made for.
    m_spareBoxes.clear();

    // Positions are cleared and written back from the boxes, so modules placed at the default
    // position now have a stored one and slots without a box have none.
    m_program->ClearModulePositions();
    for (int n = m_document.getModuleCount() - 1; n >= 0; --n)
    {
        const PresetGraph::Node::Ptr node = m_document.getModuleAt(n);
        if (node == nullptr)
            continue;
        // Clamped at 0 because a negative coordinate reads as "no position" in the next rebuild: a
        // box at x = -5 is stored at 0 and is found again.
        if (const ModuleComponent* box = FindModuleView(node->id))
            m_program->SetModulePosition(node->id, std::max(box->getX(), 0), std::max(box->getY(), 0));
    }
}

void GraphEditorPanel::AddModuleNode(int slot, int x, int y, bool rebuildList)
{
    // Only the path's slots have boxes; a connection naming another slot draws nothing.
    if (m_program == nullptr || !IsPathSlot(slot))
        return;
    int words = 0;
    const std::int16_t* record = m_program->GetRecord(slot, &words);
    // The length test guards the placement word: a record of exactly kPlacementWord words ends
    // just before it, hence "<=". A negative slot id also means that nothing is placed.
    if (record == nullptr || words <= kPlacementWord || ModuleRecordHeader::GetSlotId(record) < 0)
        return;
    const int kind = GetPathSlotKind(slot);
    ModuleDescriptor descriptor;
    descriptor.name = ZRKPresetChunkManager::GetModuleInstanceName(slot);
    descriptor.slot = static_cast<std::int16_t>(slot);
    descriptor.inputCount = getModuleInputCount(kind);
    descriptor.outputCount = getModuleOutputCount(kind);
    // The document keeps positions as fractions of the fixed canvas, independent of zoom: x = 250
    // of 2500 becomes 0.1 and y = 300 of 1200 becomes 0.25.
    m_document.addModule(descriptor, static_cast<double>(x) / kWidth, static_cast<double>(y) / kHeight);
    m_modulesList.setSlotUsed(slot, true, rebuildList);
}

// Removes views alone; the connections stay in the program. A cable being dragged is not in
// m_cables and is left as it is.
void GraphEditorPanel::RemoveAllConnectors()
{
    for (auto& cable : m_cables)
        removeChildComponent(cable.get());
    m_cables.clear();
}

// Each box also gives back its list slot and its document node, but the program keeps the module.
// The list is not rebuilt here, which is left to the caller.
void GraphEditorPanel::RemoveAllModuleViews()
{
    for (auto& box : m_boxes)
    {
        m_modulesList.setSlotUsed(box->GetSlot(), false, false);
        m_document.removeModule(box->GetSlot());
        removeChildComponent(box.get());
    }
    m_boxes.clear();
}

void GraphEditorPanel::SetAsideModuleViews()
{
    // As RemoveAllModuleViews, the boxes kept aside instead of deleted.
    for (auto& box : m_boxes)
    {
        m_modulesList.setSlotUsed(box->GetSlot(), false, false);
        m_document.removeModule(box->GetSlot());
        removeChildComponent(box.get());
        // The move leaves a null pointer in m_boxes until the clear below, so no box may be looked
        // up in between: FindModuleView dereferences the entries untested.
        m_spareBoxes.push_back(std::move(box));
    }
    m_boxes.clear();
}

ModuleComponent* GraphEditorPanel::GetModuleViewAt(int index) const
{
    return index >= 0 && index < GetModuleViewCount() ? m_boxes[static_cast<std::size_t>(index)].get() : nullptr;
}

ConnectorComponent* GraphEditorPanel::GetConnectorAt(int index) const
{
    return index >= 0 && index < GetConnectorCount() ? m_cables[static_cast<std::size_t>(index)].get() : nullptr;
}

// Searches the cables in place on the canvas. One that has been grabbed has left m_cables and is
// not found; null means no match.
ConnectorComponent* GraphEditorPanel::FindConnector(std::uint32_t key) const
{
    for (const auto& cable : m_cables)
        if (cable->getConnectionKey() == key)
            return cable.get();
    return nullptr;
}

ModuleComponent* GraphEditorPanel::FindModuleView(int slot)
{
    for (auto& box : m_boxes)
        if (box->GetSlot() == slot)
            return box.get();
    return nullptr;
}

juce::Viewport* GraphEditorPanel::FindViewport() const
{
    return findParentComponentOfClass<juce::Viewport>();
}

// Brings the views in line with the document and can be called after any edit. Views that still
// match are updated and kept, so repeated calls make no duplicates. Removal comes before creation,
// in the order boxes, cables, new boxes, new cables.
void GraphEditorPanel::UpdateComponents()
{
    m_modulesList.rebuild();

    juce::Viewport* viewport = FindViewport();
    for (auto it = m_boxes.rbegin(); it != m_boxes.rend();)
    {
        ModuleComponent& box = **it;
        // A box whose update() returns false is taken off the canvas and deleted.
        if (!box.update())
        {
            removeChildComponent(&box);
            // Converts between reverse and forward iterators. With boxes A, B, C and `it` on B,
            // the base of the next position is B itself; erase returns C, and a reverse iterator
            // made from C refers to A, the next one to visit.
            it = decltype(it)(m_boxes.erase(std::next(it).base()));
            continue;
        }
        if (box.isMouseButtonDown())
        {
            // A box dragged to the edge stays inside and the view follows it.
            if (box.getRight() > getWidth() - 10)
                box.setTopLeftPosition(getWidth() - box.getWidth() - 10, box.getY());
            if (box.getBottom() > getHeight() - 10)
                box.setTopLeftPosition(box.getX(), getHeight() - box.getHeight() - 10);
            if (viewport != nullptr)
            {
                // Box coordinates are unscaled but the view position is in scaled pixels, hence
                // the factor. At zoom 2 a box at x = 500 has its corner at 1000; a 700 wide view
                // starting at 0 then moves to 300.
                const juce::Point<int> corner(static_cast<int>(box.getX() * m_zoom), static_cast<int>(box.getY() * m_zoom));
                juce::Point<int> start = viewport->getViewPosition();
                const int w = viewport->getViewWidth();
                const int h = viewport->getViewHeight();
                if (corner.x < start.x)
                    start.x = corner.x;
                else if (corner.x > start.x + w)
                    start.x = corner.x - w;
                if (corner.y < start.y)
                    start.y = corner.y;
                else if (corner.y > start.y + h)
                    start.y = corner.y - h;
                viewport->setViewPosition(start);
            }
        }
        ++it;
    }

    for (auto it = m_cables.begin(); it != m_cables.end();)
    {
        ConnectorComponent& cable = **it;
        // Matched by both slots and both pins, so a connection that was removed and made again
        // with the same ends keeps its cable.
        if (m_document.findConnection(cable.getSourceSlot(), cable.getSourceOutput(), cable.getDestinationSlot(),
                                      cable.getDestinationInput()) != nullptr)
        {
            // A surviving cable is refreshed too, since the box at either end may have moved.
            cable.updateEnds();
            ++it;
            continue;
        }
        removeChildComponent(&cable);
        it = m_cables.erase(it);
    }

    for (int n = m_document.getModuleCount() - 1; n >= 0; --n)
    {
        const PresetGraph::Node::Ptr node = m_document.getModuleAt(n);
        if (node == nullptr || FindModuleView(node->id) != nullptr)
            continue;
        // During a rebuild the old box of the same slot is preferred to a new one. Outside a
        // rebuild the spares are empty and the search finds nothing.
        const auto spare = std::find_if(m_spareBoxes.begin(), m_spareBoxes.end(),
                                        [&](const auto& box) { return box->GetSlot() == node->id; });
        if (spare != m_spareBoxes.end())
        {
            // Ownership is taken before the erase, which would otherwise delete the box with its
            // entry.
            std::unique_ptr<ModuleComponent> box = std::move(*spare);
            m_spareBoxes.erase(spare);
            box->Reuse(node->descriptor);
            addAndMakeVisible(*box);
            box->update();
            m_boxes.push_back(std::move(box));
            continue;
        }
        auto box = std::make_unique<ModuleComponent>(m_gui, m_document, node->descriptor, node->id);
        addAndMakeVisible(*box);
        box->update();
        // Done for new boxes alone; one from the spares was connected when it was built.
        box->connectPanelSignals(&m_signals, {"Disable", "SetForegroundColor"});
        m_boxes.push_back(std::move(box));
    }

    const int count = m_document.getConnectionCount();
    for (int i = 0; i < count; ++i)
    {
        const ConnectionRecord* record = m_document.getConnectionAt(i);
        if (record == nullptr)
            continue;
        using namespace ConnectionWordBits;
        const int srcSlot = static_cast<int>(SourceSlot(record->word));
        const int srcOut = static_cast<int>(SourceOutput(record->word));
        const int dstSlot = static_cast<int>(DestinationSlot(record->word));
        const int dstIn = static_cast<int>(DestinationInput(record->word));
        // Compares the four ends with the cables on the canvas, including those added earlier in
        // this loop, so two records with equal ends yield one cable.
        const bool shown = std::any_of(m_cables.begin(), m_cables.end(), [&](const auto& cable) {
            return cable->getSourceSlot() == srcSlot && cable->getDestinationSlot() == dstSlot &&
                   cable->getSourceOutput() == srcOut && cable->getDestinationInput() == dstIn;
        });
        // Both ends need a node. A connection to a slot that AddModuleNode refused stays in the
        // program but is not drawn.
        if (shown || m_document.findModule(srcSlot) == nullptr || m_document.findModule(dstSlot) == nullptr)
            continue;
        auto cable = MakeCable();
        addAndMakeVisible(*cable);
        cable->setSource(srcSlot, srcOut);
        cable->setDestination(dstSlot, dstIn);
        cable->setTypeInfo(PinTypeInfo(static_cast<int>(SignalKind(record->word)), false));
        // The key comes from the record's word and is what FindConnector compares, both for
        // assignment marks and for knob moves.
        cable->setConnectionKey(ConnectionKeyOf(record->word));
        m_cables.push_back(std::move(cable));
    }
}

std::unique_ptr<ConnectorComponent> GraphEditorPanel::MakeCable()
{
    return std::make_unique<ConnectorComponent>(m_document);
}

void GraphEditorPanel::SetModulePosition(int slot, int x, int y)
{
    // Takes canvas pixels, unlike the document's fractions. The box test keeps positions from
    // being stored for modules that are not shown.
    if (m_program != nullptr && FindModuleView(slot) != nullptr)
        m_program->SetModulePosition(slot, x, y);
}

// --- marks -------------------------------------------------------------------------------------

void GraphEditorPanel::ShowAssignment(bool unmark, int target, juce::Colour colour)
{
    // Negative targets stand for nothing to mark.
    if (target < 0)
        return;
    // Ids from CableAmount1 upwards are read as connection indices, so CableAmount1 + 5 means
    // connection 5. Lower ids are module parameters and go out through the signals.
    if (target >= ParamId::CableAmount1.value)
    {
        // The index comes from a stored parameter: only a connection the program holds is
        // marked.
        const int index = target - ParamId::CableAmount1.value;
        if (index >= m_document.getConnectionCount())
            return;
        const ConnectionRecord* record = m_document.getConnectionAt(index);
        if (record == nullptr)
            return;
        // Marking disables the cable's own amount control and unmarking enables it again, hence
        // `unmark` is passed straight through. The colour has no effect on cables.
        if (ConnectorComponent* cable = FindConnector(ConnectionKeyOf(record->word)); cable != nullptr && cable != m_draggedCable.get())
            cable->setAmountEnabled(unmark);
        return;
    }
    const ParamId id{target};
    // The flag is inverted here: a mark sends 1 on "Disable" and its removal sends 0. The colour
    // follows as a packed ARGB integer because the signal type carries an int.
    m_disableSignal(id, unmark ? 0 : 1);
    m_colourSignal(id, static_cast<int>(colour.getARGB()));
}

// Handles two groups of ids: a changed assignment target moves a mark, a turned knob of the shown
// instrument updates what it controls. Other ids fall through without effect.
void GraphEditorPanel::ParameterChanged(ParamId id, float value)
{
    const int entry = id - ParamId::AssignKnob1Destination1Target;
    if (entry >= 0 && entry < KnobAssign::kEntries)
    {
        // The old mark is cleared before the new one is set. If the same target is sent again, the
        // reverse order would leave it unmarked.
        if (const auto found = m_assignedTargets.find(entry); found != m_assignedTargets.end())
            ShowAssignment(true, found->second, juce::Colour(0x00000000u));
        const int target = TargetFromValue(value);
        ShowAssignment(false, target, GetKnobColour(entry / KnobAssign::kDestinations));
        m_assignedTargets[entry] = target;
        return;
    }
    for (int k = 0; k < KnobAssign::kKnobs; ++k)
        if (id == KnobIdOf(k, m_instrument))
        {
            MarkKnobMove(k, value);
            return;
        }
}

// Shows the effect of a knob turn in two ways. Module parameters are taken from the previewed
// moves and echoed to the views; for cables the moves only tell that some amount changes, and the
// amounts are worked out from the assignment table.
void GraphEditorPanel::MarkKnobMove(int knob, float value)
{
    ValueDisplayState* state = m_gui != nullptr ? ServicesOf(*m_gui).GetValueDisplayState() : nullptr;
    if (state == nullptr)
        return;
    std::array<ValueDisplayState::ModuleMove, ValueDisplayState::kMaxModuleMoves> moves;
    // The array has a fixed size and is not initialised, so nothing beyond the returned count may
    // be read.
    const int count = state->PreviewModuleMoves(KnobIdOf(knob, m_instrument), value, moves);
    bool cableWrite = false;
    for (const ValueDisplayState::ModuleMove& move : std::span(moves).first(static_cast<std::size_t>(count)))
    {
        // Moves can concern other programs; those are ignored, as the canvas shows one program.
        if (move.cable)
            cableWrite = cableWrite || move.program == ProgramNumber();
        else if (move.program == ProgramNumber() && !IsPlayerKind(GetPathSlotKind(move.slot)))
        {
            // A slot and parameter pair without a parameter id gives a negative index and is
            // skipped. Values are stored as integers in steps of 1 / kUnit, so the division brings
            // them back to the float range.
            const ParamId parameter{GetModuleParameterIndex(move.slot, move.parameter)};
            if (parameter.value >= 0)
                m_gui->SetParameterValue(parameter, static_cast<float>(move.value) / KnobAssign::kUnit,
                                         TQGuiInterface::kEchoToViews);
        }
    }
    if (!cableWrite)
        return;
    // An empty table means there are no assignments to read, so the cables stay as they are.
    const std::span<std::int16_t> table = KnobAssign::GetTable(m_chunkManager, m_instrument);
    if (table.empty())
        return;
    using namespace ControlEntryWords;
    for (int d = 0; d < KnobAssign::kDestinations; ++d)
    {
        const std::int16_t* e = KnobAssign::Entry(table, KnobAssign::EntryIndex(knob, d));
        if (e[kTargetKind] != kControlConnectionAmount)
            continue;
        // The entry names each module by program kind, kind and instance, while cables know slots.
        // A triple that matches no slot gives a negative index and the entry is skipped.
        const int source = GetModuleSlotIndex(e[kProgramKind], e[kKind], e[kInstance]);
        const int destination = GetModuleSlotIndex(e[kDestinationProgramKind], e[kDestinationKind], e[kDestinationInstance]);
        if (source < 0 || destination < 0)
            continue;
        // The item id is built from the same four ends as the cable's key but carries kCableMark
        // in addition; the mask removes it so that the two can be compared.
        const std::uint32_t key = static_cast<std::uint32_t>(KnobAssign::CableItemId(source, e[kSourceOutput], destination,
                                                                                      e[kDestinationInput])) &
                                  ~static_cast<std::uint32_t>(KnobAssign::kCableMark);
        if (ConnectorComponent* cable = FindConnector(key))
        {
            const float min = static_cast<float>(e[kRangeStart]) / KnobAssign::kUnit;
            const float max = static_cast<float>(e[kRangeEnd]) / KnobAssign::kUnit;
            // Linear between the ends of the range: 0.2 to 0.6 at a knob value of 0.5 gives 0.4. A
            // reversed range works too: 0.8 to 0.2 at 0.25 gives 0.65.
            cable->setAmountDisplay(min + (max - min) * value);
        }
    }
}

// --- zoom and pan ------------------------------------------------------------------------------

void GraphEditorPanel::ApplyZoom(float zoom)
{
    const float old = m_zoom;
    m_zoom = zoom;
    setTransform(juce::AffineTransform::scale(m_zoom));
    // The canvas is scaled by a transform, so its own size stays 2500 x 1200 and the parent has to
    // take the scaled one: 5000 x 2400 at zoom 2. This precedes the view change because the
    // viewport limits its position to the content's size.
    if (juce::Component* fixed = getParentComponent())
        fixed->setSize(getBoundsInParent().getRight(), getBoundsInParent().getBottom());
    if (juce::Viewport* viewport = FindViewport())
    {
        const juce::Point<int> view = viewport->getViewPosition();
        // Moves the view along with the change in scale: going from 1.0 to 1.5 gives a factor of
        // 1.5, and a view at x = 400 goes to 600.
        const float factor = zoom + 1.0f - old;
        viewport->setViewPosition(static_cast<int>(view.x * factor), static_cast<int>(view.y * factor));
    }
}

void GraphEditorPanel::mouseDown(const juce::MouseEvent& event)
{
    SmartComponent::mouseDown(event);
    // Kept for the whole gesture: mouseDrag works from the view at the press, not from the
    // previous drag event.
    if (juce::Viewport* viewport = FindViewport())
        m_dragStartView = viewport->getViewPosition();
}

void GraphEditorPanel::mouseDrag(const juce::MouseEvent& event)
{
    SmartComponent::mouseDrag(event);
    if (event.mods.isCtrlDown())
    {
        // Upward distances are negative, so dragging up enlarges: an event 10 pixels above the
        // press adds 0.1 to the current zoom.
        ApplyZoom(std::clamp(m_zoom - 0.01f * static_cast<float>(event.getDistanceFromDragStartY()), kMinZoom, kMaxZoom));
        return;
    }
    if (juce::Viewport* viewport = FindViewport())
        viewport->setViewPosition(m_dragStartView - event.getOffsetFromDragStart());
}

void GraphEditorPanel::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (!event.mods.isCtrlDown())
    {
        // The wheel stops at 1.0, while Ctrl-drag reaches 2.0. From a higher zoom a wheel step
        // therefore lands on 1.0 at once.
        ApplyZoom(std::clamp(m_zoom + 0.2f * wheel.deltaY, kMinZoom, kMaxWheelZoom));
        return;
    }
    // With Ctrl the viewport scrolls, as a plain wheel would elsewhere.
    const juce::MouseEvent plain(event.source, event.position, event.mods.withoutFlags(juce::ModifierKeys::ctrlModifier),
                                 event.pressure, event.orientation, event.rotation, event.tiltX, event.tiltY,
                                 event.eventComponent, event.originalComponent, event.eventTime,
                                 event.mouseDownPosition, event.mouseDownTime, event.getNumberOfClicks(),
                                 event.mouseWasDraggedSinceMouseDown());
    // The base version passes the event up to the parents and so to the viewport. JUCE's viewport
    // does not scroll on wheel events with Ctrl held, which is why the flag is taken out of the
    // copy.
    juce::Component::mouseWheelMove(plain, wheel);
}

// --- editing -----------------------------------------------------------------------------------

bool GraphEditorPanel::AlertsAllowed() const
{
    // Handed to the alert calls as their permission to show. Without a GUI interface there is no
    // setting to read and the answer is no.
    return m_gui != nullptr && m_gui->GetParameterValue(ParamId::AlertsEnabled) != 0.0f;
}

void GraphEditorPanel::SendConnectionsChanged()
{
    if (m_gui != nullptr)
        m_gui->SendGuiMessage(ToInt(GuiMessageKind::ConnectionsChanged), std::make_unique<TQGuiMessage>(), false);
}

bool GraphEditorPanel::isInterestedInDragSource(const SourceDetails& details)
{
    return details.description.toString() == ModulesListItem::kDragDescription;
}

void GraphEditorPanel::itemDropped(const SourceDetails& details)
{
    // The source is held by weak reference and may be gone by the time of the drop; the cast then
    // gives null and the drop is ignored.
    const auto* item = dynamic_cast<const ModulesListItem*>(details.sourceComponent.get());
    if (item == nullptr || m_eventManager == nullptr)
        return;
    const int slot = item->getSlot();
    if (!IsPathSlot(slot))
        return;
    const int kind = GetPathSlotKind(slot);
    // Asked before anything is changed, so cancelling leaves program, document and list as they
    // were.
    if (IsPlayerKind(kind) &&
        !ShowAlertOkCancel(juce::MessageBoxIconType::WarningIcon, "Warning", kPlayerWarning, AlertsAllowed()))
        return;

    ModuleDescriptor descriptor;
    // Instances count from 0 in the slot table and from 1 in the shown name.
    descriptor.name = item->getName() + " " + juce::String(GetPathSlotInstance(slot) + 1);
    descriptor.slot = static_cast<std::int16_t>(slot);
    descriptor.inputCount = getModuleInputCount(kind);
    descriptor.outputCount = getModuleOutputCount(kind);
    const int x = details.localPosition.x;
    const int y = details.localPosition.y;
    // The limit counts document nodes, so modules placed during a rebuild count as well as dropped
    // ones.
    if (m_document.getModuleCount() >= kMaxModules)
    {
        ShowAlertMessage(juce::MessageBoxIconType::WarningIcon, "Error",
                         "Unable to add module. You have reached the maximum number of modules.", AlertsAllowed());
        return;
    }
    // A module the program refuses gets no box.
    if (m_eventManager->AddModule(ProgramNumber(), slot, 0, x, y) < 0)
        return;
    // The node has to exist before UpdateComponents, which makes boxes from nodes.
    m_document.addModule(descriptor, static_cast<double>(x) / kWidth, static_cast<double>(y) / kHeight);
    m_modulesList.setSlotUsed(slot, true, true);
    UpdateComponents();

    if (m_gui == nullptr)
        return;
    // A player changes the pad type along with the program: 3 for a sample player, 4 for a rex
    // player. DeleteModule sets it back to 1.
    if (kind == ToInt(ModuleKind::SamplePlayer))
        m_gui->SetParameterValue(ParamId::PadType1 + m_instrument, 3.0f, TQGuiInterface::kUserEdit);
    else if (kind == ToInt(ModuleKind::RexPlayer))
        m_gui->SetParameterValue(ParamId::PadType1 + m_instrument, 4.0f, TQGuiInterface::kUserEdit);
    else
        m_gui->SetParameterValue(ParamId::SelectedInstrument, static_cast<float>(m_instrument) * 0.06666667f,
                                 TQGuiInterface::kRefresh);
}

// Removes the connections from the program, not the cable views: callers run UpdateComponents
// afterwards. One change message is sent per cable.
void GraphEditorPanel::DisconnectCablesOf(int slot)
{
    // These are raw pointers into m_cables, so that list must not lose an entry until the second
    // loop is done.
    std::vector<ConnectorComponent*> ends;
    for (const auto& cable : m_cables)
        if (cable->getSourceSlot() == slot || cable->getDestinationSlot() == slot)
            ends.push_back(cable.get());
    for (ConnectorComponent* cable : ends)
    {
        if (m_eventManager != nullptr)
            m_eventManager->RemoveConnection(ProgramNumber(), cable->getSourceSlot(), cable->getSourceOutput(),
                                             cable->getDestinationSlot(), cable->getDestinationInput());
        SendConnectionsChanged();
    }
}

// Takes a module away from the outside in: cables first, while the module still exists, then the
// list slot, the document node and last the program's record. Refusing the question about a player
// leaves all of it untouched.
void GraphEditorPanel::DeleteModule(int slot)
{
    const bool player = IsPlayerKind(GetPathSlotKind(slot));
    if (player && !ShowAlertOkCancel(juce::MessageBoxIconType::WarningIcon, "Warning", kPlayerWarning, AlertsAllowed()))
        return;
    DisconnectCablesOf(slot);
    UpdateComponents();
    m_modulesList.setSlotUsed(slot, false, true);
    m_document.removeModule(slot);
    if (m_eventManager != nullptr)
        m_eventManager->RemoveModule(ProgramNumber(), slot);
    if (player && m_gui != nullptr)
        m_gui->SetParameterValue(ParamId::PadType1 + m_instrument, 1.0f, TQGuiInterface::kUserEdit);
}

// The module keeps its box and its place; the update drops the cables whose connections have just
// gone.
void GraphEditorPanel::DisconnectModule(int slot)
{
    DisconnectCablesOf(slot);
    UpdateComponents();
}

void GraphEditorPanel::RemoveConnection(int srcSlot, int srcOut, int dstSlot, int dstIn)
{
    if (m_eventManager == nullptr)
        return;
    // A negative result means that nothing was removed, so no change is announced. The cable's
    // view stays until the next UpdateComponents.
    if (m_eventManager->RemoveConnection(ProgramNumber(), srcSlot, srcOut, dstSlot, dstIn) >= 0)
        SendConnectionsChanged();
}

// Begins a drag with one end fixed and the other open, a slot of -1 marking the open end. A cable
// left from an earlier drag is discarded first.
void GraphEditorPanel::StartCable(int srcSlot, int srcOut, int dstSlot, int dstIn, const juce::MouseEvent& event)
{
    if (m_draggedCable != nullptr)
        removeChildComponent(m_draggedCable.get());
    m_draggedCable.reset();
    // A grabbed cable goes on as the dragged one.
    const auto grabbed = std::find_if(m_cables.begin(), m_cables.end(),
                                      [&](const auto& cable) { return cable.get() == event.eventComponent; });
    if (grabbed != m_cables.end())
    {
        m_draggedCable = std::move(*grabbed);
        // The moved-from entry is null and must go at once, since other loops dereference the
        // entries untested.
        m_cables.erase(grabbed);
    }
    else
    {
        m_draggedCable = MakeCable();
        addAndMakeVisible(*m_draggedCable);
    }
    m_draggedCable->setSource(srcSlot, srcOut);
    m_draggedCable->setDestination(dstSlot, dstIn);
    m_draggedCable->toFront(false);
    // Places the loose end under the mouse straight away instead of waiting for the first
    // movement.
    DragCable(event);
}

PinComponent* GraphEditorPanel::FindPinAt(int x, int y) const
{
    // Children are stored back to front, so counting down finds the topmost box first. Cables fail
    // the cast and cannot cover a pin; a box without a pin at this point lets the search go on to
    // those beneath.
    for (int c = getNumChildComponents() - 1; c >= 0; --c)
    {
        const auto* box = dynamic_cast<const ModuleComponent*>(getChildComponent(c));
        if (box == nullptr || !box->getBounds().contains(x, y))
            continue;
        // Pin bounds are relative to their box: point 395, 340 over a box at 390, 300 is tested as
        // 5, 40.
        const juce::Point<int> local(x - box->getX(), y - box->getY());
        for (const auto* pins : {&box->GetInputPins(), &box->GetOutputPins()})
            for (const auto& pin : *pins)
                if (pin->isVisible() && pin->getBounds().contains(local))
                    return pin.get();
    }
    return nullptr;
}

// Moves the open end of the cable. Over a pin that would accept the connection it snaps to the
// pin, otherwise it follows the mouse. The test is the one DropCable applies, so a snap foretells
// the result of the drop.
void GraphEditorPanel::DragCable(const juce::MouseEvent& event)
{
    if (m_draggedCable == nullptr)
        return;
    ConnectorComponent& cable = *m_draggedCable;
    const juce::Point<int> at = event.getEventRelativeTo(this).getPosition();
    const bool openSource = cable.getSourceSlot() == -1;
    if (PinComponent* pin = FindPinAt(at.x, at.y))
    {
        // The type is taken from the first pin met and is not replaced by later ones.
        if (!cable.getTypeInfo().set)
            cable.setTypeInfo(pin->GetTypeInfo());
        const auto* box = dynamic_cast<const ModuleComponent*>(pin->getParentComponent());
        int a = cable.getSourceSlot();
        int o = cable.getSourceOutput();
        int b = cable.getDestinationSlot();
        int i = cable.getDestinationInput();
        // An open source takes an output and an open destination an input. A pin of the wrong
        // direction leaves one slot at -1, and the test below then rejects it.
        if (box != nullptr && openSource && !pin->IsInput())
        {
            a = box->GetSlot();
            // An output pin's index is its display position, while connections store the engine's
            // numbering; toEngineOutput converts between them. Input indices are used as they are.
            o = toEngineOutput(GetPathSlotKind(a), pin->GetPinIndex());
        }
        else if (box != nullptr && !openSource && pin->IsInput())
        {
            b = box->GetSlot();
            i = pin->GetPinIndex();
        }
        if (box != nullptr && a >= 0 && b >= 0 && IsConnectionAllowed(a, o, b, i))
        {
            // The end is set at half the pin's height and 10 pixels inside its outer edge: an
            // input pin at x = 0 in a box at x = 390 draws the cable to x = 400.
            const int y = box->getY() + pin->getY() + pin->getHeight() / 2;
            if (openSource)
                cable.setLooseSourceEnd(box->getX() + pin->getX() + pin->getWidth() - 10, y);
            else
                cable.setLooseDestinationEnd(box->getX() + pin->getX() + 10, y);
            return;
        }
    }
    if (openSource)
        cable.setLooseSourceEnd(at.x, at.y);
    else
        cable.setLooseDestinationEnd(at.x, at.y);
}

void GraphEditorPanel::DropCable(const juce::MouseEvent& event)
{
    if (m_draggedCable == nullptr)
        return;
    // The ends are copied out because the cable is deleted before they are used.
    int a = m_draggedCable->getSourceSlot();
    int o = m_draggedCable->getSourceOutput();
    int b = m_draggedCable->getDestinationSlot();
    int i = m_draggedCable->getDestinationInput();
    // The event may be the cable's own: its position is read before the cable goes (the
    // cable touches nothing after the call).
    const juce::Point<int> at = event.getEventRelativeTo(this).getPosition();
    removeChildComponent(m_draggedCable.get());
    // The dragged cable goes whatever the outcome. If the connection is accepted, UpdateComponents
    // makes a new cable from the program's record.
    m_draggedCable.reset();

    PinComponent* pin = FindPinAt(at.x, at.y);
    const auto* box = pin != nullptr ? dynamic_cast<const ModuleComponent*>(pin->getParentComponent()) : nullptr;
    if (box == nullptr)
        return;
    // Fills in the open end from the pin, which must face the right way: an output for an open
    // source, an input for an open destination.
    if (a == -1)
    {
        if (pin->IsInput())
            return;
        a = box->GetSlot();
        o = toEngineOutput(GetPathSlotKind(a), pin->GetPinIndex());
    }
    else if (b == -1)
    {
        if (!pin->IsInput())
            return;
        b = box->GetSlot();
        i = pin->GetPinIndex();
    }
    if (!IsConnectionAllowed(a, o, b, i) || m_eventManager == nullptr)
        return;
    const int added = m_eventManager->AddConnection(ProgramNumber(), a, o, b, i);
    // The result is tested afterwards, so the views are brought in line even if the program
    // refused the connection. The message goes out on success only.
    UpdateComponents();
    if (added >= 0)
        SendConnectionsChanged();
}

// Takes the source output in engine numbering. Both modules need a box, the pin types must fit and
// no existing connection may stand in the way.
bool GraphEditorPanel::IsConnectionAllowed(int srcSlot, int srcOut, int dstSlot, int dstIn) const
{
    // FindModuleView is not const although it changes nothing; the cast is used here for lookups
    // alone.
    auto* self = const_cast<GraphEditorPanel*>(this);
    const ModuleComponent* source = self->FindModuleView(srcSlot);
    const ModuleComponent* destination = self->FindModuleView(dstSlot);
    if (source == nullptr || destination == nullptr)
        return false;
    // Pins are kept in display order, so the engine's output number is turned back before the type
    // is asked for.
    const int outputType = source->getOutputPinType(toDisplayOutput(GetPathSlotKind(srcSlot), srcOut));
    const int inputType = destination->getInputPinType(dstIn);
    if (!isCableCompatible(outputType, inputType))
        return false;
    const int count = m_document.getConnectionCount();
    for (int c = 0; c < count; ++c)
    {
        const ConnectionRecord* record = m_document.getConnectionAt(c);
        if (record == nullptr)
            continue;
        using namespace ConnectionWordBits;
        // An identical connection is refused for all input types. For an audio input the source
        // slot is left out of the comparison: if slot 5, output 0 already feeds it, slot 6, output
        // 0 is refused as well, while another input type would accept it.
        if (static_cast<int>(SourceOutput(record->word)) == srcOut &&
            static_cast<int>(DestinationInput(record->word)) == dstIn &&
            static_cast<int>(DestinationSlot(record->word)) == dstSlot &&
            (static_cast<int>(SourceSlot(record->word)) == srcSlot || inputType == CableInput::Audio))
            return false;
    }
    return true;
}

// --- document load and save --------------------------------------------------------------------

bool GraphEditorPanel::LoadDocument(const juce::File& file)
{
    if (m_presetManager == nullptr || m_chunkManager == nullptr)
        return false;
    const std::unique_ptr<MorvanePreset> made = m_presetManager->CreatePresetFromFile(file);
    // `source` points into the object held by `made`, which must therefore live until the kit is
    // loaded. A preset of another class gives null and is refused.
    const auto* source = dynamic_cast<const ZRKPreset*>(made.get());
    if (source == nullptr)
        return false;
    // The loaded file is never made the current preset: the filter manager keeps only presets
    // the catalogue owns, and this one goes with the call.
    ZRKPreset detached(nullptr, juce::File(), ZRKPreset::kTagName);
    auto* current = m_filterManager != nullptr ? dynamic_cast<ZRKPreset*>(m_filterManager->GetCurrentPreset()) : nullptr;
    // With a current preset the kit is loaded into it; otherwise the local one serves as the
    // target and ends with the call.
    ZRKPreset& target = current != nullptr ? *current : detached;
    if (!target.LoadKitFrom(m_chunkManager, *source))
    {
        MORVANE_LOG(kCanvasLog, kLogWarning, "modular document not loaded: ", file.getFullPathName());
        return false;
    }
    if (m_eventManager != nullptr)
        m_eventManager->Transfer().OnNewProject(0);
    // The program anew, with the loaded kit's assignment marks.
    SetInstrument(m_instrument);
    return true;
}

bool GraphEditorPanel::SaveDocument(const juce::File& file)
{
    if (m_chunkManager == nullptr)
        return false;
    MorvanePreset* current = m_filterManager != nullptr ? m_filterManager->GetCurrentPreset() : nullptr;
    // Saving works on a clone, so writing to another file does not alter the current preset
    // object.
    const std::unique_ptr<MorvanePreset> copy = current != nullptr ? current->Clone() : nullptr;
    auto* preset = dynamic_cast<ZRKPreset*>(copy.get());
    // Declared outside the branch because `preset` may point to it until SaveAs has returned.
    ZRKPreset fresh(nullptr, juce::File(), ZRKPreset::kTagName);
    // Covers both a missing current preset and one of another class. The new header needs an id of
    // its own.
    if (preset == nullptr)
    {
        fresh.SetId(MorvanePreset::MakeUserId());
        preset = &fresh;
    }
    if (!preset->SaveAs(m_chunkManager, file))
    {
        MORVANE_LOG(kCanvasLog, kLogWarning, "modular document not saved: ", file.getFullPathName());
        return false;
    }
    return true;
}

// --- GraphEditorFixedPanel ---------------------------------------------------------------------

GraphEditorFixedPanel::GraphEditorFixedPanel(GraphEditorPanel& canvas)
{
    // The size for zoom 1; ApplyZoom changes it to fit the scaled canvas.
    setSize(GraphEditorPanel::kWidth, GraphEditorPanel::kHeight);
    addAndMakeVisible(canvas);
}

GraphEditorFixedPanel::~GraphEditorFixedPanel()
{
    // The canvas is a member of the enclosing component and is detached here, not deleted.
    removeAllChildren();
}

// --- GraphDocumentComponent --------------------------------------------------------------------

GraphDocumentComponent::GraphDocumentComponent(TQGuiInterface* gui, ZRKPresetChunkManager* chunkManager,
                                               ZRKPresetManager* presetManager, ZRKPresetFilterManager* filterManager,
                                               ZRKUIEventManager* eventManager, bool followSelection)
    : m_gui(gui),
      m_document(gui, chunkManager, eventManager),
      m_eventManager(eventManager),
      m_modulesList(chunkManager, gui, &m_document),
      m_canvas(gui, m_modulesList, chunkManager, presetManager, filterManager, m_document),
      m_fixedPanel(m_canvas)
{
    addAndMakeVisible(m_modulesList);
    addAndMakeVisible(m_viewport);
    // False leaves ownership with this component: the panel is a member and must not be deleted by
    // the viewport.
    m_viewport.setViewedComponent(&m_fixedPanel, false);
    // From here on the document can call the canvas to load and save, until the destructor clears
    // the owner.
    m_document.setOwner(&m_canvas);
    if (followSelection && m_gui != nullptr)
        SetInstrument(EditorIndexFromNormalised(EditorIndexKind::kPad, m_gui->GetParameterValue(ParamId::SelectedInstrument))
                          .value_or(0));
    m_canvas.UpdateComponents();
}

GraphDocumentComponent::~GraphDocumentComponent()
{
    // The viewport lets go of the panel while both still exist, since m_fixedPanel is declared
    // later and is destroyed first.
    m_viewport.setViewedComponent(nullptr, false);
    // The canvas is destroyed before the document, which would otherwise keep a pointer to a dead
    // owner.
    m_document.setOwner(nullptr);
}

void GraphDocumentComponent::SetInstrument(int instrument)
{
    m_canvas.SetInstrument(instrument);
    // Reads the index back from the canvas instead of using the argument: a refused index leaves
    // the canvas on its old instrument, and the type looked up must be that one's.
    const bool physical = m_gui != nullptr && m_gui->GetParameterValue(ParamId::PadType1 + m_canvas.GetInstrument()) ==
                                                  static_cast<float>(kPhysicalModelType);
    m_canvas.setVisible(!physical);
    // The not-editable text is painted by this component, so it has to be redrawn when the canvas
    // is shown or hidden.
    repaint();
}

void GraphDocumentComponent::paint(juce::Graphics& g)
{
    if (m_gui == nullptr)
        return;
    // Goes by the selected-instrument parameter, not by the canvas's index. An invalid selection
    // paints nothing.
    const auto selected =
        EditorIndexFromNormalised(EditorIndexKind::kPad, m_gui->GetParameterValue(ParamId::SelectedInstrument));
    if (!selected || m_gui->GetParameterValue(ParamId::PadType1 + *selected) != static_cast<float>(kPhysicalModelType))
        return;
    g.setColour(juce::Colours::white);
    g.setFont(ZRKFonts::GetInstance()->GetSecondFont().withHeight(20.0f));
    g.drawText(kNotEditableText, juce::Rectangle<int>(0, 0, getWidth(), getHeight() - kBottomMargin),
               juce::Justification::centred, false);
}

void GraphDocumentComponent::resized()
{
    m_viewport.setBounds(0, 0, getWidth(), getHeight() - kBottomMargin);
    // Uses the viewport's new height, so the bounds above must be set first. For 878 x 649 the
    // viewport is 444 high and the list starts at x = 698, y = 484.
    m_modulesList.setBounds(getWidth() - 180, m_viewport.getHeight() + 40, 183, 140);
}

} // namespace Morvane::Kelto
