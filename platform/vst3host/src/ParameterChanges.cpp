#include "platform/vst3host/ParameterChanges.h"

#include <algorithm>

namespace Morvane::Vst3 {

namespace {

Sb::tresult Answer(const Sb::TUID queried, const Sb::TUID own, void* self, void** object)
{
    if (object == nullptr)
        return Sb::kInvalidArgument;
    if (Sb::FUnknownPrivate::iidEqual(queried, own) || Sb::FUnknownPrivate::iidEqual(queried, Sb::FUnknown::iid))
    {
        *object = self;
        return Sb::kResultOk;
    }
    *object = nullptr;
    return Sb::kNoInterface;
}

} // namespace

void ParameterValueQueue::Reset(SbVst::ParamID id)
{
    mId = id;
    mCount = 0;
}

Sb::tresult ParameterValueQueue::queryInterface(const Sb::TUID queried, void** object)
{
    return Answer(queried, SbVst::IParamValueQueue::iid, static_cast<SbVst::IParamValueQueue*>(this), object);
}

Sb::tresult ParameterValueQueue::getPoint(Sb::int32 index, Sb::int32& sampleOffset, SbVst::ParamValue& value)
{
    if (index < 0 || index >= mCount)
        return Sb::kResultFalse;
    sampleOffset = mPoints[static_cast<std::size_t>(index)].offset;
    value = mPoints[static_cast<std::size_t>(index)].value;
    return Sb::kResultOk;
}

Sb::tresult ParameterValueQueue::addPoint(Sb::int32 sampleOffset, SbVst::ParamValue value, Sb::int32& index)
{
    // Guests read the points in time order, but the writers of a block (host, editor, MIDI)
    // come one after the other: a point goes after those at or before its offset.
    Sb::int32 at = mCount;
    while (at > 0 && mPoints[static_cast<std::size_t>(at - 1)].offset > sampleOffset)
        --at;
    // The points from `at` move up one place, as far as `last`.
    Sb::int32 last = mCount;
    if (mCount == kPoints)
    {
        // Growing would allocate on the audio thread. The new point is kept: it replaces the
        // last one when it is the latest, else the one before the last makes room, so the
        // latest point (the value the block ends with) stays.
        if (mOverflows != nullptr)
            ++*mOverflows;
        at = at == kPoints ? kPoints - 1 : std::min(at, kPoints - 2);
        last = std::max(at, kPoints - 2);
    }
    else
        ++mCount;
    for (Sb::int32 i = last; i > at; --i)
        mPoints[static_cast<std::size_t>(i)] = mPoints[static_cast<std::size_t>(i - 1)];
    mPoints[static_cast<std::size_t>(at)] = {sampleOffset, value};
    index = at;
    return Sb::kResultOk;
}

void ParameterChanges::Prepare(int parameters)
{
    mQueues = std::vector<ParameterValueQueue>(static_cast<std::size_t>(parameters > 0 ? parameters : 0));
    for (ParameterValueQueue& queue : mQueues)
        queue.mOverflows = &mOverflows;
    mUsed = 0;
}

Sb::tresult ParameterChanges::queryInterface(const Sb::TUID queried, void** object)
{
    return Answer(queried, SbVst::IParameterChanges::iid, static_cast<SbVst::IParameterChanges*>(this), object);
}

SbVst::IParamValueQueue* ParameterChanges::getParameterData(Sb::int32 index)
{
    if (index < 0 || index >= mUsed)
        return nullptr;
    return &mQueues[static_cast<std::size_t>(index)];
}

SbVst::IParamValueQueue* ParameterChanges::addParameterData(const SbVst::ParamID& id, Sb::int32& index)
{
    for (Sb::int32 i = 0; i < mUsed; ++i)
    {
        if (mQueues[static_cast<std::size_t>(i)].mId == id)
        {
            index = i;
            return &mQueues[static_cast<std::size_t>(i)];
        }
    }
    if (mUsed >= static_cast<Sb::int32>(mQueues.size()))
        return nullptr;
    ParameterValueQueue& queue = mQueues[static_cast<std::size_t>(mUsed)];
    queue.Reset(id);
    index = mUsed++;
    return &queue;
}

} // namespace Morvane::Vst3
