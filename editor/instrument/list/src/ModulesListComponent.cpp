/*
 * Turns the slot flags set by the canvas into the rows of a list box and hands each row to the
 * drag-and-drop container as a drag source. setSlotUsed() changes the flags, rebuild() derives the
 * kinds from them, and the list box then asks refreshComponentForRow() for an item per row. That
 * method looks up the slot through findFreeSlot(), so flags and kinds must agree when the list box
 * refreshes. An item holds only its slot number and icon; its name is fixed when it is made.
 */
#include "editor/instrument/list/ModulesListComponent.h"

#include "interface/ModuleKind.h"

#include "editor/instrument/views/ModuleViews.h"
#include "editor/shell/look/ZRKFonts.h"

#include "base/core/Log.h"
#include "base/core/Singleton.h"
#include "base/messages/TQGuiInterface.h"
#include "editor/shell/core/EditorIndices.h"
#include "interface/ParameterIds.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "ui/skin/Colour.h"
#include "ui/skin/ImageManager.h"

#include <algorithm>

namespace Morvane::Kelto {

using JuceMorvaneLib::AColour;
using JuceMorvaneLib::MorvaneImageManager;
using JuceMorvaneLib::DeclarativeUI::SmartComponent;

namespace {


} // namespace

// --- ModulesListItem ---------------------------------------------------------------------------

ModulesListItem::ModulesListItem(const juce::String& name) : SmartComponent(name.toStdString())
{
    // The view is given m_iconImage while it is still empty; setSlot() fills the image later and
    // only repaints this child.
    auto icon = std::make_unique<ModuleIconView>("icon", m_iconImage);
    icon->setBounds(6, 3, 17, 16);
    addAndMakeVisible(*icon);
    m_icon = std::move(icon);
}

ModulesListItem::~ModulesListItem()
{
    // The icon leaves the child list while it still exists, as members are destroyed before the
    // Component base.
    removeChildComponent(m_icon.get());
}

// Stores the new slot even when the kind stays the same, since the drop must add the module to the
// slot that is free now. The image is loaded only on a change of kind.
void ModulesListItem::setSlot(int slot)
{
    // m_slot is -1 until the first call, so the first slot given takes the image path.
    const bool sameKind = m_slot >= 0 && GetPathSlotKind(m_slot) == GetPathSlotKind(slot);
    m_slot = slot;
    if (sameKind)
        return;
    // A kind without a look keeps the image it had.
    if (const ModuleLook* look = getModuleLook(GetPathSlotKind(slot)))
    {
        m_iconImage = MorvaneImageManager::GetInstance()->GetImageByPath(look->whiteIcon, {});
        m_icon->repaint();
    }
}

// The hover colour goes on last, over box and text. The text starts at x = 28, 5 pixels right of
// the icon, which ends at 6 + 17 = 23.
void ModulesListItem::PaintComponent(juce::Graphics& g)
{
    const juce::Rectangle<float> box(2.0f, 2.0f, static_cast<float>(getWidth() - 4), static_cast<float>(getHeight() - 4));
    g.setColour(AColour::GetInstance()->GetColour("kelto-darkgrey"));
    g.fillRoundedRectangle(box, 5.0f);
    g.setColour(AColour::GetInstance()->GetColour("kelto-grey"));
    g.setFont(ZRKFonts::GetInstance()->GetSecondFont());
    g.drawText(getName(), getLocalBounds().withTrimmedLeft(28), juce::Justification::centredLeft, true);
    // With true, the pointer over the icon child also counts, so the highlight stays on across the
    // whole row.
    if (isMouseOver(true))
    {
        g.setColour(GetHoverColour());
        g.fillRoundedRectangle(box, 5.0f);
    }
}

void ModulesListItem::mouseDrag(const juce::MouseEvent& event)
{
    SmartComponent::mouseDrag(event);
    // Drag events keep coming while the mouse moves, so a drag is started only when none is
    // active. The empty image makes JUCE use a snapshot of the row, and passing this as the source
    // lets a drop target read getSlot().
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this))
        if (!container->isDragAndDropActive())
            container->startDragging(kDragDescription, this, juce::ScaledImage(), true);
}

void ModulesListItem::mouseEnter(const juce::MouseEvent& event)
{
    SmartComponent::mouseEnter(event);
    repaint();
}

void ModulesListItem::mouseExit(const juce::MouseEvent& event)
{
    SmartComponent::mouseExit(event);
    repaint();
}

