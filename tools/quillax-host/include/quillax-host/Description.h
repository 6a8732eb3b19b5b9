#pragma once

// What a plug-in describes to the host: the recording collection, effect and component
// descriptors and property maps that the host hands to the plug-in's registration, and the
// record of what it was told.

#include "host-support/HostError.h"
#include "platform/aax/AAX_BinaryInterface.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Morvane::QuillaxHost {

using namespace Morvane::Aax;
using HostSupport::HostError;

// The largest field index a context may have (the record is 8 bytes per field).
inline constexpr int kMaxFields = 64;

enum class FieldKind
{
    AudioIn,
    AudioOut,
    AudioBufferLength,
    SampleRate,
    MidiNode,
    DataInPort,
    PrivateData,
};

const char* FieldKindName(FieldKind kind);

struct Field
{
    AAX_CFieldIndex index = 0;
    FieldKind kind = FieldKind::AudioIn;
    // MIDI node
    std::int32_t nodeType = 0;
    std::string name;
    std::uint32_t channelMask = 0;
    // data-in port
    std::uint32_t packetSize = 0;
    std::int32_t portType = 0;
    // private data
    std::int32_t dataSize = 0;
    std::int32_t options = 0;
};

struct Stem
{
    AAX_CFieldIndex field = 0;
    std::int32_t format = 0;
    std::string name;
};

struct Property
{
    AAX_CTypeID id = 0;
    AAX_CPropertyValue value = 0;

    bool operator==(const Property&) const = default;
};

struct Component
{
    std::vector<Field> fields;  // in the order declared
    std::vector<Stem> auxOutputStems;
    AAX_CProcessProc processProc = nullptr;
    std::vector<Property> processProperties;  // of the process procedure's map, in the order added

    const Field* FindField(AAX_CFieldIndex index) const;
    const Field* FindField(FieldKind kind) const;
    std::optional<AAX_CPropertyValue> FindProperty(AAX_CTypeID id) const;
    // Fields in a context record: the highest index + 1.
    int ContextFields() const;
    // Channels of the audio input (the input stem format) and of the outputs (the output
    // stem format, then every auxiliary stem).
    int InputChannels() const;
    int OutputChannels() const;
};

struct Procedure
{
    std::int32_t id = 0;
    void* proc = nullptr;
};

struct Effect
{
    std::string identifier;
    std::vector<std::string> names;
    std::vector<std::uint32_t> categories;
    std::vector<Component> components;
    std::vector<Procedure> procedures;

    // The procedure registered under the id; null when none.
    void* FindProcedure(std::int32_t id) const;
};

struct Description
{
    AAX_Result result = AAX_SUCCESS;
    std::optional<std::string> manufacturer;
    std::vector<std::string> packages;
    std::optional<std::uint32_t> packageVersion;
    std::vector<Effect> effects;
    // Calls the host refused, as "<call>: <why>" (a field declared twice, an index out of
    // range, a null name, an unknown object).
    std::vector<std::string> refusals;

    const Effect* FindEffect(const std::string& name) const;
};

// Which objects the host gives out (tests refuse them to see how a plug-in copes).
struct DescribeOptions
{
    bool effectDescriptors = true;
    bool componentDescriptors = true;
    bool propertyMaps = true;
};

// Runs a registration entry (ACFRegisterPlugin's, or GetEffectDescriptions in the same
// process) over a recording collection and returns what it was told.
Description Describe(const std::function<AAX_Result(AAX_ICollection*)>& entry, const DescribeOptions& options = {});

} // namespace Morvane::QuillaxHost
