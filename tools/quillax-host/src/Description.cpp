/*
 * Plays the host while a plug-in describes itself and turns its calls into a plain Description.
 * Describe hands the plug-in's entry function a collection whose function table leads to the
 * static methods of Recorder; each gets back its record from the host pointer, checks the
 * arguments and either stores them or notes a refusal. Descriptors and property maps stay alive
 * and open to change until the entry returns, and only then does Take assemble those that were
 * added. The lookups at the end answer questions about the finished result, such as its channel
 * counts.
 */
#include "quillax-host/Description.h"

#include <algorithm>
#include <memory>

namespace Morvane::QuillaxHost {

namespace {

// Largest packet AddDataInPort accepts; sizes 1 to 64 pass.
constexpr std::uint32_t kMaxPacketSize = 64;
// Largest private block a component may ask for, 1048576 bytes; AddPrivateData refuses zero,
// negative and larger sizes.
constexpr std::int32_t kMaxPrivateDataSize = 1 << 20;

class Recorder;

// The host objects handed to the plug-in during one description. Each record's host pointer
// is the object itself; the recorder owns them all until the description ends.
struct PropertyMap
{
    // The plug-in holds a pointer to this member, and Known finds the record again by comparing
    // that address, so the record must not move in memory while the description runs.
    AAX_IPropertyMap face;
    Recorder* recorder;
    std::vector<Property> properties;
};

struct ComponentDescriptor
{
    AAX_IComponentDescriptor face;
    Recorder* recorder;
    Component component;  // without its process properties, read when the description ends
    // Not owned, and null when the process procedure came without properties. Being a pointer, it
    // lets properties added after AddProcessProc_Native still count.
    PropertyMap* processMap = nullptr;
    // Set once by AddComponent, so a component belongs to at most one effect and appears there
    // once.
    bool added = false;
};

struct EffectDescriptor
{
    AAX_IEffectDescriptor face;
    Recorder* recorder;
    Effect effect;  // without its components, which are read when the description ends
    // Points into the recorder's own list, in the order of the AddComponent calls.
    std::vector<ComponentDescriptor*> components;
    // Set once by AddEffect. A descriptor that is created but never added does not reach the
    // description.
    bool added = false;
};

class Recorder
{
public:
    explicit Recorder(const DescribeOptions& describeOptions);

    AAX_ICollection* Collection() { return &collection; }
    // What the plug-in said: the effects and components as they are at the end, in the
    // order they were added.
    Description Take();

    // Notes the refusal and gives back the error code for the caller to return. The description
    // goes on, so a plug-in that ignores the code still leaves a trace in the refusals.
    AAX_Result Refuse(const std::string& call, const std::string& why, AAX_Result result)
    {
        description.refusals.push_back(call + ": " + why);
        return result;
    }

    // Collection
    static AAX_IEffectDescriptor* NewDescriptor(void* host);
    static AAX_Result AddEffect(void* host, const char* effectId, AAX_IEffectDescriptor* descriptor);
    static AAX_Result SetManufacturerName(void* host, const char* name);
    static AAX_Result AddPackageName(void* host, const char* name);
    static AAX_Result SetPackageVersion(void* host, std::uint32_t version);

    // Effect descriptor
    static AAX_IComponentDescriptor* NewComponentDescriptor(void* host);
    static AAX_Result AddComponent(void* host, AAX_IComponentDescriptor* component);
    static AAX_Result AddName(void* host, const char* name);
    static AAX_Result AddCategory(void* host, std::uint32_t category);
    static AAX_Result AddProcPtr(void* host, void* proc, std::int32_t procId);

    // Component descriptor
    static AAX_Result AddAudioIn(void* host, AAX_CFieldIndex field);
    static AAX_Result AddAudioOut(void* host, AAX_CFieldIndex field);
    static AAX_Result AddAudioBufferLength(void* host, AAX_CFieldIndex field);
    static AAX_Result AddSampleRate(void* host, AAX_CFieldIndex field);
    static AAX_Result AddMIDINode(void* host, AAX_CFieldIndex field, std::int32_t nodeType, const char* name,
                                  std::uint32_t channelMask);
    static AAX_Result AddDataInPort(void* host, AAX_CFieldIndex field, std::uint32_t packetSize,
                                    std::int32_t portType);
    static AAX_Result AddPrivateData(void* host, AAX_CFieldIndex field, std::int32_t dataSize, std::int32_t options);
    static AAX_Result AddAuxOutputStem(void* host, AAX_CFieldIndex field, std::int32_t stemFormat, const char* name);
    static AAX_IPropertyMap* NewPropertyMap(void* host);
    static AAX_Result AddProcessProc_Native(void* host, AAX_CProcessProc processProc, AAX_IPropertyMap* properties,
                                           void* instanceInitProc, void* backgroundProc);