// --- ModulesListComponent ----------------------------------------------------------------------

ModulesListComponent::ModulesListComponent(ZRKPresetChunkManager* chunkManager, TQGuiInterface* gui, PresetGraph* graph)
    : m_gui(gui), m_listBox("ModulesList", this), m_chunkManager(chunkManager), m_graph(graph)
{
    m_listBox.setColour(juce::ListBox::backgroundColourId, juce::Colour(0xFF000000));
    addAndMakeVisible(m_listBox);
}

ModulesListComponent::~ModulesListComponent()
{
    // The list box is declared before m_kinds and m_used and so outlives them; it must stop using
    // this object as its model first.
    m_listBox.setModel(nullptr);
}

// Many slots can be set with rebuildNow false and followed by one rebuild. A slot outside the path
// returns early, so it doesn't rebuild either.
void ModulesListComponent::setSlotUsed(int slot, bool used, bool rebuildNow)
{
    if (!IsPathSlot(slot))
        return;
    m_used[static_cast<std::size_t>(slot)] = used ? 1 : 0;
    if (rebuildNow)
        rebuild();
}

void ModulesListComponent::rebuild()
{
    // A host may store anything in the selected instrument; an unreadable one counts as 0.
    const int instrument =
        m_gui != nullptr
            ? EditorIndexFromNormalised(EditorIndexKind::kPad, m_gui->GetParameterValue(ParamId::SelectedInstrument))
                  .value_or(0)
            : 0;
    CSingleton<CLog>::GetInstance()->LogArgs("description", kLogDebug, "Rebuilding available module list");
    // The exact comparison makes any other type, NaN included, count as not modular.
    const bool modular = m_gui != nullptr && m_gui->GetParameterValue(ParamId::PadType1 + instrument) == 1.0f;
    m_kinds.clear();
    for (int slot = 0; slot < kPathSlotCount; ++slot)
    {
        const int kind = GetPathSlotKind(slot);
        if (m_used[static_cast<std::size_t>(slot)] != 0 || kind == ToInt(ModuleKind::SampleOscillator) || !IsListedModuleKind(kind))
            continue;
        if (modular || (kind != ToInt(ModuleKind::SamplePlayer) && kind != ToInt(ModuleKind::RexPlayer)))
            m_kinds.push_back(kind);
    }
    // std::unique drops only neighbouring repeats, so A A B becomes A B, but A B A would keep both
    // A rows. One row per kind therefore relies on the slots of a kind lying next to each other in
    // the slot table.
    m_kinds.erase(std::unique(m_kinds.begin(), m_kinds.end()), m_kinds.end());
    // Must come after m_kinds is complete, because the list box reads the row count and fetches
    // the row items from it.
    m_listBox.updateContent();
    m_listBox.repaint();
}

int ModulesListComponent::findFreeSlot(int kind) const
{
    for (int slot = 0; slot < kPathSlotCount; ++slot)
        if (GetPathSlotKind(slot) == kind && m_used[static_cast<std::size_t>(slot)] == 0)
            return slot;
    return -1;
}

void ModulesListComponent::resized()
{
    m_listBox.setBounds(getLocalBounds());
}

int ModulesListComponent::getNumRows()
{
    return static_cast<int>(m_kinds.size());
}

// The list box passes ownership of the existing item in and takes ownership of the result, so the
// old item is either returned or deleted here. A row past the end gets kind -1 and slot -1, which
// ends in nullptr.
juce::Component* ModulesListComponent::refreshComponentForRow(int row, bool, juce::Component* existing)
{
    const int kind = row >= 0 && row < getNumRows() ? m_kinds[static_cast<std::size_t>(row)] : -1;
    const int slot = kind >= 0 ? findFreeSlot(kind) : -1;
    // A row of the same kind keeps its item (the list is refreshed on every canvas update).
    if (auto* item = dynamic_cast<ModulesListItem*>(existing);
        item != nullptr && slot >= 0 && GetPathSlotKind(item->getSlot()) == kind)
    {
        // The kind's lowest free slot may have changed since the last refresh, even though the row
        // looks the same.
        item->setSlot(slot);
        return item;
    }
    delete existing;
    if (slot < 0)
        return nullptr;
    auto* item = new ModulesListItem(ZRKPresetChunkManager::GetModuleDisplayName(kind));
    item->setSlot(slot);
    return item;
}

} // namespace Morvane::Kelto
