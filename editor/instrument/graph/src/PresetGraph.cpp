/*
 * Keeps the editor's module nodes in the order they were added, and hands loading, saving and
 * connection lookups to the owner and connection manager set from outside. Adding and clearing
 * nodes, and removing any that match, call changed(), which marks the document as unsaved and
 * notifies listeners; moving a node does neither. Without a manager there are no connections, and
 * without an owner loading and saving fail.
 */
#include "editor/instrument/graph/PresetGraph.h"

#include "base/core/Log.h"
#include "base/core/Singleton.h"
#include "engine/graph/ConnectionManager.h"

#include <algorithm>

namespace Morvane::Kelto {

namespace {
constexpr const char* kX = "x";
constexpr const char* kY = "y";
} // namespace

PresetGraph::PresetGraph(TQGuiInterface* gui, ZRKPresetChunkManager* chunkManager, ZRKUIEventManager* uiEvents)
    : juce::FileBasedDocument(".zrk", "*.zrk", "Load a filter graph", "Save a filter graph"), m_gui(gui),
      m_chunkManager(chunkManager), m_uiEvents(uiEvents)
{
    setChangedFlag(false);
}

PresetGraph::~PresetGraph() = default;

void PresetGraph::addModule(const ModuleDescriptor& descriptor, double x, double y)
{
    if (descriptor.slot < 0)
    {
        CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, LogFileBaseName(__FILE__), ':', __LINE__, " [ ",
                                                 "Morvane::Kelto::PresetGraph::addModule", " ] ",
                                                 "Couldn't create filter");
        return;
    }
    Node::Ptr node = new Node(descriptor.slot, descriptor);
    m_modules.add(node);
    // The position is stored before changed(), so a listener finds the node complete.
    node->properties.setValue(kX, x);
    node->properties.setValue(kY, y);
    changed();
}

int PresetGraph::getModuleCount() const
{
    return m_modules.size();
}

PresetGraph::Node::Ptr PresetGraph::getModuleAt(int index) const
{
    return m_modules[index];   // null outside 0..count-1
}

PresetGraph::Node::Ptr PresetGraph::findModule(int slot) const
{
    // Searches from the newest node back, so a slot added twice answers with its latest node.
    for (int i = m_modules.size(); --i >= 0;)
        if (m_modules.getUnchecked(i)->id == slot)
            return m_modules.getUnchecked(i);
    return nullptr;
}

void PresetGraph::removeModule(int slot)
{
    // Only the low byte counts: 0x010A removes slot 10, while findModule compares the whole value.
    // -1 becomes 255, which matches no slot of 0-46.
    const int id = slot & 0xFF;
    bool removed = false;
    // Runs backwards because a removal shifts the later entries down, and those have already been
    // visited.
    for (int i = m_modules.size(); --i >= 0;)
        if (m_modules.getUnchecked(i)->id == id)
        {
            m_modules.remove(i);   // shrinks the storage when less than half stays in use
            removed = true;
        }
    if (removed)
        changed();
}

void PresetGraph::clearModules()
{
    m_modules.clear();
    // Sent even when the list was already empty, unlike in removeModule.
    changed();
}

void PresetGraph::getModulePosition(int slot, double& x, double& y) const
{
    // A node placed at the origin reads the same as a missing one; use findModule to tell them
    // apart.
    x = 0.0;
    y = 0.0;
    if (const Node::Ptr node = findModule(slot))
    {
        x = node->properties.getDoubleValue(kX, 0.0);
        y = node->properties.getDoubleValue(kY, 0.0);
    }
}

void PresetGraph::setModulePosition(int slot, double x, double y)
{
    if (const Node::Ptr node = findModule(slot))
    {
        // For example, 1.3 is stored as 1.0 and -0.2 as 0.0. A slot without a node is ignored.
        node->properties.setValue(kX, std::clamp(x, 0.0, 1.0));
        node->properties.setValue(kY, std::clamp(y, 0.0, 1.0));
    }
}

int PresetGraph::getConnectionCount() const
{
    return m_connections != nullptr ? m_connections->ConnectionCount() : 0;
}

const ConnectionRecord* PresetGraph::getConnectionAt(int index) const
{
    // Only the table's connections: the places after them hold nothing to show.
    if (index < 0 || index >= kMaxConnections || index >= getConnectionCount() || m_connections->Table() == nullptr)
        return nullptr;
    // Points at the manager's own record, not a copy, so don't keep it across changes to the
    // connections.
    return &m_connections->Connection(index);
}

const ConnectionRecord* PresetGraph::findConnection(int srcSlot, int srcOut, int dstSlot, int dstIn) const
{
    if (m_connections == nullptr)
        return nullptr;
    const int index = m_connections->FindConnection(static_cast<std::int16_t>(srcSlot), srcOut, 0,
                                                    static_cast<std::int16_t>(dstSlot), dstIn);
    // An index outside the connections, such as a negative one, becomes null here.
    return getConnectionAt(index);
}

juce::String PresetGraph::getDocumentTitle()
{
    // A document whose file is Bass.zrk is titled "Bass". One never saved, or whose file has since
    // gone, is "Unnamed".
    return getFile().existsAsFile() ? getFile().getFileNameWithoutExtension() : juce::String("Unnamed");
}

juce::Result PresetGraph::loadDocument(const juce::File& file)
{
    if (m_owner == nullptr || !m_owner->LoadDocument(file))
        return juce::Result::fail("Unable to Load file");
    return juce::Result::ok();
}

juce::Result PresetGraph::saveDocument(const juce::File& file)
{
    if (m_owner == nullptr || !m_owner->SaveDocument(file))
        return juce::Result::fail("Unable to dave file");
    return juce::Result::ok();
}

} // namespace Morvane::Kelto