    // Property map
    static AAX_Result AddProperty(void* host, AAX_CTypeID property, AAX_CPropertyValue value);

private:
    // These casts are unchecked: each face must be built with a host pointer to the very record
    // type its functions cast to.
    static Recorder& From(void* host) { return *static_cast<Recorder*>(host); }
    static ComponentDescriptor& ComponentFrom(void* host) { return *static_cast<ComponentDescriptor*>(host); }
    static EffectDescriptor& EffectFrom(void* host) { return *static_cast<EffectDescriptor*>(host); }
    static AAX_Result AddField(void* host, const char* call, Field field);

    // Objects this recorder gave out (any other pointer is refused).
    EffectDescriptor* Known(AAX_IEffectDescriptor* face);
    ComponentDescriptor* Known(AAX_IComponentDescriptor* face);
    PropertyMap* Known(AAX_IPropertyMap* face);

    DescribeOptions options;
    Description description;
    // Its host pointer is this recorder, so the recorder must stay where it was constructed.
    AAX_ICollection collection;
    // Held through unique_ptr so that the records keep their addresses when these vectors grow;
    // the plug-in and the other records hold plain pointers to them.
    std::vector<std::unique_ptr<EffectDescriptor>> effects;
    std::vector<std::unique_ptr<ComponentDescriptor>> components;
    std::vector<std::unique_ptr<PropertyMap>> maps;
    // The effects that AddEffect accepted, in that order. Take reads only these.
    std::vector<EffectDescriptor*> added;
};

// Filled by position, so the order must follow the declaration of the table type.
// SetManufacturerName and AddPackageName have the same signature, and the compiler would not
// notice them swapped.
const AAX_ICollectionCalls kCollectionCalls{
    &Recorder::NewDescriptor, &Recorder::AddEffect, &Recorder::SetManufacturerName, &Recorder::AddPackageName,
    &Recorder::SetPackageVersion,
};

const AAX_IEffectDescriptorCalls kEffectDescriptorCalls{
    &Recorder::NewComponentDescriptor, &Recorder::AddComponent, &Recorder::AddName, &Recorder::AddCategory,
    &Recorder::AddProcPtr,
};

// The order matters here as well: the audio input, audio output, buffer length and sample rate
// functions share one signature and could trade places unnoticed.
const AAX_IComponentDescriptorCalls kComponentDescriptorCalls{
    &Recorder::AddAudioIn,      &Recorder::AddAudioOut,    &Recorder::AddAudioBufferLength,
    &Recorder::AddSampleRate,   &Recorder::AddMIDINode,    &Recorder::AddDataInPort,
    &Recorder::AddPrivateData,  &Recorder::AddAuxOutputStem, &Recorder::NewPropertyMap,
    &Recorder::AddProcessProc_Native,
};

const AAX_IPropertyMapCalls kPropertyMapCalls{&Recorder::AddProperty};

Recorder::Recorder(const DescribeOptions& describeOptions)
    : options(describeOptions), collection{&kCollectionCalls, this}
{
}

// Assembles the effects with their components and each component's properties. Reading them only
// now means that names, components and properties supplied after AddEffect are included. Meant to
// be called once, as it moves the description out.
Description Recorder::Take()
{
    for (EffectDescriptor* descriptor : added)
    {
        Effect effect = descriptor->effect;
        for (ComponentDescriptor* component : descriptor->components)
        {
            // Copies the component first and then fills in the properties of the copy; the
            // recorder's own component keeps an empty list.
            effect.components.push_back(component->component);
            if (component->processMap != nullptr)
                effect.components.back().processProperties = component->processMap->properties;
        }
        description.effects.push_back(std::move(effect));
    }
    added.clear();
    // The move is written out because a member, unlike a local variable, is not moved on return by
    // itself.
    return std::move(description);
}

// Compares addresses without reading through the pointer, so a foreign pointer does no harm and
// null simply finds nothing. The two overloads below work alike.
EffectDescriptor* Recorder::Known(AAX_IEffectDescriptor* face)
{
    for (auto& effect : effects)
        if (&effect->face == face)
            return effect.get();
    return nullptr;
}

ComponentDescriptor* Recorder::Known(AAX_IComponentDescriptor* face)
{
    for (auto& component : components)
        if (&component->face == face)
            return component.get();
    return nullptr;
}

PropertyMap* Recorder::Known(AAX_IPropertyMap* face)
{
    for (auto& map : maps)
        if (&map->face == face)
            return map.get();
    return nullptr;
}

// Creates an empty effect record and returns its face. With effectDescriptors switched off it
// returns null, which shows how the plug-in copes with a host that gives none.
AAX_IEffectDescriptor* Recorder::NewDescriptor(void* host)
{
    Recorder& self = From(host);
    if (!self.options.effectDescriptors)
        return nullptr;
    auto descriptor = std::make_unique<EffectDescriptor>();
    descriptor->recorder = &self;
    // The raw address stays valid when ownership moves into the vector on the next line;
    // descriptor itself is null after that, hence the return through back().
    descriptor->face = {&kEffectDescriptorCalls, descriptor.get()};
    self.effects.push_back(std::move(descriptor));
    return &self.effects.back()->face;
}

// Turns a descriptor into an effect of the collection. All checks come before the first change, so
// a refused call leaves the descriptor as it was, and it can be added later with a proper
// identifier.
AAX_Result Recorder::AddEffect(void* host, const char* effectId, AAX_IEffectDescriptor* face)
{
    Recorder& self = From(host);
    EffectDescriptor* descriptor = self.Known(face);
    if (descriptor == nullptr)
        return self.Refuse("AddEffect", "not a descriptor of this collection", AAX_ERROR_NULL_OBJECT);
    if (effectId == nullptr || *effectId == '\0')
        return self.Refuse("AddEffect", "no effect identifier", AAX_ERROR_INVALID_ARGUMENT);
    if (descriptor->added)
        return self.Refuse("AddEffect", "the descriptor is added already", AAX_ERROR_INVALID_ARGUMENT);
    descriptor->added = true;
    descriptor->effect.identifier = effectId;
    self.added.push_back(descriptor);
    return AAX_SUCCESS;
}

AAX_Result Recorder::SetManufacturerName(void* host, const char* name)
{
    Recorder& self = From(host);
    if (name == nullptr)
        return self.Refuse("SetManufacturerName", "no name", AAX_ERROR_INVALID_ARGUMENT);
    // A later call replaces the name, whereas AddPackageName collects all the names it is given.
    self.description.manufacturer = name;
    return AAX_SUCCESS;
}

AAX_Result Recorder::AddPackageName(void* host, const char* name)
{
    Recorder& self = From(host);
    if (name == nullptr)
        return self.Refuse("AddPackageName", "no name", AAX_ERROR_INVALID_ARGUMENT);
    self.description.packages.emplace_back(name);
    return AAX_SUCCESS;
}

AAX_Result Recorder::SetPackageVersion(void* host, std::uint32_t version)
{
    // Takes any number; the optional in the description tells a version of 0 from one that was
    // never set.
    From(host).description.packageVersion = version;
    return AAX_SUCCESS;
}

AAX_IComponentDescriptor* Recorder::NewComponentDescriptor(void* host)
{
    Recorder& self = *EffectFrom(host).recorder;
    if (!self.options.componentDescriptors)
        return nullptr;
    auto descriptor = std::make_unique<ComponentDescriptor>();
    descriptor->recorder = &self;
    descriptor->face = {&kComponentDescriptorCalls, descriptor.get()};
    self.components.push_back(std::move(descriptor));
    return &self.components.back()->face;
}

AAX_Result Recorder::AddComponent(void* host, AAX_IComponentDescriptor* face)
{
    EffectDescriptor& effect = EffectFrom(host);
    Recorder& self = *effect.recorder;
    // Searches all components of this recorder, so one created through another effect's descriptor
    // is accepted too, as long as it has not been added yet.
    ComponentDescriptor* component = self.Known(face);
    if (component == nullptr)
        return self.Refuse("AddComponent", "not a component descriptor of this collection", AAX_ERROR_NULL_OBJECT);
    if (component->added)
        return self.Refuse("AddComponent", "the component is added already", AAX_ERROR_INVALID_ARGUMENT);
    component->added = true;
    effect.components.push_back(component);
    return AAX_SUCCESS;
}

AAX_Result Recorder::AddName(void* host, const char* name)
{
    EffectDescriptor& effect = EffectFrom(host);
    if (name == nullptr)
        return effect.recorder->Refuse("AddName", "no name", AAX_ERROR_INVALID_ARGUMENT);
    effect.effect.names.emplace_back(name);
    return AAX_SUCCESS;
}

AAX_Result Recorder::AddCategory(void* host, std::uint32_t category)
{
    EffectFrom(host).effect.categories.push_back(category);
    return AAX_SUCCESS;
}

AAX_Result Recorder::AddProcPtr(void* host, void* proc, std::int32_t procId)
{
    EffectDescriptor& effect = EffectFrom(host);
    if (proc == nullptr)
        return effect.recorder->Refuse("AddProcPtr", "no procedure", AAX_ERROR_NULL_OBJECT);
    // Null can only mean that the ID is new, because null procedures were refused just above and
    // so are never stored.
    if (effect.effect.FindProcedure(procId) != nullptr)
        return effect.recorder->Refuse("AddProcPtr", "procedure " + std::to_string(procId) + " given twice",
                                       AAX_ERROR_INVALID_ARGUMENT);
    effect.effect.procedures.push_back({procId, proc});
    return AAX_SUCCESS;
}

// Sets what all fields share; details such as the packet size keep the defaults of Field until the
// caller fills them in.
Field MakeField(AAX_CFieldIndex index, FieldKind kind)
{
    Field field;
    field.index = index;
    field.kind = kind;
    return field;
}

// The common end of all field declarations. It keeps two rules: an index lies in 0 to kMaxFields -
// 1, and no component has two fields with the same index, so a lookup by index has one answer. The
// name passed as call labels the refusal with the function the plug-in used.
AAX_Result Recorder::AddField(void* host, const char* call, Field field)
{
    ComponentDescriptor& descriptor = ComponentFrom(host);
    Recorder& self = *descriptor.recorder;
    if (field.index < 0 || field.index >= kMaxFields)
        return self.Refuse(call, "field " + std::to_string(field.index) + " out of range", AAX_ERROR_INVALID_FIELD_INDEX);
    if (descriptor.component.FindField(field.index) != nullptr)
        return self.Refuse(call, "field " + std::to_string(field.index) + " declared twice",
                           AAX_ERROR_INVALID_FIELD_INDEX);
    descriptor.component.fields.push_back(std::move(field));
    return AAX_SUCCESS;
}

AAX_Result Recorder::AddAudioIn(void* host, AAX_CFieldIndex field)
{
    return AddField(host, "AddAudioIn", MakeField(field, FieldKind::AudioIn));
}

AAX_Result Recorder::AddAudioOut(void* host, AAX_CFieldIndex field)
{
    return AddField(host, "AddAudioOut", MakeField(field, FieldKind::AudioOut));
}

AAX_Result Recorder::AddAudioBufferLength(void* host, AAX_CFieldIndex field)
{
    return AddField(host, "AddAudioBufferLength", MakeField(field, FieldKind::AudioBufferLength));
}

AAX_Result Recorder::AddSampleRate(void* host, AAX_CFieldIndex field)
{
    return AddField(host, "AddSampleRate", MakeField(field, FieldKind::SampleRate));
}

AAX_Result Recorder::AddMIDINode(void* host, AAX_CFieldIndex field, std::int32_t nodeType, const char* name,
                                 std::uint32_t channelMask)
{
    // Checked before the name is assigned, since building a std::string from a null pointer is
    // undefined.
    if (name == nullptr)
        return ComponentFrom(host).recorder->Refuse("AddMIDINode", "no name", AAX_ERROR_INVALID_ARGUMENT);
    // Accepts every number from LocalInput to Transport, both ends included; the refusal names the
    // number that was given.
    if (nodeType < AAX_eMIDINodeType_LocalInput || nodeType > AAX_eMIDINodeType_Transport)
        return ComponentFrom(host).recorder->Refuse("AddMIDINode", "unknown node type " + std::to_string(nodeType),
                                                   AAX_ERROR_INVALID_ARGUMENT);
    Field record = MakeField(field, FieldKind::MidiNode);
    record.nodeType = nodeType;
    record.name = name;
    record.channelMask = channelMask;
    return AddField(host, "AddMIDINode", std::move(record));
}

AAX_Result Recorder::AddDataInPort(void* host, AAX_CFieldIndex field, std::uint32_t packetSize, std::int32_t portType)
{
    // The size is unsigned, so zero needs its own test; a negative number from the plug-in arrives
    // as a huge one and fails the upper limit.
    if (packetSize == 0 || packetSize > kMaxPacketSize)
        return ComponentFrom(host).recorder->Refuse("AddDataInPort", "packet size " + std::to_string(packetSize),
                                                   AAX_ERROR_INVALID_ARGUMENT);
    Field record = MakeField(field, FieldKind::DataInPort);
    record.packetSize = packetSize;
    record.portType = portType;
    return AddField(host, "AddDataInPort", std::move(record));
}

AAX_Result Recorder::AddPrivateData(void* host, AAX_CFieldIndex field, std::int32_t dataSize, std::int32_t options)
{
    if (dataSize <= 0 || dataSize > kMaxPrivateDataSize)
        return ComponentFrom(host).recorder->Refuse("AddPrivateData", "size " + std::to_string(dataSize),
                                                   AAX_ERROR_INVALID_ARGUMENT);
    Field record = MakeField(field, FieldKind::PrivateData);
    record.dataSize = dataSize;
    record.options = options;
    return AddField(host, "AddPrivateData", std::move(record));
}

// Stems are kept apart from the fields: FindField and ContextFields do not see them, while
// OutputChannels adds their channels to those of the main output.
AAX_Result Recorder::AddAuxOutputStem(void* host, AAX_CFieldIndex field, std::int32_t stemFormat, const char* name)
{
    ComponentDescriptor& descriptor = ComponentFrom(host);
    if (name == nullptr)
        return descriptor.recorder->Refuse("AddAuxOutputStem", "no name", AAX_ERROR_INVALID_ARGUMENT);
    if (AAX_STEM_FORMAT_CHANNEL_COUNT(stemFormat) == 0)
        return descriptor.recorder->Refuse("AddAuxOutputStem", "a stem without channels", AAX_ERROR_INVALID_ARGUMENT);
    descriptor.component.auxOutputStems.push_back({field, stemFormat, name});
    return AAX_SUCCESS;
}

AAX_IPropertyMap* Recorder::NewPropertyMap(void* host)
{
    Recorder& self = *ComponentFrom(host).recorder;
    if (!self.options.propertyMaps)
        return nullptr;
    auto map = std::make_unique<PropertyMap>();
    map->recorder = &self;
    map->face = {&kPropertyMapCalls, map.get()};
    self.maps.push_back(std::move(map));
    return &self.maps.back()->face;
}

// Stores the process procedure and the map that goes with it. The two unnamed parameters, the
// instance initialiser and the background procedure, are accepted but not recorded.
AAX_Result Recorder::AddProcessProc_Native(void* host, AAX_CProcessProc processProc, AAX_IPropertyMap* properties,
                                           void*, void*)
{
    ComponentDescriptor& descriptor = ComponentFrom(host);
    Recorder& self = *descriptor.recorder;
    if (processProc == nullptr)
        return self.Refuse("AddProcessProc_Native", "no procedure", AAX_ERROR_NULL_OBJECT);
    if (descriptor.component.processProc != nullptr)
        return self.Refuse("AddProcessProc_Native", "a second process procedure", AAX_ERROR_INVALID_ARGUMENT);
    PropertyMap* map = nullptr;
    // Null properties are allowed and leave map null; a pointer that is not null must be a map
    // this recorder gave out. The assignment inside the condition is intended.
    if (properties != nullptr && (map = self.Known(properties)) == nullptr)
        return self.Refuse("AddProcessProc_Native", "not a property map of this collection", AAX_ERROR_NULL_OBJECT);
    // Both members are set only after every check has passed, so a refused call does not leave a
    // procedure without its map.
    descriptor.component.processProc = processProc;
    descriptor.processMap = map;
    return AAX_SUCCESS;
}

AAX_Result Recorder::AddProperty(void* host, AAX_CTypeID property, AAX_CPropertyValue value)
{
    // Appends without looking for an earlier value; when an ID occurs twice, FindProperty returns
    // the first one.
    static_cast<PropertyMap*>(host)->properties.push_back({property, value});
    return AAX_SUCCESS;
}

} // namespace

const char* FieldKindName(FieldKind kind)
{
    // Has no default, so that a compiler can warn when a new kind is missing here. The question
    // mark is for values outside the enumeration.
    switch (kind)
    {
    case FieldKind::AudioIn: return "audio input";
    case FieldKind::AudioOut: return "audio output";
    case FieldKind::AudioBufferLength: return "audio buffer length";
    case FieldKind::SampleRate: return "sample rate";
    case FieldKind::MidiNode: return "MIDI node";
    case FieldKind::DataInPort: return "data-in port";
    case FieldKind::PrivateData: return "private data";
    }
    return "?";
}

// The pointer leads into the fields vector and is valid only until that vector changes.
const Field* Component::FindField(AAX_CFieldIndex index) const
{
    const auto found = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.index == index; });
    return found == fields.end() ? nullptr : &*found;
}

