/*
 * Restores a block of memory from compressed copies. The source is read only in the constructor
 * and may go away afterwards, while the target pointer is used again on each undo and redo. Both
 * of these end in Put, which writes the image, then tells the engine if asked to, then reports the
 * step.
 */
#include "model/undo/ZRKMemoryBlockAction.h"

#include "model/UIEventManagerInterface.h"
#include "model/undo/UndoImages.h"

#include <algorithm>

namespace Morvane::Kelto {

namespace {
// The short event that tells the engine the whole pattern area changed.
constexpr int kWholeAreaEventA = 16;
constexpr int kWholeAreaEventB = 39;
}

ZRKMemoryBlockAction::ZRKMemoryBlockAction(UIEventManagerInterface* owner, const void* source, std::size_t sourceSize,
                                           void* target, std::size_t targetSize, const juce::String& description,
                                           bool notifyEngine)
    : ZRKUndoableAction(owner), m_target(target), m_targetSize(target != nullptr ? targetSize : 0),
      m_description(description), m_notifyEngine(notifyEngine)
{
    if (source != nullptr)
        CompressImage(source, sourceSize, kPatternImageLevel, m_undoImage);
}

// An image shorter than the target changes only its start: 100 bytes over a target of 160 leave
// the last 60 as they are. An empty image writes nothing, but the event and the text still go out.
void ZRKMemoryBlockAction::Put(const juce::MemoryBlock& image, const char* verb)
{
    InflateImageOver(image, m_target, m_targetSize);
    if (m_notifyEngine && GetOwner() != nullptr)
        GetOwner()->PostMotionLaneRefresh(kWholeAreaEventA, kWholeAreaEventB);
    NotifyChange(juce::String(verb) + "\n" + m_description, true);
}

bool ZRKMemoryBlockAction::perform()
{
    if (IsUndone())
        Put(m_redoImage, "Redo");
    return true;
}

bool ZRKMemoryBlockAction::undo()
{
    SetUndone();
    // Has to precede Put, which overwrites the bytes that redo needs.
    if (m_target != nullptr)
        CompressImage(m_target, m_targetSize, kPatternImageLevel, m_redoImage);
    Put(m_undoImage, "Undo");
    return true;
}

ZRKRecordAction::ZRKRecordAction(UIEventManagerInterface* owner, const void* source, void* target)
    : ZRKMemoryBlockAction(owner, source, kRecordingAreaBytes, target, kRecordingAreaBytes, kDescription, true)
{
}

} // namespace Morvane::Kelto
