#pragma once

// The one object of a plug-in instance through which every plug-in parameter is read and
// written by its id, and through which every parameter gets its display name. It owns the
// parameter value store; the names show the pad attributes of the project filter manager's
// current preset (drum category codes, the labels of the six assignable knobs).
//
// The host sees ids 0-768; ids 0-2986 are the state's parameter list. Ids that no table
// names are called "Unused <id>" below 769 and have the empty name from 769 on.

#include "model/PadAttributeSource.h"
#include "model/ParameterValueStore.h"

#include "interface/KernelParameterReader.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace Morvane::Kelto {

class ZRKParameterHandler : public KernelParameterReader
{
public:
    // Size of the buffer FormatParameterName writes into; names are cut at one byte less.
    static constexpr int kNameBytes = 256;

    // The store with instanceNumber in InstanceNumber and the preferences of the folder
    // finder's "plugin.prefs" (or the file given).
    explicit ZRKParameterHandler(int instanceNumber);
    ZRKParameterHandler(int instanceNumber, const juce::File& preferencesFile);
    // Writes the preferences back.
    ~ZRKParameterHandler() override;

    ZRKParameterHandler(const ZRKParameterHandler&) = delete;
    ZRKParameterHandler& operator=(const ZRKParameterHandler&) = delete;

    // Any id from any thread: no lock, no allocation. Writes apply the store's mirror rules
    // and nothing else (no notification, no message to the engine).
    virtual void SetParameter(ParamId id, float value);
    float GetParameter(ParamId id) override;

    // Writes the display name of id as zero-terminated UTF-8 into buffer (kNameBytes) and its
    // byte length into length. Until a filter manager is set, or while another thread holds
    // the filter manager's lock, the name is empty and length is left as it was: this never
    // waits.
    virtual void FormatParameterName(ParamId id, char* buffer, int& length);
    juce::String GetParameterName(ParamId id);

    // Ids 0-2986 back to their defaults, before a state is restored.
    void ResetHostParameters();
    // The project filter manager (not owned), also kept by the store.
    void SetFilterManager(PadAttributeSource* manager);

    ParameterValueStore& GetStore() { return m_store; }

private:
    ParameterValueStore m_store;
    std::atomic<PadAttributeSource*> m_filterManager { nullptr };
};

} // namespace Morvane::Kelto
