// The binary faces of the kit's plug-in objects: every entry checks its pointers, calls the
// object and catches whatever the plug-in throws, so nothing unwinds into the host.

#include "BinaryTables.h"

#include "platform/aax/AAX_CEffectGUI.h"
#include "platform/aax/AAX_CEffectParameters.h"
#include "platform/aax/AAX_Exports.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <string>

namespace Morvane::Aax {

namespace {

// Shared by all threads that log. Null, the starting value, means that messages are dropped.
std::atomic<AAX_KitLogSink> gLogSink{nullptr};

// Runs one call into the plug-in and turns a throw into a logged error and a result code. `call`
// only names the entry in the log line. The std::exception handler comes first because it can add
// what(); anything else, such as a thrown int, reaches the catch-all and is logged by name alone.
// Both handlers then fall through to the common return.
template <class F>
AAX_Result Guard(const char* call, F&& body)
{
    try
    {
        return body();
    }
    catch (const std::exception& error)
    {
        AAX_KitLog(kAAX_KitLogError, std::string("exception in ") + call + ": " + error.what());
    }
    catch (...)
    {
        AAX_KitLog(kAAX_KitLogError, std::string("exception in ") + call);
    }
    return AAX_ERROR_PLUGIN_EXCEPTION;
}

// Copies as much text as fits and still reports success when it had to cut. Callers run it inside
// Guard, and a null or empty buffer is refused because there would be no room even for the
// terminator.
AAX_Result CopyText(const std::string& text, char* out, std::int32_t capacity)
{
    if (out == nullptr || capacity <= 0)
        return AAX_ERROR_INVALID_ARGUMENT;
    // One byte is kept back for the terminator: "Level" into a capacity of 4 gives min(5, 3) = 3,
    // so the host reads "Lev". The check above keeps capacity - 1 from wrapping round.
    const std::size_t bytes = std::min(text.size(), static_cast<std::size_t>(capacity) - 1);
    std::memcpy(out, text.data(), bytes);
    out[bytes] = '\0';
    return AAX_SUCCESS;
}

//------------------------------------------------------------------------------------------
// Effect parameters

AAX_CEffectParameters* Effect(void* object)
{
    // A void pointer can only be cast back to the type it was made from, so the face's object
    // pointer must have been stored as an AAX_CEffectParameters*, not as a pointer to the
    // plug-in's derived class.
    return static_cast<AAX_CEffectParameters*>(object);
}

// The parameter named by `id`, or null (answered with AAX_ERROR_INVALID_PARAMETER_ID).
AAX_IParameter* Parameter(void* object, AAX_CParamID id)
{
    // `object` must already be known to be non-null; a null `id` is answered here without asking
    // the manager.
    return id != nullptr ? Effect(object)->Parameters().GetParameterByID(id) : nullptr;
}

// The counting entries return a count rather than a result code, so a null object is answered with
// 0.
std::uint32_t EffectAddRef(void* object)
{
    return object != nullptr ? Effect(object)->AddRef() : 0;
}

std::uint32_t EffectRelease(void* object)
{
    return object != nullptr ? Effect(object)->Release() : 0;
}

// A null controller is not refused here but handed on, so an effect can be initialised without
// one. EffectInit runs within this call, which is why its exceptions end up in this Guard.
AAX_Result EffectInitialize(void* object, AAX_IController* controller)
{
    if (object == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return Guard("Initialize", [&] { return Effect(object)->Initialize(controller); });
}

AAX_Result EffectResetFieldData(void* object, AAX_CFieldIndex field, void* data, std::uint32_t size)
{
    if (object == nullptr || data == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return Guard("ResetFieldData", [&] { return Effect(object)->ResetFieldData(field, data, size); });
}

AAX_Result EffectGetNumberOfParameters(void* object, std::int32_t* count)
{
    if (object == nullptr || count == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *count = Effect(object)->Parameters().NumParameters();
    return AAX_SUCCESS;
}

// An index outside the list is an invalid argument, not an invalid parameter ID: with two
// parameters, index 2 gets a null parameter from the manager and AAX_ERROR_INVALID_ARGUMENT. The
// buffer itself is checked later, by CopyText.
AAX_Result EffectGetParameterIDFromIndex(void* object, std::int32_t index, char* id, std::int32_t capacity)
{
    if (object == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    const AAX_IParameter* parameter = Effect(object)->Parameters().GetParameter(index);
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_ARGUMENT;
    return Guard("GetParameterIDFromIndex", [&] { return CopyText(parameter->Identifier(), id, capacity); });
}

AAX_Result EffectGetParameterName(void* object, AAX_CParamID id, char* name, std::int32_t capacity)
{
    if (object == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    const AAX_IParameter* parameter = Parameter(object, id);
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    return Guard("GetParameterName", [&] { return CopyText(parameter->Name(), name, capacity); });
}

// Common path of the single-value getters: check the pointers, find the parameter, then let `read`
// fetch one property. `*out` is written only on success, so a host that ignores the result code
// sees its old value. The lambdas cast to the fixed-width types of the binary interface where the
// kit's own type may differ.
template <class T, class Read>
AAX_Result ReadParameter(void* object, AAX_CParamID id, T* out, Read read)
{
    if (object == nullptr || out == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    const AAX_IParameter* parameter = Parameter(object, id);
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    *out = read(*parameter);
    return AAX_SUCCESS;
}

AAX_Result EffectGetParameterNormalizedValue(void* object, AAX_CParamID id, double* value)
{
    return ReadParameter(object, id, value, [](const AAX_IParameter& p) { return p.GetNormalizedValue(); });
}

AAX_Result EffectGetParameterDefaultNormalizedValue(void* object, AAX_CParamID id, double* value)
{
    return ReadParameter(object, id, value, [](const AAX_IParameter& p) { return p.GetNormalizedDefaultValue(); });
}

AAX_Result EffectGetParameterNumberOfSteps(void* object, AAX_CParamID id, std::int32_t* steps)
{
    return ReadParameter(object, id, steps,
                         [](const AAX_IParameter& p) { return static_cast<std::int32_t>(p.GetNumberOfSteps()); });
}

AAX_Result EffectGetParameterType(void* object, AAX_CParamID id, std::int32_t* type)
{
    return ReadParameter(object, id, type, [](const AAX_IParameter& p) { return static_cast<std::int32_t>(p.GetType()); });
}

AAX_Result EffectGetParameterIsAutomatable(void* object, AAX_CParamID id, AAX_CBoolean* automatable)
{
    return ReadParameter(object, id, automatable,
                         [](const AAX_IParameter& p) { return static_cast<AAX_CBoolean>(p.Automatable()); });
}

// Formats the value passed in, not the parameter's current one, so a host can ask for the text of
// any position. Two limits apply: `maxChars` goes to the parameter's own formatting, while
// `capacity` bounds the bytes CopyText writes, terminator included.
AAX_Result EffectGetParameterValueString(void* object, AAX_CParamID id, double normalizedValue,
                                         std::int32_t maxChars, char* text, std::int32_t capacity)
{
    if (object == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    const AAX_IParameter* parameter = Parameter(object, id);
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    return Guard("GetParameterValueString", [&] {
        std::string value;
        // A parameter that can't format the value ends the call before CopyText, leaving the
        // host's buffer as it was.
        if (!parameter->GetNormalizedValueString(normalizedValue, maxChars, &value))
            return AAX_ERROR_INVALID_ARGUMENT;
        return CopyText(value, text, capacity);
    });
}

// Unlike the getters, this does not look the parameter up first. The effect does so itself and can
// report an unknown identifier or a NaN to the kit's log as well as by its result.
AAX_Result EffectUpdateParameterNormalizedValue(void* object, AAX_CParamID id, double value, std::int32_t source)
{
    if (object == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return Guard("UpdateParameterNormalizedValue", [&] {
        return Effect(object)->UpdateParameterNormalizedValue(id, value, static_cast<AAX_EUpdateSource>(source));
    });
}

AAX_Result EffectGenerateCoefficients(void* object)
{
    if (object == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return Guard("GenerateCoefficients", [&] { return Effect(object)->GenerateCoefficients(); });
}

AAX_Result EffectGetNumberOfChunks(void* object, std::int32_t* count)
{
    if (object == nullptr || count == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return Guard("GetNumberOfChunks", [&] { return Effect(object)->GetNumberOfChunks(count); });
}

AAX_Result EffectGetChunkIDFromIndex(void* object, std::int32_t index, AAX_CTypeID* chunkId)
{
    if (object == nullptr || chunkId == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return Guard("GetChunkIDFromIndex", [&] { return Effect(object)->GetChunkIDFromIndex(index, chunkId); });
}

AAX_Result EffectGetChunkSize(void* object, AAX_CTypeID chunkId, std::uint32_t* size)
{
    if (object == nullptr || size == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return Guard("GetChunkSize", [&] { return Effect(object)->GetChunkSize(chunkId, size); });
}

// Only the pointers are checked here. Whether the chunk ID is known and whether fCapacity is large
// enough is decided by the effect, so the host must fill in fCapacity before the call.
AAX_Result EffectGetChunk(void* object, AAX_CTypeID chunkId, AAX_SPlugInChunk* chunk)
{
    if (object == nullptr || chunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return Guard("GetChunk", [&] { return Effect(object)->GetChunk(chunkId, chunk); });
}

AAX_Result EffectSetChunk(void* object, AAX_CTypeID chunkId, const AAX_SPlugInChunk* chunk)
{
    if (object == nullptr || chunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return Guard("SetChunk", [&] { return Effect(object)->SetChunk(chunkId, chunk); });
}

AAX_Result EffectCompareActiveChunk(void* object, const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual)
{
    if (object == nullptr || chunk == nullptr || isEqual == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return Guard("CompareActiveChunk", [&] { return Effect(object)->CompareActiveChunk(chunk, isEqual); });
}

//------------------------------------------------------------------------------------------
// GUI

AAX_CEffectGUI* GUI(void* object)
{
    // The same rule as for Effect: the stored pointer must have been an AAX_CEffectGUI* when it
    // became a void pointer.
    return static_cast<AAX_CEffectGUI*>(object);
}

std::uint32_t GUIAddRef(void* object)
{
    return object != nullptr ? GUI(object)->AddRef() : 0;
}

// Runs without Guard. A throw from the view's teardown is dealt with inside the object's own
// Release, which logs it as an exception in the final release and still frees the object.
std::uint32_t GUIRelease(void* object)
{
    return object != nullptr ? GUI(object)->Release() : 0;
}

AAX_Result GUIInitialize(void* object, AAX_IController* controller, AAX_BinaryEffectParameters* effect)
{
    if (object == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return Guard("Initialize", [&] {
        // The host knows the effect only by its binary face, so the face is turned back into the
        // kit's object before the GUI gets it. FromBinary gives null for a face of another kind,
        // and that null is then passed on.
        return GUI(object)->Initialize(controller, AAX_CEffectParameters::FromBinary(effect));
    });
}

// A null container is a valid argument: it takes the present container away from the GUI.
AAX_Result GUISetViewContainer(void* object, AAX_IViewContainer* container)
{
    if (object == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return Guard("SetViewContainer", [&] { return GUI(object)->SetViewContainer(container); });
}

AAX_Result GUIGetViewSize(void* object, AAX_Point* size)
{
    if (object == nullptr || size == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return Guard("GetViewSize", [&] { return GUI(object)->GetViewSize(size); });
}

AAX_Result GUITimerWakeup(void* object)
{
    if (object == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return Guard("TimerWakeup", [&] { return GUI(object)->TimerWakeup(); });
}

//------------------------------------------------------------------------------------------
// Class factories

AAX_Result CreateEffectParameters(void* proc, void** object)
{
    if (proc == nullptr || object == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *object = nullptr;
    // The output was set to null before this point, so a creator that throws or returns null can't
    // leave a stale pointer with the host.
    return Guard("Create_EffectParameters", [&] {
        // The cast can't be checked: the registered function must take nothing and return exactly
        // AAX_CEffectParameters*. One declared to return a derived class would have another type,
        // and calling it this way would be undefined.
        AAX_CEffectParameters* created = reinterpret_cast<AAX_CEffectParameters* (*)()>(proc)();
        if (created == nullptr)
            return AAX_ERROR_NULL_OBJECT;
        *object = created->Binary();
        return AAX_SUCCESS;
    });
}

AAX_Result CreateEffectGUI(void* proc, void** object)
{
    if (proc == nullptr || object == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *object = nullptr;
    return Guard("Create_EffectGUI", [&] {
        // Here the registered function must return exactly AAX_CEffectGUI*. What the host receives
        // is the object's binary face, not this pointer.
        AAX_CEffectGUI* created = reinterpret_cast<AAX_CEffectGUI* (*)()>(proc)();
        if (created == nullptr)
            return AAX_ERROR_NULL_OBJECT;
        *object = created->Binary();
        return AAX_SUCCESS;
    });
}

const AAX_BinaryClassFactory kEffectParametersFactory{kAAX_ProcPtrID_Create_EffectParameters, &CreateEffectParameters};
const AAX_BinaryClassFactory kEffectGUIFactory{kAAX_ProcPtrID_Create_EffectGUI, &CreateEffectGUI};

} // namespace

namespace Detail {

// Filled by position, so the order must follow the fields of AAX_BinaryEffectParametersCalls.
// Neighbours with the same signature, such as AddRef and Release or the current and default value
// getters, could be swapped without a compile error. The extern declaration in the header gives
// this const table external linkage.
const AAX_BinaryEffectParametersCalls kEffectParametersCalls{
    &EffectAddRef,
    &EffectRelease,
    &EffectInitialize,
    &EffectResetFieldData,
    &EffectGetNumberOfParameters,
    &EffectGetParameterIDFromIndex,
    &EffectGetParameterName,
    &EffectGetParameterNormalizedValue,
    &EffectGetParameterDefaultNormalizedValue,
    &EffectGetParameterNumberOfSteps,
    &EffectGetParameterType,
    &EffectGetParameterIsAutomatable,
    &EffectGetParameterValueString,
    &EffectUpdateParameterNormalizedValue,
    &EffectGenerateCoefficients,
    &EffectGetNumberOfChunks,
    &EffectGetChunkIDFromIndex,
    &EffectGetChunkSize,
    &EffectGetChunk,
    &EffectSetChunk,
    &EffectCompareActiveChunk,
};

const AAX_BinaryEffectGUICalls kEffectGUICalls{
    &GUIAddRef, &GUIRelease, &GUIInitialize, &GUISetViewContainer, &GUIGetViewSize, &GUITimerWakeup,
};

} // namespace Detail

// Null turns logging off. A thread that has already loaded the old sink may still call it after
// this returns, so that function must stay callable.
void AAX_SetKitLogSink(AAX_KitLogSink sink)
{
    gLogSink.store(sink, std::memory_order_release);
}

void AAX_KitLog(int level, std::string_view message)
{
    // The pointer is loaded once and kept, so a sink removed between the test and the call can't
    // turn into a call through null.
    if (AAX_KitLogSink sink = gLogSink.load(std::memory_order_acquire))
        sink(level, message);
}

// Any other procedure ID gets null. The factories are constants with static storage, so the caller
// neither frees them nor has to copy them.
const AAX_BinaryClassFactory* AAX_GetClassFactory(std::int32_t procId)
{
    switch (procId)
    {
    case kAAX_ProcPtrID_Create_EffectParameters: return &kEffectParametersFactory;
    case kAAX_ProcPtrID_Create_EffectGUI: return &kEffectGUIFactory;
    default: return nullptr;
    }
}

} // namespace Morvane::Aax