// Several fields may share a kind; this returns the one declared first.
const Field* Component::FindField(FieldKind kind) const
{
    const auto found = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.kind == kind; });
    return found == fields.end() ? nullptr : &*found;
}

// The optional keeps a property whose value is 0 apart from one that was never given.
std::optional<AAX_CPropertyValue> Component::FindProperty(AAX_CTypeID id) const
{
    for (const Property& property : processProperties)
        if (property.id == id)
            return property.value;
    return std::nullopt;
}

// One more than the highest index, not the number of fields: fields 0, 1 and 5 give 6. A component
// without fields gives 0.
int Component::ContextFields() const
{
    int count = 0;
    for (const Field& field : fields)
        count = std::max(count, field.index + 1);
    return count;
}

// Without an audio input field there are no inputs, whatever the properties say; with one but no
// stem format, the input counts as mono. The properties are filled in by Take, so the answer holds
// for a component of a finished description.
int Component::InputChannels() const
{
    if (FindField(FieldKind::AudioIn) == nullptr)
        return 0;
    return AAX_STEM_FORMAT_CHANNEL_COUNT(FindProperty(AAX_eProperty_InputStemFormat).value_or(AAX_eStemFormat_Mono));
}

// Adds the auxiliary stems to the main output: a stereo output with two mono stems has 2 + 1 + 1 =
// 4 channels. Without an audio output field the result is 0, and the stems are not counted either.
int Component::OutputChannels() const
{
    if (FindField(FieldKind::AudioOut) == nullptr)
        return 0;
    int channels =
        AAX_STEM_FORMAT_CHANNEL_COUNT(FindProperty(AAX_eProperty_OutputStemFormat).value_or(AAX_eStemFormat_Mono));
    for (const Stem& stem : auxOutputStems)
        channels += AAX_STEM_FORMAT_CHANNEL_COUNT(stem.format);
    return channels;
}

