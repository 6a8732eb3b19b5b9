#pragma once

// The document behind the modular editor: the module boxes shown for the edited instrument,
// each with its position as a fraction of the editor panel, and read access to the
// program's connections. It owns no file format; load and save go to its owner.

#include "engine/modules/ConnectionWord.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdint>

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::Kelto {

class ConnectionManager;
class ZRKPresetChunkManager;
class ZRKUIEventManager;

struct ModuleDescriptor
{
    juce::String name;        // the box title, built by the caller
    std::int16_t slot = -1;   // module slot 0-46 of the path; -1 no module
    std::int32_t inputCount = 0;
    std::int32_t outputCount = 0;
};

// Loads and saves the document's file for it (the graph editor panel). False when the file
// could not be read or written: the document load or save then fails too.
class PresetGraphOwner
{
public:
    virtual ~PresetGraphOwner() = default;
    virtual bool LoadDocument(const juce::File& file) = 0;
    virtual bool SaveDocument(const juce::File& file) = 0;
};

class PresetGraph : public juce::FileBasedDocument
{
public:
    // One module box; views may keep a reference across its removal.
    class Node : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<Node>;

        Node(int nodeId, const ModuleDescriptor& nodeDescriptor) : id(nodeId), descriptor(nodeDescriptor) {}

        const int id;   // the module slot
        const ModuleDescriptor descriptor;
        juce::PropertySet properties;   // "x", "y": fractions of the editor panel's size
    };

    // The three services are only kept for the views; none is owned.
    PresetGraph(TQGuiInterface* gui, ZRKPresetChunkManager* chunkManager, ZRKUIEventManager* uiEvents);
    ~PresetGraph() override;

    // Appends a node for the descriptor's slot at (x, y), unclamped, and broadcasts a change.
    // A negative slot is logged and ignored. Slot choice and limits are the caller's.
    void addModule(const ModuleDescriptor& descriptor, double x, double y);
    int getModuleCount() const;
    Node::Ptr getModuleAt(int index) const;
    // The most recently added node of the slot, or null.
    Node::Ptr findModule(int slot) const;
    // Removes every node of the slot's low 8 bits; one change broadcast when any went.
    void removeModule(int slot);
    void clearModules();
    // (0, 0) for a slot without a node.
    void getModulePosition(int slot, double& x, double& y) const;
    // Stores the position clamped to 0-1, without a change broadcast.
    void setModulePosition(int slot, double x, double y);

    // The edited program's connections (set by the editor panel when the instrument changes;
    // null reads as no connections).
    void setConnections(ConnectionManager* manager) { m_connections = manager; }
    ConnectionManager* getConnections() const { return m_connections; }
    int getConnectionCount() const;
    // The record at index, or null outside the table's connections.
    const ConnectionRecord* getConnectionAt(int index) const;
    const ConnectionRecord* findConnection(int srcSlot, int srcOut, int dstSlot, int dstIn) const;

    void setOwner(PresetGraphOwner* owner) { m_owner = owner; }
    PresetGraphOwner* getOwner() const { return m_owner; }
    // 1-16: the edited instrument + 1, the program argument of the UI event manager's calls.
    void setProgramNumber(int programNumber) { m_programNumber = programNumber; }
    int getProgramNumber() const { return m_programNumber; }

    TQGuiInterface* getGuiInterface() const { return m_gui; }
    ZRKPresetChunkManager* getChunkManager() const { return m_chunkManager; }
    ZRKUIEventManager* getUIEventManager() const { return m_uiEvents; }

    // juce::FileBasedDocument
    juce::String getDocumentTitle() override;
    juce::Result loadDocument(const juce::File& file) override;
    juce::Result saveDocument(const juce::File& file) override;
    juce::File getLastDocumentOpened() override { return {}; }
    void setLastDocumentOpened(const juce::File&) override {}

private:
    juce::ReferenceCountedArray<Node> m_modules;
    PresetGraphOwner* m_owner = nullptr;
    ConnectionManager* m_connections = nullptr;
    TQGuiInterface* m_gui;
    ZRKPresetChunkManager* m_chunkManager;
    ZRKUIEventManager* m_uiEvents;
    int m_programNumber = 1;

    JUCE_DECLARE_NON_COPYABLE(PresetGraph)
};

} // namespace Morvane::Kelto
