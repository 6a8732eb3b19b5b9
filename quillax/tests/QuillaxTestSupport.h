#pragma once

// What the adapter's tests share: a fake guest host that records what it is asked, and an
// instance of Quillax_Parameters on such a fake, opened by our test host (quillax_host) the
// way an AAX host opens one.

#include "quillax-host/Description.h"
#include "quillax-host/Instance.h"
#include "quillax/Quillax_Parameters.h"
#include "quillax/guest/QuillaxConstants.h"

#include "base/core/Log.h"
#include "platform/aax/AAX_Exports.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace Morvane::Quillax::Testing {

using namespace Morvane::Aax;

// The folder the resource lookup takes for the library's own (TestEnvironment.cpp): the
// first place "log.conf" is looked for.
std::filesystem::path ModuleFolder();

// A log line from its category on, "<category> | <level> | <message>", as the log formats it.
inline std::string LogTail(std::string_view category, int level, std::string_view message)
{
    const std::string line = CLog::ComposeLine(0, 0, category, level, message);
    return line.substr(line.find(category), line.size() - line.find(category) - 1);
}

// The calls a fake received, in order, as text ("SetEditorParameter 3 0.7"). Outlives the
// fake, so that its deletion can be seen. Process calls are counted only: the audio path
// must not allocate.
class FakeJournal
{
public:
    void Add(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mCalls.push_back(call);
    }
    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCalls;
    }
    // The calls that start with `prefix`.
    std::vector<std::string> Calls(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& call : Calls())
            if (call.rfind(prefix, 0) == 0)
                found.push_back(call);
        return found;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mCalls.clear();
    }

    std::atomic<int> processCalls{0};

private:
    mutable std::mutex mMutex;
    std::vector<std::string> mCalls;
};

template <class... Pieces>
std::string Text(const Pieces&... pieces)
{
    std::ostringstream text;
    (text << ... << pieces);
    return text.str();
}

class FakeGuestHost : public IFakeHost
{
public:
    FakeGuestHost(Quillax_Parameters* owner, std::shared_ptr<FakeJournal> journal, int parameterCount,
                  float value = 0.25f)
        : IFakeHost(owner),
          mJournal(std::move(journal)),
          mValues(static_cast<std::size_t>(parameterCount), value),
          mDefault(value)
    {
    }
    ~FakeGuestHost() override { mJournal->Add("deleted"); }

    void CreateEffect() override { mJournal->Add("CreateEffect"); }
    void Start() override
    {
        mJournal->Add("Start");
        MaybeThrow("Start");
    }
    void Quit() override
    {
        mJournal->Add("Quit");
        MaybeThrow("Quit");
    }
    std::string GetVendorString() override { return "Morvane"; }
    std::string GetVersionString() override { return "V1.1.4"; }
    std::int32_t GetUniqueID() override { return 0; }
    std::int32_t GetParameterCount() override { return static_cast<std::int32_t>(mValues.size()); }
    bool GetParameterInfo(std::int32_t index, std::string& name, float& value) override
    {
        name = "Guest " + std::to_string(index);
        value = static_cast<float>(infoGivesDefault ? mDefault : mValues.at(static_cast<std::size_t>(index)));
        return true;
    }
    void Process(const Quillax_AlgorithmContext* context) override
    {
        mJournal->processCalls.fetch_add(1);
        MaybeThrow("Process");
        if (onProcess)
            onProcess(context);
    }
    void AddInputChangeForProcessing(std::int32_t index, double value) override
    {
        mJournal->Add(Text("AddInputChangeForProcessing ", index, ' ', value));
        mValues.at(static_cast<std::size_t>(index)) = value;
    }
    void SetEditorParameter(std::int32_t index, double value) override
    {
        mJournal->Add(Text("SetEditorParameter ", index, ' ', value));
        MaybeThrow("SetEditorParameter");
    }
    void CloseGUI() override
    {
        mJournal->Add("CloseGUI");
        MaybeThrow("CloseGUI");
    }
    void CreateGUI(Aax::AAX_IViewContainer* container) override
    {
        mJournal->Add(Text("CreateGUI ", container != nullptr ? container->GetType() : -1, ' ',
                           container != nullptr ? container->GetPtr() : nullptr));
        MaybeThrow("CreateGUI");
    }
    void GetViewSize(float& width, float& height) override
    {
        mJournal->Add("GetViewSize");
        MaybeThrow("GetViewSize");
        if (viewSize)
        {
            width = viewSize->first;
            height = viewSize->second;
        }
    }
    std::int32_t TimerWakeup() override
    {
        mJournal->Add("TimerWakeup");
        MaybeThrow("TimerWakeup");
        return 0;
    }
    std::int32_t GetChunk(std::int32_t& size, void* destination, std::int32_t capacity) override
    {
        mJournal->Add(Text("GetChunk ", destination != nullptr ? "into" : "size", ' ', capacity));
        MaybeThrow("GetChunk");
        if (onGetChunk)
            onGetChunk();
        const std::lock_guard<std::mutex> lock(chunkMutex);
        const auto length = static_cast<std::int32_t>(chunk.size());
        size = length + 60;
        if (destination != nullptr && length <= capacity && length > 0)
            std::memcpy(destination, chunk.data(), chunk.size());
        return length;
    }
    void SetChunk(std::int32_t size, const void* data) override
    {
        mJournal->Add(Text("SetChunk ", size));
        MaybeThrow("SetChunk");
        if (onSetChunk)
            onSetChunk();
        if (size < 60)
            return;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        const std::lock_guard<std::mutex> lock(chunkMutex);
        chunk.assign(bytes, bytes + (size - 60));
    }
    double GetParameterValue(std::int32_t index) override
    {
        return unknownValues ? -1.0 : mValues.at(static_cast<std::size_t>(index));
    }