// Returns null for an unknown ID. AddProcPtr keeps IDs unique within an effect, so at most one
// entry matches.
void* Effect::FindProcedure(std::int32_t id) const
{
    for (const Procedure& procedure : procedures)
        if (procedure.id == id)
            return procedure.proc;
    return nullptr;
}

// Matches any of an effect's names exactly, case included, but not its identifier. If two effects
// share a name, the one added first is returned.
const Effect* Description::FindEffect(const std::string& name) const
{
    for (const Effect& effect : effects)
        if (std::find(effect.names.begin(), effect.names.end(), name) != effect.names.end())
            return &effect;
    return nullptr;
}

// Runs the entry function against a fresh recorder and returns what it recorded, also when the
// entry reports failure; the caller has to look at result. The recorder dies on return, so the
// plug-in must not use the collection or any descriptor afterwards. The procedure pointers in the
// result lead into the plug-in's code and are good only while it stays loaded.
Description Describe(const std::function<AAX_Result(AAX_ICollection*)>& entry, const DescribeOptions& options)
{
    Recorder recorder(options);
    const AAX_Result result = entry(recorder.Collection());
    Description description = recorder.Take();
    // Set after Take, which replaces the whole description.
    description.result = result;
    return description;
}

} // namespace Morvane::QuillaxHost
