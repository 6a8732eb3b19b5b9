/*
 * Brings a guest's module into the process, finds its VST2 entry and can run a logged trial of the
 * opened guest. LoadGuestEntry replaces the library in the caller's holder, loads the path through
 * the platform layer and has FindEntry try entry names against Lookup. The entry, and an effect
 * made from it, point into the module, so the holder must outlive both. The trial calls the guest
 * through its own record and expects it to be open already.
 */
#include "quillax/vst2/GuestLibrary.h"

#include "QuillaxLog.h"

#include "platform/System.h"
#include "platform/vst2/host/GuestEffect.h"

#include <array>
#include <vector>

namespace Morvane::Quillax {

using namespace Vst2;

namespace {

constexpr const char* kInit = "init";

// The arguments are evaluated before Log decides whether to write, so the guest calls made inside
// them happen even when "init" is not logged.
template <class... Pieces>
void Init(const Pieces&... pieces)
{
    Log(kInit, kLogDebug, pieces...);
}

const char* CanDoAnswer(VstIntPtr answer)
{
    switch (answer)
    {
        case -1: return "definitely not!";
        case 0: return "don't know";
        case 1: return "yes";
        default: return "?????";
    }
}

} // namespace

bool GuestLibrary::Load(const std::string& path)
{
    // Frees the module held before, whose handle would otherwise be overwritten and lost; if the
    // new load fails, nothing is loaded.
    Unload();
    mModule = Platform::LoadModule(path);
    return mModule != nullptr;
}

void* GuestLibrary::Lookup(const char* name) const
{
    return Platform::FindModuleSymbol(mModule, name);
}

void GuestLibrary::Unload()
{
    Platform::FreeModule(mModule);
    // Cleared so that the destructor does not free the same handle again after an explicit Unload.
    mModule = nullptr;
}

VSTPluginMainProc LoadGuestEntry(std::unique_ptr<GuestLibrary>& holder, const std::string& path)
{
    // Function pointers taken from the earlier library are dead after this.
    holder.reset();
    holder = std::make_unique<GuestLibrary>();
    if (!holder->Load(path))
    {
        Log("process", kLogNotice, "Library not found - Path = ", path);
        // The holder keeps an object with nothing loaded, so it is not null after a failure.
        return nullptr;
    }
    Log("process", kLogNotice, "Loaded.");
    GuestLibrary& library = *holder;
    return FindEntry([&library](const char* name) { return library.Lookup(name); });
}

bool CheckPlatformSizes()
{
    Init("*** This is a 64 Bit Build! ***");
    Init("VstIntPtr = ", sizeof(VstIntPtr), " Bytes, VstInt32 = ", sizeof(VstInt32), " Bytes, Pointer = ", sizeof(void*),
         " Bytes, AEffect = ", sizeof(AEffect), " Bytes");
    return true;
}

void InitCheckSequence(const GuestEffect& guest)
{
    AEffect* effect = &guest.Effect();
    Init("HOST> Init check sequence...");
    Init("HOST> Gathering properties...");
    Init("Name = ", guest.Text(effGetEffectName));
    Init("Vendor = ", guest.Text(effGetVendorString));
    Init("Product = ", guest.Text(effGetProductString));
    Init("numPrograms = ", effect->numPrograms);
    Init("numParams = ", effect->numParams);
    Init("numInputs = ", effect->numInputs);
    Init("numOutputs = ", effect->numOutputs);

    for (VstInt32 i = 0; i < effect->numPrograms; ++i)
    {
        // One byte longer than the text size, and the last byte is forced to zero below, so a name
        // that fills the buffer still ends.
        std::array<char, kEffectTextBytes + 1> name{};
        // An answer of 0 means the guest gives no name by index. It is then switched to each
        // program in turn to read the current name, which leaves the last one selected;
        // CreateEffect goes back to program 0 afterwards.
        if (effect->dispatcher(effect, effGetProgramNameIndexed, i, 0, name.data(), 0.0f) == 0)
        {
            effect->dispatcher(effect, effSetProgram, 0, i, nullptr, 0.0f);
            effect->dispatcher(effect, effGetProgramName, 0, 0, name.data(), 0.0f);
        }
        name.back() = '\0';
        Init("Program ", i, ": ", name.data());
    }
    Init("Iterate Program OK");

    for (VstInt32 j = 0; j < effect->numParams; ++j)
    {
        const std::string name = guest.Text(effGetParamName, j);
        const std::string label = guest.Text(effGetParamLabel, j);
        const std::string display = guest.Text(effGetParamDisplay, j);
        const float value = effect->getParameter(effect, j);
        Init("Param ", j, ": ", name, '[', display, ',', label, "] normalized = ", value);
    }
    Init("Iterate parameters OK");

    for (const char* capability : {"receiveVstEvents", "receiveVstMidiEvent", "midiProgramNames"})
    {
        Init("Can do ", capability);
        const VstIntPtr answer =
            effect->dispatcher(effect, effCanDo, 0, 0, const_cast<char*>(capability), 0.0f);
        Init(CanDoAnswer(answer));
        Init("");
    }
    Init("Can-Do OK");

    // The probe: zeroed 512-frame buffers, no array at all for a count of 0.
    constexpr VstInt32 kFrames = 512;
    // One separate buffer per channel, so the guest's outputs do not overlap here as the fake
    // host's spare channels do.
    std::vector<std::vector<float>> inputs(static_cast<std::size_t>(effect->numInputs), std::vector<float>(kFrames));
    std::vector<std::vector<float>> outputs(static_cast<std::size_t>(effect->numOutputs), std::vector<float>(kFrames));
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    for (auto& channel : inputs)
        inputPointers.push_back(channel.data());
    for (auto& channel : outputs)
        outputPointers.push_back(channel.data());
    Init("HOST> Resume effect...");
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    // The same buffers serve all five blocks, and the output is not examined.
    for (int block = 0; block < 5; ++block)
    {
        Init("HOST> Process Replacing...");
        effect->processReplacing(effect, inputPointers.empty() ? nullptr : inputPointers.data(),
                                 outputPointers.empty() ? nullptr : outputPointers.data(), kFrames);
    }
    Init("HOST> Suspend effect...");
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    Init("HOST> Done...");
}

} // namespace Morvane::Quillax
