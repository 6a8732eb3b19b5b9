#pragma once

// Parameter changes for one process call: a queue of points per parameter that changed.
// All storage is sized by Prepare (off the audio thread); the process path only fills and
// clears it.

#include "platform/vst3host/Vst3Kit.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace Morvane::Vst3 {

class ParameterValueQueue final : public SbVst::IParamValueQueue
{
public:
    static constexpr int kPoints = 5;

    void Reset(SbVst::ParamID id);
    // Points past kPoints replace the last one (counted in the owner's overflow count).
    bool Full() const { return mCount >= kPoints; }

    Sb::tresult PLUGIN_API queryInterface(const Sb::TUID queried, void** object) override;
    Sb::uint32 PLUGIN_API addRef() override { return 1; }
    Sb::uint32 PLUGIN_API release() override { return 1; }
    SbVst::ParamID PLUGIN_API getParameterId() override { return mId; }
    Sb::int32 PLUGIN_API getPointCount() override { return mCount; }
    Sb::tresult PLUGIN_API getPoint(Sb::int32 index, Sb::int32& sampleOffset, SbVst::ParamValue& value) override;
    Sb::tresult PLUGIN_API addPoint(Sb::int32 sampleOffset, SbVst::ParamValue value, Sb::int32& index) override;

private:
    struct Point
    {
        Sb::int32 offset = 0;
        SbVst::ParamValue value = 0.0;
    };
    friend class ParameterChanges;
    SbVst::ParamID mId = 0;
    Sb::int32 mCount = 0;
    std::array<Point, kPoints> mPoints{};
    std::int64_t* mOverflows = nullptr;
};

class ParameterChanges final : public SbVst::IParameterChanges
{
public:
    ParameterChanges() = default;
    ParameterChanges(const ParameterChanges&) = delete;
    ParameterChanges& operator=(const ParameterChanges&) = delete;

    // Room for `parameters` queues; drops what was queued.
    void Prepare(int parameters);
    // Empties every queue (keeps the room).
    void Clear() { mUsed = 0; }
    int Capacity() const { return static_cast<int>(mQueues.size()); }
    // Points that replaced a full queue's last one, over the object's life.
    std::int64_t Overflows() const { return mOverflows; }

    Sb::tresult PLUGIN_API queryInterface(const Sb::TUID queried, void** object) override;
    Sb::uint32 PLUGIN_API addRef() override { return 1; }
    Sb::uint32 PLUGIN_API release() override { return 1; }
    Sb::int32 PLUGIN_API getParameterCount() override { return mUsed; }
    SbVst::IParamValueQueue* PLUGIN_API getParameterData(Sb::int32 index) override;
    // The queue of `id` (a new one when it has none yet); null when every queue is taken.
    SbVst::IParamValueQueue* PLUGIN_API addParameterData(const SbVst::ParamID& id, Sb::int32& index) override;

private:
    std::vector<ParameterValueQueue> mQueues;
    Sb::int32 mUsed = 0;
    std::int64_t mOverflows = 0;
};

} // namespace Morvane::Vst3
