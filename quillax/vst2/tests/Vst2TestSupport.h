#pragma once

// What the VST2 guest tests share: the recording guest loaded by the test too (to script
// it and read its journal), and an instance whose fake host loads it the way the guest
// set-up does (made, accepted, created), opened by our test host.

#include "QuillaxTestSupport.h"
#include "RecordingGuest.h"

#include "quillax/GuestSetUp.h"
#include "quillax/vst2/CFakeHostVST2.h"

#include "platform/System.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Morvane::Quillax::Testing {

using RecordingGuest::Call;
using RecordingGuest::CallKind;

class RecordingLibrary
{
public:
    explicit RecordingLibrary(const char* path = RECORDING_GUEST_FULL) : mPath(path), mModule(Platform::LoadModule(path))
    {
        if (mModule == nullptr)
            throw std::runtime_error(std::string("cannot load ") + path);
        auto script = reinterpret_cast<RecordingGuest::ScriptProc>(Platform::FindModuleSymbol(mModule, RecordingGuest::kScriptEntry));
        mCallHost = reinterpret_cast<RecordingGuest::CallHostProc>(Platform::FindModuleSymbol(mModule, RecordingGuest::kCallHostEntry));
        if (script != nullptr)
        {
            mScript = script();
            RecordingGuest::Reset(*mScript);
        }
    }
    ~RecordingLibrary() { Platform::FreeModule(mModule); }
    RecordingLibrary(const RecordingLibrary&) = delete;
    RecordingLibrary& operator=(const RecordingLibrary&) = delete;

    const std::string& Path() const { return mPath; }
    RecordingGuest::Script& Script() { return *mScript; }

    // The guest calls its host (as its editor or parameter thread would).
    Vst2::VstIntPtr CallHost(Vst2::VstInt32 opcode, Vst2::VstInt32 index = 0, Vst2::VstIntPtr value = 0, void* ptr = nullptr,
                             float opt = 0.0f)
    {
        return mCallHost(opcode, index, value, ptr, opt);
    }

    std::vector<Call> Calls(CallKind kind) const
    {
        std::vector<Call> found;
        for (const Call& call : All())
            if (call.kind == kind)
                found.push_back(call);
        return found;
    }
    std::vector<Call> All() const
    {
        const int count = std::min(mScript->callCount.load(), RecordingGuest::kMaxCalls);
        return std::vector<Call>(mScript->calls, mScript->calls + count);
    }
    // The dispatcher opcodes received, in order, leaving out the text and value queries.
    std::vector<Vst2::VstInt32> Opcodes() const
    {
        std::vector<Vst2::VstInt32> opcodes;
        for (const Call& call : Calls(CallKind::kDispatch))
            if (!IsQuery(call.opcode))
                opcodes.push_back(call.opcode);
        return opcodes;
    }
    void Clear() { mScript->callCount.store(0); }

    static bool IsQuery(Vst2::VstInt32 opcode)
    {
        using namespace Vst2;
        return opcode == effGetVendorString || opcode == effGetVendorVersion || opcode == effGetParamName ||
               opcode == effGetEffectName || opcode == effGetProductString || opcode == effGetParamLabel ||
               opcode == effGetParamDisplay || opcode == effGetProgramNameIndexed || opcode == effGetProgramName ||
               opcode == effGetChunk;
    }

private:
    std::string mPath;
    void* mModule = nullptr;
    RecordingGuest::Script* mScript = nullptr;
    RecordingGuest::CallHostProc mCallHost = nullptr;
};

// An instance on the VST2 fake host of a guest library, as the guest set-up makes it.
struct GuestInstance
{
    Quillax_Parameters* parameters = nullptr;
    CFakeHostVST2* fakeHost = nullptr;  // null when the guest was refused
    std::unique_ptr<QuillaxHost::Instance> instance;

    explicit GuestInstance(const std::string& path, float sampleRate = 44100.0f, int maxBlockLength = 4096)
    {
        parameters = new Quillax_Parameters([&](Quillax_Parameters& owner) {
            auto made = MakeFakeHost(owner, kGuestKind, path);
            auto* vst2 = static_cast<CFakeHostVST2*>(made.get());
            auto accepted = AcceptGuest(std::move(made));
            fakeHost = accepted != nullptr ? vst2 : nullptr;
            return accepted;
        });
        instance = std::make_unique<QuillaxHost::Instance>(OwnComponent(), parameters->Binary(), sampleRate, maxBlockLength);
    }
};

inline std::vector<std::string> Ids(const std::vector<QuillaxHost::ParameterInfo>& parameters)
{
    std::vector<std::string> ids;
    for (const auto& parameter : parameters)
        ids.push_back(parameter.id);
    return ids;
}

} // namespace Morvane::Quillax::Testing