    // The guest moves one of its parameters and tells its host, as a guest's automation does.
    void Automate(std::int32_t index, double value)
    {
        mValues.at(static_cast<std::size_t>(index)) = value;
        mOwner->SetParameterNormalizedValue(std::to_string(index).c_str(), value);
    }
    double Value(std::int32_t index) const { return mValues.at(static_cast<std::size_t>(index)); }

    std::function<void(const Quillax_AlgorithmContext*)> onProcess;
    std::function<void()> onSetChunk;
    std::function<void()> onGetChunk;  // before the chunk is read
    std::optional<std::pair<float, float>> viewSize;
    std::mutex chunkMutex;  // the guest's chunk, for a test that changes it from another thread
    std::vector<std::uint8_t> chunk;
    bool unknownValues = false;     // GetParameterValue answers -1.0
    bool infoGivesDefault = false;  // GetParameterInfo gives the first value, as a VST3 guest does
    std::string throwIn;            // the call that throws a std::runtime_error

private:
    void MaybeThrow(const char* call)
    {
        if (throwIn == call)
            throw std::runtime_error(std::string(call) + " failed");
    }

    std::shared_ptr<FakeJournal> mJournal;
    std::vector<double> mValues;
    double mDefault;
};

// This library's description as our host records it (made once).
inline const QuillaxHost::Description& OwnDescription()
{
    static const QuillaxHost::Description description = QuillaxHost::Describe(&Aax::GetEffectDescriptions);
    return description;
}

inline const QuillaxHost::Component& OwnComponent()
{
    return OwnDescription().effects.at(0).components.at(0);
}

// One instance on a fake guest host (or on none), opened by the host: the fake's journal,
// the fake and the parameters object stay reachable while the instance lives.
struct FakeInstance
{
    std::shared_ptr<FakeJournal> journal = std::make_shared<FakeJournal>();
    FakeGuestHost* fake = nullptr;
    Quillax_Parameters* parameters = nullptr;
    std::unique_ptr<QuillaxHost::Instance> instance;

    // parameterCount < 0: no fake host at all.
    explicit FakeInstance(int parameterCount = 12, int maxBlockLength = 4096, float sampleRate = 44100.0f)
    {
        parameters = new Quillax_Parameters([&](Quillax_Parameters& owner) -> std::unique_ptr<IFakeHost> {
            if (parameterCount < 0)
                return nullptr;
            auto made = std::make_unique<FakeGuestHost>(&owner, journal, parameterCount);
            fake = made.get();
            return made;
        });
        instance = std::make_unique<QuillaxHost::Instance>(OwnComponent(), parameters->Binary(), sampleRate,
                                                           maxBlockLength);
    }
};

} // namespace Morvane::Quillax::Testing
