#pragma once

// Undo of an edit of a block of memory: the pattern "Erase" and "Copy" operations and a
// recording pass, over the pattern area of the pattern store. The undo image (level 1) is
// taken from a source at construction, which is the target itself before the edit or, for a
// recording, the engine's copy of the pattern area from before the pass. Undo takes the redo
// image of the target and puts the undo image back; redo puts the redo image back.

#include "model/undo/ZRKUndoableAction.h"

#include "interface/PatternRecord.h"

#include <cstddef>

namespace Morvane::Kelto {

class ZRKMemoryBlockAction : public ZRKUndoableAction
{
public:
    // The target is not owned and must outlive the action (the pattern store does).
    ZRKMemoryBlockAction(UIEventManagerInterface* owner, const void* source, std::size_t sourceSize, void* target,
                         std::size_t targetSize, const juce::String& description, bool notifyEngine);

    bool perform() override;
    bool undo() override;

    juce::String GetDescription() const override { return m_description; }
    void SetDescription(const juce::String& description) override { m_description = description; }

    const juce::MemoryBlock& GetUndoImage() const { return m_undoImage; }
    const juce::MemoryBlock& GetRedoImage() const { return m_redoImage; }
    std::size_t GetTargetSize() const { return m_targetSize; }

private:
    void Put(const juce::MemoryBlock& image, const char* verb);

    juce::MemoryBlock m_redoImage;
    juce::MemoryBlock m_undoImage;
    void* m_target;
    std::size_t m_targetSize;
    juce::String m_description;
    bool m_notifyEngine;
};

// The pattern area a recording pass changes: the 64 pattern records of the store. The song,
// which the store keeps apart, is no part of it.
constexpr std::size_t kRecordingAreaBytes = kPatternStoreBytes;

class ZRKRecordAction : public ZRKMemoryBlockAction
{
public:
    static constexpr const char* kDescription = "Record Session";

    // source: the engine's copy of the pattern area before the pass; target: the store's.
    ZRKRecordAction(UIEventManagerInterface* owner, const void* source, void* target);
};

} // namespace Morvane::Kelto
