/*
 * Saves, restores and compares the whole model as one byte stream: a version, the project block,
 * the sample path chunks, one program block per pad and an XML list of parameter values. A load
 * reads the stream into StateBytes, has CheckState find and bound the parts, and only then changes
 * the model. The project and programs are loaded first, the stored values are set over them, and
 * the fix-ups run last because they correct what both have put in place. The partial loads take
 * one pad, a kit, a bank or a pattern from the same kind of state, and share these helpers. Pads
 * count from 0 here, while instrument and program numbers count from 1.
 */
#include "model/chunk/ZRKPresetChunkManager.h"

#include "ModelStateBytes.h"

#include "base/core/Log.h"
#include "base/files/XmlFile.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleKindNames.h"
#include "engine/modules/ModuleSlotTable.h"
#include "interface/ParameterIds.h"
#include "model/DrumCategories.h"
#include "model/ModelDialogInterface.h"
#include "model/ModuleRecordHeader.h"
#include "model/ParameterValueStore.h"
#include "model/ZRKParameterHandler.h"
#include "model/preset/PresetStoreAttributes.h"
#include "model/preset/ZRKPreset.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

namespace Morvane::Kelto {

using namespace ModelState;

namespace {

// Slots 32 to 37 hold the sample settings records that LoadProgramBlock marks unused after each
// load.
constexpr int kFirstSettingsSlot = 32;
constexpr int kSettingsSlotCount = 6;
// A pad's two effects sit in this slot and the next one, 50 and 51.
constexpr int kProgramEffectSlot = 50;

// Per-pad parameter bases whose pad-0 value lives at the base.
constexpr ParamId kPadParameterBases[] = {
    ParamId::Unused1,           ParamId::Unused13,            ParamId::Instrument1Param1,    ParamId::Instrument1Param2,
    ParamId::Instrument1Param3, ParamId::Instrument1Param4,   ParamId::Instrument1Param5,    ParamId::Instrument1Param6,
    ParamId::KnobAssignment1,   ParamId::KnobAssignment17,    ParamId::KnobAssignment33,     ParamId::InstrumentCutoff1,
    ParamId::InstrumentResonance1, ParamId::InstrumentFilterMode1, ParamId::UnusedPadA1,    ParamId::UnusedPadB1,
    ParamId::UnusedPadC1,       ParamId::FirstParamValueCount1, ParamId::SecondParamValueCount1 };
// Each pad has six consecutive ids from each base, so entry k of a pad is at base + 6 * pad + k:
// for pad 2, entry 3, that is base + 15.
constexpr ParamId kSixPerPadBases[] = { ParamId::Pad1Layer1Gain,         ParamId::Pad1Layer1Direction,
                                        ParamId::Pad1Layer1Start,        ParamId::Pad1Layer1FadeInEnd,
                                        ParamId::Pad1Layer1FadeOutStart, ParamId::Pad1Layer1End };
// The same scheme with twelve ids per pad: pad 2 starts at base + 24.
constexpr ParamId kTwelvePerPadBases[] = { ParamId::Instrument1Effect1Param1, ParamId::Instrument1Effect2Param1 };
// Knob assignment targets valid for pad 0 (besides the two effects' parameters and dry/wet).
constexpr ParamId kValidKnobTargets[] = { ParamId::Instrument1Param1,      ParamId::Instrument1Param2,
                                      ParamId::Instrument1Param3,      ParamId::InstrumentCutoff1,
                                      ParamId::InstrumentResonance1,   ParamId::Instrument1Param4,
                                      ParamId::Instrument1Param5,      ParamId::Instrument1Param6,
                                      ParamId::MixerInstTrack1Volume1, ParamId::MixerInstTrack1Pan1,
                                      ParamId::MixerInstTrack1Send1Amount1, ParamId::MixerInstTrack1Send2Amount1 };
// A pad's three knob assignments (each holds the id, for pad 0, of the parameter its knob
// moves), the knobs' defaults, and where a version 4 program kept them instead.
constexpr ParamId kKnobAssignmentRuns[] = { ParamId::KnobAssignment1, ParamId::KnobAssignment17,
                                            ParamId::KnobAssignment33 };
constexpr ParamId kDefaultKnobTargets[] = { ParamId::Instrument1Param1, ParamId::Instrument1Param2, ParamId::Instrument1Param3 };
// A version 4 program kept them 16 ids apart from there, per pad, across the effects' blocks of
// twelve: the offsets are that old layout's, not effect parameters.
constexpr ParamId kVersion4KnobAssignments[] = { ParamId::Instrument1Effect1Param1,
                                                 ParamId::Instrument1Effect1Param1 + 16,
                                                 ParamId::Instrument1Effect1Param1 + 32 };

// The kind byte of a stored Effect record: the high byte of the embedded record's word 1.
int EffectKindOf(const std::int16_t* record)
{
    // A missing record counts as kind 0, so a caller that subtracts 22 passes on -22.
    if (record == nullptr)
        return 0;
    std::uint8_t byte = 0;
    // Byte 23 is the high byte of the outer record's word 11, words being stored low byte first.
    // The embedded record therefore starts at word 10, and the record must be at least 12 words
    // long.
    std::memcpy(&byte, reinterpret_cast<const std::uint8_t*>(record) + 23, 1);
    return static_cast<std::int8_t>(byte);
}

// A knob assignment's stored value, the id of its target.
bool IsValidKnobTarget(int stored)
{
    const ParamId id{stored};
    // Both tests take in everything from an effect's first parameter to its dry/wet, so they
    // depend on those ids staying consecutive. The ids are those of pad 0: an assignment with a
    // pad offset still in it must be converted before it is tested.
    if ((id >= ParamId::Instrument1Effect1Param1 && id <= ParamId::Instrument1Effect1DryWet)
        || (id >= ParamId::Instrument1Effect2Param1 && id <= ParamId::Instrument1Effect2DryWet))
        return true;
    return std::find(std::begin(kValidKnobTargets), std::end(kValidKnobTargets), id) != std::end(kValidKnobTargets);
}

// A stored state read whole. A stream that holds its bytes in memory lends them (the stream
// is left at its end, as after reading); any other is read into a buffer that doubles as it
// fills, without clearing it first.
class StateBytes
{
public:
    // With `keepNewPatterns`, an inflated state's new patterns left out stay out (NewPatterns).
    bool Read(juce::InputStream& stream, bool keepNewPatterns = false)
    {
        // An InflatedInputStream is looked for only inside this branch, so its holes are filled
        // only because it is a memory stream too.
        if (auto* memory = dynamic_cast<juce::MemoryInputStream*>(&stream))
        {
            const auto total = static_cast<std::size_t>(memory->getDataSize());
            // The clamp keeps the position within 0 and total, so that total - position below
            // cannot wrap around to a huge size.
            const auto position = static_cast<std::size_t>(std::clamp<juce::int64>(memory->getPosition(), 0,
                                                                                    static_cast<juce::int64>(total)));
            if (total - position > kMaxModelStateBytes)
                return Refuse();
            // The holes must be dealt with before the bytes are lent out, as readers of m_data
            // know nothing of them.
            if (auto* inflated = dynamic_cast<PresetFiles::InflatedInputStream*>(&stream))
                TakeHoles(*inflated, static_cast<const std::uint8_t*>(memory->getData()), position, total,
                          keepNewPatterns);
            // The bytes are borrowed, not copied: the stream must outlive this object and
            // everything that reads through it.
            m_data = static_cast<const std::uint8_t*>(memory->getData()) + position;
            m_size = total - position;
            memory->setPosition(static_cast<juce::int64>(total));
            return true;
        }
        const juce::int64 remaining = stream.getNumBytesRemaining();
        // A known length gets one spare byte. A stream of 1000 bytes gets a buffer of 1001: the
        // first read can fill 1000, and the next one finds the end without the buffer having to
        // grow. An unknown, zero or too large length starts at 1 MiB instead and lets the loop
        // find the real size.
        std::size_t capacity = remaining > 0 && static_cast<std::uint64_t>(remaining) <= kMaxModelStateBytes
                                   ? static_cast<std::size_t>(remaining) + 1
                                   : std::size_t{1} << 20;
        m_owned = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        m_size = 0;
        for (;;)
        {
            if (m_size == capacity)
            {
                // The buffer may grow to one byte more than the limit. Once it is full at that
                // size the stream is certainly too long, whereas a state of exactly the limit
                // still fits with a byte to spare.
                if (capacity > kMaxModelStateBytes)
                    return Refuse();
                const std::size_t grown = std::min(2 * capacity, kMaxModelStateBytes + 1);
                auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
                std::memcpy(bigger.get(), m_owned.get(), m_size);
                m_owned = std::move(bigger);
                capacity = grown;
            }
            // The stream's read takes its length as an int, so one call asks for 1 GiB at most.
            const std::size_t piece = std::min<std::size_t>(capacity - m_size, std::size_t{1} << 30);
            const int got = stream.read(m_owned.get() + m_size, static_cast<int>(piece));
            // Zero and negative results both end the reading. What has arrived by then is taken as
            // the state, and the callers' checks decide whether it is complete.
            if (got <= 0)
                break;
            m_size += static_cast<std::size_t>(got);
        }
        if (m_size > kMaxModelStateBytes)
            return Refuse();
        m_data = m_owned.get();
        return true;
    }

    // Points either into the stream's memory or into m_owned. Spans and Slices made from it hold
    // no copy, so they are valid only while this object and the stream both live.
    const std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    operator std::span<const std::uint8_t>() const { return { m_data, m_size }; }
    // Bit i: pattern i of the project block holds a new pattern, its bytes left out.
    std::uint64_t NewPatterns() const { return m_newPatterns; }

private:
    // Every hole is filled but whole new patterns in the pattern slots of a version-7 project
    // block, which stay holes when asked.
    void TakeHoles(PresetFiles::InflatedInputStream& inflated, const std::uint8_t* bytes, std::size_t position,
                   std::size_t total, bool keepNewPatterns)
    {
        // Offset of the first pattern slot from the start of the state: two bytes of version, four
        // of count, then the project stream's header.
        constexpr std::size_t kBlockAt = 2 + 4 + kProjectStreamHeaderBytes;
        // The count and the version byte tested below lie in this range, so it has to hold real
        // bytes before they are read.
        inflated.Fill(position, position + kBlockAt);
        const PatternStreamForm form = GetPatternStreamForm(kPatternStreamVersion);
        std::int32_t count = 0;
        // Patterns may stay out only if the caller asked for it, the header is complete, and the
        // version byte behind the eight magic bytes shows the layout that `form` describes.
        // Otherwise `slots` is false and each hole gets filled.
        const bool slots = keepNewPatterns && total - position >= kBlockAt
                           && ReadI32At({ bytes + position, total - position }, 2, count) && count > 0
                           && bytes[position + 6 + 8] == kPatternStreamVersion;
        const std::size_t first = position + kBlockAt;
        // The slots end with the project block or with the bytes, whichever comes first. The count
        // has not been checked yet at this point, hence the limit to total.
        const std::size_t end = slots ? std::min(total, position + 6 + static_cast<std::size_t>(count)) : 0;
        // The function given to FillUnless returns true for a hole that is to stay unfilled.
        inflated.FillUnless([&](const PresetFiles::InflatedHole& hole) {
            // The hole must cover exactly one slot: as long as a pattern, starting on a slot
            // boundary and ending inside the block. A hole of PatternBytes() bytes at first + 3 *
            // PatternBytes() passes and has index 3; one that starts a byte later fails and is
            // filled.
            if (!slots || hole.from != 0 || hole.length != form.PatternBytes() || hole.at < first
                || hole.at + hole.length > end || (hole.at - first) % form.PatternBytes() != 0)
                return false;
            const std::size_t index = (hole.at - first) / form.PatternBytes();
            // The bound also keeps the shift below inside the 64-bit mask, which holds as long as
            // kPatternCount is at most 64.
            if (index >= static_cast<std::size_t>(kPatternCount))
                return false;
            // The reader of the project block has to get this mask along with the bytes, since the
            // bytes of a marked pattern are not valid. Index 3 sets the value 8.
            m_newPatterns |= std::uint64_t{1} << index;
            return true;
        });
    }

    // Leaves the object empty, so that a refused state cannot be read by mistake; returns false so
    // that Read can end with it.
    bool Refuse()
    {
        MORVANE_LOG("preset", kLogError, "model state larger than ", kMaxModelStateBytes, " bytes refused");
        m_owned.reset();
        m_data = nullptr;
        m_size = 0;
        return false;
    }

    std::unique_ptr<std::uint8_t[]> m_owned;
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::uint64_t m_newPatterns = 0;
};

// A stream over part of the bytes without copying them. The range is not tested here: callers pass
// offsets that CheckState has already bounded, and must keep the bytes alive while the stream is
// in use.
juce::MemoryInputStream Slice(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t length)
{
    return juce::MemoryInputStream(bytes.data() + from, length, false);
}

} // namespace

// Where a checked state's parts lie.
struct ZRKPresetChunkManager::CheckedState
{
    int version = 0;
    std::size_t projectAt = 0; // the project block's count
    // Without the four bytes of the count, unlike blockLength: a slice of the project block has to
    // add 4.
    std::size_t projectLength = 0;
    // Stays empty for versions below 6, which have no path chunks.
    StoredPathLists paths;
    std::array<std::size_t, kModelPadCount> blockAt {};
    // Includes the four bytes of the block's count, so a slice from blockAt of this length is the
    // whole block.
    std::array<std::size_t, kModelPadCount> blockLength {};
    // Start of the value list. It can equal the size of the state, in which case there is no list.
    std::size_t xmlAt = 0;
};

// The parameter handler may be null. Values then read as 0 and setting them does nothing, so the
// model can be loaded and saved without one.
ZRKPresetChunkManager::ZRKPresetChunkManager(ZRKParameterHandler* parameters)
    : m_project(std::make_unique<ZRKProjectPreset>()), m_parameters(parameters)
{
    for (int i = 0; i < kModelPadCount; ++i)
    {
        m_programs[static_cast<std::size_t>(i)] = std::make_unique<ZRKProgramPreset>();
        // Instrument numbers are one higher than the pad index, here and wherever a pad is loaded
        // or reset.
        m_programs[static_cast<std::size_t>(i)]->SetInstrumentNumber(i + 1);
    }
}

ZRKPresetChunkManager::~ZRKPresetChunkManager() = default;

float ZRKPresetChunkManager::Parameter(ParamId id) const
{
    return m_parameters != nullptr ? m_parameters->GetParameter(id) : 0.0f;
}

void ZRKPresetChunkManager::SetParameter(ParamId id, float value)
{
    if (m_parameters != nullptr)
        m_parameters->SetParameter(id, value);
}

// ---------------------------------------------------------------------------------------
// Writing

namespace {

// The parameter list from ParameterText's names and values: per id its name, a 0 byte and the
// value's four bytes.
juce::String BuildParameterText(const std::string& namesAndValues)
{
    // The offsets need a pass from the front before the list can be built from the back: a value's
    // bytes may themselves be 0, so the start of a name cannot be found by searching backwards.
    std::vector<std::size_t> starts(kHostParameterCount);
    std::size_t at = 0;
    for (int id = 0; id < kHostParameterCount; ++id)
    {
        starts[static_cast<std::size_t>(id)] = at;
        // A record is the name, its 0 byte and four value bytes: a name of three letters takes 3 +
        // 1 + 4 = 8 bytes, and the next record starts 8 further on.
        at += std::strlen(namesAndValues.data() + at) + 1 + sizeof(float);
    }
    juce::XmlElement root("VstParams");
    // Built from the last id back: adding at the end walks the whole list of children.
    for (int id = kHostParameterCount - 1; id >= 0; --id)
    {
        const char* name = namesAndValues.data() + starts[static_cast<std::size_t>(id)];
        const std::size_t nameBytes = std::strlen(name);
        float value = 0.0f;
        // The value follows a name of any length and so may be unaligned; copying its bytes avoids
        // reading a float in place.
        std::memcpy(&value, name + nameBytes + 1, sizeof value);
        auto* child = new juce::XmlElement("VstParam");
        // The root takes ownership of the child and deletes it with itself.
        root.prependChildElement(child);
        child->setAttribute("id", id);
        child->setAttribute("name", juce::String::fromUTF8(name, static_cast<int>(nameBytes)));
        child->setAttribute("value", static_cast<double>(value));
    }
    juce::XmlElement::TextFormat format;
    format.dtd = {};
    format.customEncoding = "UTF-8";
    format.addDefaultHeader = false;
    format.lineWrapLength = 60;
    return root.toString(format);
}

} // namespace

// Writes the parts in the order in which CheckState walks them, so a change of order here needs
// the same change there. The paths are built in memory first: if that fails, the function returns
// before a byte has reached the stream.
bool ZRKPresetChunkManager::WriteChunk(juce::OutputStream& stream, MorvanePreset* preset)
{
    auto* product = dynamic_cast<ZRKPreset*>(preset);
    juce::MemoryOutputStream paths;
    // A state without its paths would silently drop every sample: refuse instead.
    if (WriteSamplePathChunks(paths, product) != 0)
        return false;
    bool ok = stream.writeShort(static_cast<short>(kModelStateVersion));
    m_project->WriteToStream(stream);
    ok = ok && stream.write(paths.getData(), paths.getDataSize());
    int sampleNumber = 0;
    for (auto& program : m_programs)
        program->WriteStateToStream(stream, sampleNumber);
    // The string is written with a closing 0 byte, which is where ReadValues ends the text.
    ok = ok && stream.writeString(ParameterText());
    return ok;
}

// Gathers the names and values into a key and rebuilds the XML only if the key differs from that
// of the last text. The returned reference is to a member that a later call may replace.
const juce::String& ZRKPresetChunkManager::ParameterText()
{
    // The text is made of the names and values alone: when none changed since the last save
    // (a host saving again, an undo step), the last text is written again.
    std::string& key = m_parameterKeyScratch;
    // The scratch string is a member so that its memory is used again from one save to the next.
    key.clear();
    char name[ZRKParameterHandler::kNameBytes];
    for (int id = 0; id < kHostParameterCount; ++id)
    {
        int length = ZRKParameterHandler::kNameBytes;
        name[0] = 0;
        float value = 0.0f;
        // Without a handler each entry has an empty name and the value 0, so the text still lists
        // every id.
        if (m_parameters != nullptr)
        {
            m_parameters->FormatParameterName(ParamId{id}, name, length);
            // Forces an end to the name even if the handler filled the whole buffer, as append
            // below and strlen in BuildParameterText both run to the 0 byte.
            name[ZRKParameterHandler::kNameBytes - 1] = 0;
            value = m_parameters->GetParameter(ParamId{id});
        }
        key.append(name);
        key.push_back('\0');
        char bits[sizeof(float)];
        // The key holds the value's bits, so the comparison is exact: 0 and -0 count as a change,
        // while an unchanged NaN does not.
        std::memcpy(bits, &value, sizeof bits);
        key.append(bits, sizeof bits);
    }
    // The flag covers the first call, when there is no earlier text whose key could be compared.
    if (!m_parameterTextValid || key != m_parameterKey)
    {
        m_parameterText = BuildParameterText(key);
        // The swap stores the new key and hands the old one's memory to the scratch string. `key`
        // no longer holds the current values after this.
        m_parameterKey.swap(key);
        m_parameterTextValid = true;
    }
    return m_parameterText;
}

// ---------------------------------------------------------------------------------------
// Reading

juce::int64 ZRKPresetChunkManager::MaxStateBytes(std::span<const std::uint8_t> header)
{
    // Every read (the whole state's and the grains') takes a state only whose project block
    // follows the version and starts with the stream's magic: nothing it would take is
    // refused here. The version is not looked at, as the pattern grains do not test it.
    std::int32_t count = 0;
    // The 6 is the version and the count in front of the block. The magic ends at byte 14, so
    // kModelStateHeaderBytes must be at least that for the comparison to stay inside the header.
    if (header.size() < kModelStateHeaderBytes || !ReadI32At(header, 2, count) || count < 0
        || static_cast<std::size_t>(count) > kMaxModelStateBytes - 6 || std::memcmp(header.data() + 6, "PRJ ZRK", 8) != 0)
        return 0;
    // The result is the general limit, not the size of this state: the header alone does not tell
    // how long the parts after the project block are.
    return static_cast<juce::int64>(kMaxModelStateBytes);
}

// Walks the parts from front to back, testing each length before stepping over it, and notes where
// they lie. It changes nothing in the model, so a caller that gets false can leave the present
// state as it is.
bool ZRKPresetChunkManager::CheckState(std::span<const std::uint8_t> bytes, CheckedState& state) const
{
    const std::size_t size = bytes.size();
    if (size < 2)
        return false;
    state.version = ReadU16(bytes.data());
    if (state.version < 1 || state.version > kModelStateVersion)
    {
        MORVANE_LOG("preset", kLogError, "model state version ", state.version, " refused");
        return false;
    }
    std::size_t position = 2;
    std::int32_t count = 0;
    // ReadI32At comes first because it fails unless four bytes are left, without which the
    // subtraction could wrap. In a state of 100 bytes the position is 2, and the count may be 94
    // at most.
    if (!ReadI32At(bytes, position, count) || count < 0 || static_cast<std::size_t>(count) > size - position - 4)
        return false;
    state.projectAt = position;
    state.projectLength = static_cast<std::size_t>(count);
    if (!ZRKProjectPreset::IsReadableStream(bytes.data() + position + 4, state.projectLength))
    {
        MORVANE_LOG("preset", kLogError, "model state without a readable project block refused");
        return false;
    }
    position += 4 + state.projectLength;
    if (state.version >= 6)
    {
        // With no pad given, the chunks of every pad are parsed. The end of the parsed chunks is
        // where the first program block must begin.
        state.paths = ParseSamplePathChunks(bytes.data(), size, position, std::nullopt);
        position = state.paths.end;
    }
    for (int pad = 0; pad < kModelPadCount; ++pad)
    {
        // A count of at least 8 ensures that the magic compared last lies inside the block. The
        // order of the tests matters, as each relies on the ones before it.
        if (!ReadI32At(bytes, position, count) || count < 8 || static_cast<std::size_t>(count) > size - position - 4
            || std::memcmp(bytes.data() + position + 4, "PGM ZRK", 8) != 0)
        {
            MORVANE_LOG("preset", kLogError, "model state with a damaged instrument block ", pad + 1, " refused");
            return false;
        }
        // The block is noted together with its count: at position 500 with a count of 300, blockAt
        // is 500, blockLength is 304 and the next block starts at 804.
        state.blockAt[static_cast<std::size_t>(pad)] = position;
        state.blockLength[static_cast<std::size_t>(pad)] = 4 + static_cast<std::size_t>(count);
        position += 4 + static_cast<std::size_t>(count);
    }
    // What remains is taken as the value list and not tested here, since a state without a
    // readable list can still be loaded.
    state.xmlAt = position;
    return true;
}

void ZRKPresetChunkManager::ReadValues(std::span<const std::uint8_t> bytes, std::size_t xmlStart,
                                       std::vector<float>& values, std::vector<bool>& present, bool& hasRoot) const
{
    // Ids that the list does not name keep the value 0 and `present` false, which lets a caller
    // tell them from a stored 0.
    values.assign(kHostParameterCount, 0.0f);
    present.assign(kHostParameterCount, false);
    hasRoot = false;
    // hasRoot stays false when no bytes are left, when the text cannot be parsed and when it has
    // no root node.
    if (xmlStart >= bytes.size())
        return;
    const auto* begin = reinterpret_cast<const char*>(bytes.data() + xmlStart);
    const std::size_t left = bytes.size() - xmlStart;
    // The list ends at its 0 byte, or at the end of the state if there is none.
    const auto* zero = static_cast<const char*>(std::memchr(begin, 0, left));
    const std::string_view text(begin, zero != nullptr ? static_cast<std::size_t>(zero - begin) : left);
    rapidxml::xml_document<char> document;
    // The document's names and values can point into this string, so it must live as long as the
    // nodes are in use.
    std::string storage;
    if (!ParseXml(text, document, storage))
        return;
    const auto* root = document.first_node();
    if (root == nullptr)
        return;
    hasRoot = true;
    // Flat: only the root's own children, whatever they nest.
    for (const auto* child = root->first_node(); child != nullptr; child = child->next_sibling())
    {
        if (child->type() != rapidxml::node_element)
            continue;
        long id = -1;
        double value = 0.0;
        if (const auto* a = child->first_attribute("id"))
        {
            // Copied because the parser gives a pointer and a length, while strtol needs a 0 byte
            // at the end.
            const std::string s(a->value(), a->value_size());
            char* end = nullptr;
            const long parsed = std::strtol(s.c_str(), &end, 10);
            // Text without a leading number gives id 0. An element with no id attribute keeps -1
            // and is skipped below.
            id = end != s.c_str() ? parsed : 0;
        }
        if (const auto* a = child->first_attribute("value"))
        {
            const std::string s(a->value(), a->value_size());
            value = std::strtod(s.c_str(), nullptr);
        }
        if (id < 0 || id >= kHostParameterCount)
            continue;
        // If an id occurs twice the later element wins. An element without a value attribute is
        // stored as 0 and still counts as present.
        values[static_cast<std::size_t>(id)] = static_cast<float>(value);
        present[static_cast<std::size_t>(id)] = true;
    }
}

// Sets every stored value but those `kept`; false when the state holds no value list.
bool ZRKPresetChunkManager::SetStoredValues(std::span<const std::uint8_t> bytes, std::size_t xmlStart,
                                            bool (*kept)(ParamId id))
{
    std::vector<float> values;
    std::vector<bool> present;
    bool hasRoot = false;
    ReadValues(bytes, xmlStart, values, present, hasRoot);
    if (!hasRoot)
        return false;
    // Ids missing from the list keep the value they have now, as do the kept ones even if the list
    // names them.
    for (int id = 0; id < kHostParameterCount; ++id)
        if (present[static_cast<std::size_t>(id)] && !kept(ParamId{id}))
            SetParameter(ParamId{id}, values[static_cast<std::size_t>(id)]);
    return true;
}

void ZRKPresetChunkManager::ResetModel(MorvanePreset* preset)
{
    if (auto* product = dynamic_cast<ZRKPreset*>(preset); product != nullptr && m_parameters != nullptr)
        ReadInstrumentAttributes(m_parameters->GetStore(), *product, true);
    // A null stream stands for having no stored data, here and for the programs below.
    m_project->ReadFromStream(nullptr);
    for (auto& program : m_programs)
        program->LoadFromStream(nullptr);
}

// Program block `from` of a checked state into pad `to`; its sample settings records are
// marked unused, as their samples are loaded again.
void ZRKPresetChunkManager::LoadProgramBlock(std::span<const std::uint8_t> bytes, const CheckedState& state, int from,
                                             int to, ZRKPreset* target, ZRKPreset* source, bool legacy)
{
    // The slice starts at the block's count, which belongs to what LoadFromStream is given.
    auto block = Slice(bytes, state.blockAt[static_cast<std::size_t>(from)],
                       state.blockLength[static_cast<std::size_t>(from)]);
    ZRKProgramPreset& program = *m_programs[static_cast<std::size_t>(to)];
    program.LoadFromStream(&block);
    // The conversion works on the program just loaded, so it has to follow the load and come
    // before the records are marked.
    if (legacy)
        ConvertLegacyInstrument(to, target, from, source);
    // Done after the load, which would otherwise put the stored placement words back.
    for (int slot = kFirstSettingsSlot; slot < kFirstSettingsSlot + kSettingsSlotCount; ++slot)
        program.SetRecordWord(slot, kPlacementWord, -1);
    // The count has to follow the change of the placement words to take it into account.
    program.RecountModules();
}

// Every pad's sample paths and program of a checked state.
void ZRKPresetChunkManager::LoadAllPrograms(std::span<const std::uint8_t> bytes, const CheckedState& state,
                                            ZRKPreset* target, ZRKPreset* source)
{
    // States below version 6 have no path chunks to apply, so the lists are switched instead.
    // Either way the path lists are dealt with before the first program is loaded.
    const bool legacy = state.version < 6;
    if (legacy)
        SwitchAllSamplePathLists();
    else
        ApplyPathLists(state.paths, source, std::nullopt, true, false);
    for (int pad = 0; pad < kModelPadCount; ++pad)
        LoadProgramBlock(bytes, state, pad, pad, target, source, legacy);
}

// Replaces the whole model. The stream is read and checked before anything is changed, so false
// means that the model is as it was. True is also returned for a state without a value list, whose
// project and programs have been loaded by then.
bool ZRKPresetChunkManager::ReadChunk(juce::InputStream& stream, MorvanePreset* preset)
{
    auto* product = dynamic_cast<ZRKPreset*>(preset);
    StateBytes bytes;
    CheckedState state;
    // Passing true leaves new patterns unfilled in the bytes. That is allowed only because the
    // mask goes to the project's ReadFromStream below; the other loads read without it and get
    // every byte filled.
    if (!bytes.Read(stream, true) || !CheckState(bytes, state))
        return false;

    if (product != nullptr && m_parameters != nullptr)
        ReadInstrumentAttributes(m_parameters->GetStore(), *product, true);
    auto project = Slice(bytes, state.projectAt, 4 + state.projectLength);
    m_project->ReadFromStream(&project, bytes.NewPatterns());
    LoadAllPrograms(bytes, state, product, product);

    // The next pattern and bank follow the project, not the stored list.
    if (!SetStoredValues(bytes, state.xmlAt, [](ParamId id) { return id == ParamId::NextPattern || id == ParamId::NextBank; }))
        return true;
    // The fix-ups must follow the stored values, as they overwrite some of them and convert others
    // from older layouts.
    ApplyParameterFixups(state.version, product);
    // The three -1 stand for no restriction, so the steps of the whole pattern store are
    // converted. The bank and pattern loads pass their target in the first two places.
    ConvertLegacySteps(state.version, -1, -1, -1);
    if (state.version < 7)
        ConvertLegacyLevels();
    return true;
}

// ---------------------------------------------------------------------------------------
// Fix-ups

void ZRKPresetChunkManager::ApplyParameterFixups(int version, ZRKPreset* preset)
{
    // States of version 1 get fixed swing values in place of whatever their list held.
    if (version < 2)
    {
        SetParameter(ParamId::SwingVelocity, 0.0f);
        SetParameter(ParamId::SwingResolution, 1.0f);
        SetParameter(ParamId::SwingReserved, 1.0f);
    }
    // The effect types are derived from the loaded records, not from the stored values, so the two
    // cannot disagree. A record of kind 25 gives type 3.
    for (int i = 0; i < 4; ++i)
        SetParameter(ParamId::ProjectFxType1 + i,
                     static_cast<float>(EffectKindOf(m_project->GetRecord(kFirstMasterEffectSlot + i)) - 22));
    // These two are set on each load whatever the state says.
    SetParameter(ParamId::PadMode, 0.0f);
    SetParameter(ParamId::SlicerBypass, 1.0f);
    // This has to run before the pairing below: it may set each pad's PadColour1 value from the
    // preset, and the pairing reads that value.
    for (int k = 0; k < kModelPadCount; ++k)
        ApplyInstrumentFixups(k, k, preset);
    // Older states get their choke groups from the pads' types: each pad of type 3 or 4 is paired
    // with the next free pad of the other type. With types 3, 3, 4, 4 on pads 0 to 3, pads 0 and 2
    // become group 1, and pads 1 and 3 group 2. A pad that finds no partner keeps the group it
    // has.
    if (version < 4)
    {
        std::array<bool, kModelPadCount> marked {};
        int pairs = 0;
        for (int k = 0; k < kModelPadCount; ++k)
        {
            const int type = static_cast<int>(Parameter(ParamId::PadColour1 + k));
            if (marked[static_cast<std::size_t>(k)] || (type != 3 && type != 4))
                continue;
            const int other = type == 3 ? 4 : 3;
            // Searching the later pads is enough: a free earlier pad of the other type would have
            // found a partner at its own turn.
            for (int j = k + 1; j < kModelPadCount; ++j)
            {
                if (marked[static_cast<std::size_t>(j)] || static_cast<int>(Parameter(ParamId::PadColour1 + j)) != other)
                    continue;
                ++pairs;
                SetParameter(ParamId::ChokeGroup1 + k, static_cast<float>(pairs));
                SetParameter(ParamId::ChokeGroup1 + j, static_cast<float>(pairs));
                const int none[4] = {};
                const std::uint32_t zero[4] = {};
                // The group is also written to the project's settings record, at 10 plus the pad
                // index, so that record and parameter agree.
                m_project->SetRecordWords(kSettingsSlot, 10 + k, static_cast<std::uint16_t>(pairs), none, zero);
                m_project->SetRecordWords(kSettingsSlot, 10 + j, static_cast<std::uint16_t>(pairs), none, zero);
                marked[static_cast<std::size_t>(k)] = true;
                marked[static_cast<std::size_t>(j)] = true;
                break;
            }
        }
    }
    // Mute and solo are not restored: each load starts with all tracks audible as far as these
    // switches go.
    for (int k = 0; k < kModelPadCount; ++k)
    {
        SetParameter(ParamId::MixerInstTrack1Mute + k, 0.0f);
        SetParameter(ParamId::MixerInstTrack1Solo + k, 0.0f);
    }
    // A tempo of 0 counts as not stored. The older parameter is used if it holds something, and a
    // fixed default otherwise.
    if (Parameter(ParamId::MasterTempo) == 0.0f)
        SetParameter(ParamId::MasterTempo, Parameter(ParamId::LegacyTempo) != 0.0f ? Parameter(ParamId::LegacyTempo) : 0.3793103f);
}

// Brings the parameters of pad `to` in line with its loaded program and converts older knob
// assignments. `from` is the instrument's index in the preset, used only for the attribute lookup,
// and differs from `to` when an instrument is loaded into another pad. The program and the stored
// values must be in place before the call.
void ZRKPresetChunkManager::ApplyInstrumentFixups(int from, int to, ZRKPreset* preset)
{
    if (to < 0 || to >= kModelPadCount)
        return;
    ZRKProgramPreset& program = *m_programs[static_cast<std::size_t>(to)];
    const int pitch = program.GetPitchControlKind(0);
    SetParameter(ParamId::TuneMode1 + to, static_cast<float>(pitch));
    // On a pitched pad's track, lane 6 holds the pitch in its first value and more than
    // levels in the other three: the pattern store leaves those alone.
    m_project->GetPatternInfoReader().SanitizeTrack(to, pitch == 1 || pitch == 2);
    // As with the project's effects, the type comes from the record's kind less 22.
    SetParameter(ParamId::FirstEffectType1 + to,
                 static_cast<float>(EffectKindOf(program.GetRecord(kProgramEffectSlot, nullptr)) - 22));
    SetParameter(ParamId::SecondEffectType1 + to,
                 static_cast<float>(EffectKindOf(program.GetRecord(kProgramEffectSlot + 1, nullptr)) - 22));
    // This is the version of the program's own stream, which is separate from the version of the
    // state.
    const int streamVersion = program.GetVersion();
    // Programs up to version 2 get 0 for the last three instrument parameters and the default
    // target for each knob.
    if (streamVersion <= 2)
    {
        SetParameter(ParamId::Instrument1Param4 + to, 0.0f);
        SetParameter(ParamId::Instrument1Param5 + to, 0.0f);
        SetParameter(ParamId::Instrument1Param6 + to, 0.0f);
        for (int k = 0; k < 3; ++k)
            SetParameter(kKnobAssignmentRuns[k] + to, static_cast<float>(kDefaultKnobTargets[k].value));
    }
    else if (streamVersion == 3)
    {
        // Version 3 ids had the pad index added: 105 on pad 5 becomes 100, the id for pad 0 that
        // IsValidKnobTarget expects.
        for (ParamId base : kKnobAssignmentRuns)
            SetParameter(base + to, Parameter(base + to) - static_cast<float>(to));
    }
    else if (streamVersion == 4)
    {
        // The two values are exchanged, not copied, so the effect parameter gets the one that was
        // in the assignment's place. For the second knob of pad 2 the old place is offset 16 + 2 =
        // 18, which today is entry 6 in the block of pad 1.
        for (int k = 0; k < 3; ++k)
        {
            const ParamId assignment = kKnobAssignmentRuns[k] + to;
            const ParamId kept = kVersion4KnobAssignments[k] + to;
            const float a = Parameter(assignment);
            SetParameter(assignment, Parameter(kept));
            SetParameter(kept, a);
        }
    }
    // A type of 0 is replaced by 1, so no pad is left with 0.
    if (Parameter(ParamId::PadType1 + to) == 0.0f)
        SetParameter(ParamId::PadType1 + to, 1.0f);
    if (preset != nullptr)
    {
        const juce::String drum = preset->GetInstrumentAttribute(from, "Drum");
        int category = 0;
        // From preset version 2 on the attribute is read as a category name, before that as a
        // number. Names that are not recognised, the number 0 and text that is no number all give
        // the unknown category.
        if (preset->GetVersion() >= 2)
            category = ReadDrumCategory(drum.toStdString()).value_or(kUnknownDrumCategory);
        else
        {
            category = drum.getIntValue();
            if (category == 0)
                category = kUnknownDrumCategory;
        }
        // Without a preset this is skipped and the pad keeps its stored value.
        SetParameter(ParamId::PadColour1 + to, static_cast<float>(category));
    }
    // Tested last, after the conversions above, since it needs ids for pad 0. The third assignment
    // decides for all three: if its target is not valid, each knob goes back to its default.
    if (!IsValidKnobTarget(static_cast<int>(Parameter(ParamId::KnobAssignment33 + to))))
        for (int k = 0; k < 3; ++k)
            SetParameter(kKnobAssignmentRuns[k] + to, static_cast<float>(kDefaultKnobTargets[k].value));
}

// The conversions of older states are in LegacyConversions.cpp.

// ---------------------------------------------------------------------------------------
// Comparing

bool ZRKPresetChunkManager::MatchesChunk(juce::InputStream& stream, MorvanePreset* preset)
{
    // Tells whether the model still equals a stored state, without changing the model. The
    // project, the paths and the programs are compared; the parameter list is not. A state of an
    // older version never matches, as its parts would need converting first.
    auto* product = dynamic_cast<ZRKPreset*>(preset);
    StateBytes bytes;
    CheckedState state;
    if (!bytes.Read(stream) || !CheckState(bytes, state) || state.version != kModelStateVersion)
        return false;
    auto project = Slice(bytes, state.projectAt, 4 + state.projectLength);
    if (!m_project->MatchesStored(&project))
        return false;
    const StoredPathLists& lists = state.paths;
    // The rex paths are either missing altogether, and then not compared, or present for every
    // pad. The loop below indexes m_rexPaths by position and relies on this.
    if (lists.rexPaths.size() != kModelPadCount && !lists.rexPaths.empty())
        return false;
    for (std::size_t pad = 0; pad < lists.rexPaths.size(); ++pad)
        if (lists.rexPaths[pad] != m_rexPaths[pad].toStdString())
            return false;
    if (lists.sawSamplePaths)
    {
        if (lists.slots.size() != kModelPadCount)
            return false;
        for (const StoredSlotList& slot : lists.slots)
        {
            // An entry list without a pad, or with fewer or more entries than it announced, counts
            // as a difference.
            if (!slot.pad || static_cast<int>(slot.entries.size()) != slot.count)
                return false;
            ZRKProgramPreset& program = *m_programs[static_cast<std::size_t>(*slot.pad)];
            // A program has more than one path list; the selector gives the one in use, and only
            // that is compared.
            const SamplePathList& active = program.GetSamplePathList(program.GetSamplePathSelector());
            for (const StoredPathEntry& stored : slot.entries)
            {
                juce::String path = juce::String::fromUTF8(stored.path.c_str());
                // A relative path is resolved against the preset's folder. Without a preset it
                // stays relative and fails the test for an absolute path below.
                if (stored.relative != 0 && product != nullptr)
                    path = product->GetFolder().getChildFile(path).getFullPathName();
                // Separators are unified after the folder has been added, as that may bring in
                // backslashes.
                path = path.replaceCharacter('\\', '/');
                const auto found = active.find(stored.slot);
                // The absolute test comes before the File is made, which expects a full path. A
                // sample that no longer exists on disk makes the state differ even if the paths
                // are equal.
                if (!juce::File::isAbsolutePath(path) || !juce::File(path).existsAsFile() || found == active.end()
                    || found->second.path != path)
                    return false;
            }
        }
    }
    for (int pad = 0; pad < kModelPadCount; ++pad)
    {
        auto block = Slice(bytes, state.blockAt[static_cast<std::size_t>(pad)],
                           state.blockLength[static_cast<std::size_t>(pad)]);
        if (!m_programs[static_cast<std::size_t>(pad)]->MatchesStream(&block))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Grains

bool ZRKPresetChunkManager::LoadInstrumentFromState(juce::InputStream& stream, int from, int to, ZRKPreset* source,
                                                    ZRKPreset* target)
{
    // Both indexes are tested before the stream is touched, because they index arrays from here
    // on.
    if (from < 0 || from >= kModelPadCount || to < 0 || to >= kModelPadCount)
        return false;
    StateBytes bytes;
    CheckedState state;
    if (!bytes.Read(stream) || !CheckState(bytes, state))
        return false;
    if (source != nullptr && m_parameters != nullptr)
        ReadOneInstrumentAttributes(m_parameters->GetStore(), *source, from, to);
    const bool legacy = state.version < 6;
    ZRKProgramPreset& program = *m_programs[static_cast<std::size_t>(to)];
    if (legacy)
        program.SwitchSamplePathList();
    else
    {
        // CheckState parsed the chunks for all pads; here they are parsed again for the source pad
        // alone, starting right behind the project block.
        const StoredPathLists lists =
            ParseSamplePathChunks(bytes.data(), bytes.size(), state.projectAt + 4 + state.projectLength, from);
        ApplyPathLists(lists, source, to, false, true);
    }
    LoadProgramBlock(bytes, state, from, to, target, source, legacy);
    // Set after the load, so that the program has the number of the pad it now sits in, whichever
    // pad it came from.
    program.SetInstrumentNumber(to + 1);

    std::vector<float> values;
    std::vector<bool> present;
    bool hasRoot = false;
    ReadValues(bytes, state.xmlAt, values, present, hasRoot);
    if (!hasRoot)
        return true;
    // Ids missing from the list give 0 here, as `present` is not looked at. The pad's parameters
    // are thus all set, unlike in SetStoredValues, which leaves missing ones alone.
    auto stored = [&](ParamId id) { return values[static_cast<std::size_t>(id.value)]; };
    // Each value moves from the source pad's id to the target's: from pad 3 to pad 7, base + 7
    // gets what was stored at base + 3.
    for (ParamId base : kPadParameterBases)
        SetParameter(base + to, stored(base + from));
    for (ParamId base : kSixPerPadBases)
        for (int k = 0; k < 6; ++k)
            SetParameter(base + 6 * to + k, stored(base + 6 * from + k));
    for (ParamId base : kTwelvePerPadBases)
        for (int k = 0; k < 12; ++k)
            SetParameter(base + 12 * to + k, stored(base + 12 * from + k));
    // Runs on the target pad once its values are set, as the older assignments are converted in
    // place.
    ApplyInstrumentFixups(from, to, target);
    return true;
}

bool ZRKPresetChunkManager::LoadKitFromState(juce::InputStream& stream, ZRKPreset* source, ZRKPreset* target)
{
    StateBytes bytes;
    CheckedState state;
    if (!bytes.Read(stream) || !CheckState(bytes, state))
        return false;
    if (source != nullptr && m_parameters != nullptr)
        ReadInstrumentAttributes(m_parameters->GetStore(), *source, false);
    auto project = Slice(bytes, state.projectAt, 4 + state.projectLength);
    // Only the mixer part of the project block is read. The pattern data stays, which is why no
    // step conversion follows here.
    m_project->ReadMixerFromStream(&project);
    LoadAllPrograms(bytes, state, target, source);
    // A kit keeps the project's shuffle, next pattern and bank, and its song-side values.
    const auto kept = [](ParamId id)
    {
        return id == ParamId::ShuffleAmount || id == ParamId::NextPattern || id == ParamId::NextBank
            || (id >= ParamId::PartOutput1 && id <= ParamId::PartOutput16) || id == ParamId::ReturnOutput1
            || id == ParamId::ReturnOutput2;
    };
    // The lambda captures nothing, so it converts to the plain function pointer that
    // SetStoredValues takes.
    if (!SetStoredValues(bytes, state.xmlAt, kept))
        return true;
    ApplyParameterFixups(state.version, target);
    return true;
}

namespace {

// The version and project block of a state for the pattern grains: the version is not
// tested there, but the block must lie inside the bytes.
bool ReadProjectBlock(juce::InputStream& stream, StateBytes& bytes, int& version)
{
    if (!bytes.Read(stream) || bytes.size() < 6)
        return false;
    version = ReadU16(bytes.data());
    std::int32_t count = 0;
    std::size_t position = 2;
    // The parts after the project block are not looked at, so patterns can be loaded from a state
    // whose program blocks are damaged. In 1000 bytes the count may be 994 at most.
    return ReadI32At(bytes, position, count) && count >= 0
           && static_cast<std::size_t>(count) <= bytes.size() - 6
           && ZRKProjectPreset::IsReadableStream(bytes.data() + 6, static_cast<std::size_t>(count));
}

} // namespace

bool ZRKPresetChunkManager::LoadPatternsFromState(juce::InputStream& stream)
{
    StateBytes bytes;
    int version = 0;
    if (!ReadProjectBlock(stream, bytes, version))
        return false;
    // The stream starts at the block's count, behind the version, and borrows the bytes, so
    // `bytes` has to outlive it.
    juce::MemoryInputStream project(bytes.data() + 2, bytes.size() - 2, false);
    m_project->ReadPatternsFromStream(&project);
    ConvertLegacySteps(version, -1, -1, -1);
    return true;
}

bool ZRKPresetChunkManager::LoadBankFromState(juce::InputStream& stream, int sourceBank, int targetBank)
{
    StateBytes bytes;
    int version = 0;
    if (!ReadProjectBlock(stream, bytes, version))
        return false;
    juce::MemoryInputStream project(bytes.data() + 2, bytes.size() - 2, false);
    m_project->ReadBankFromStream(&project, sourceBank, targetBank);
    // The conversion is limited to the bank just filled: the other banks already hold current
    // steps and must not be converted again.
    ConvertLegacySteps(version, targetBank, -1, -1);
    return true;
}

bool ZRKPresetChunkManager::LoadPatternFromState(juce::InputStream& stream, int sourceBank, int targetBank,
                                                 int sourcePattern, int targetPattern)
{
    StateBytes bytes;
    int version = 0;
    if (!ReadProjectBlock(stream, bytes, version))
        return false;
    juce::MemoryInputStream project(bytes.data() + 2, bytes.size() - 2, false);
    m_project->ReadPatternFromStream(&project, sourceBank, targetBank, sourcePattern, targetPattern);
    // Limited to the one target pattern for the same reason; the last -1 leaves the remaining
    // choice open.
    ConvertLegacySteps(version, targetBank, targetPattern, -1);
    return true;
}

void ZRKPresetChunkManager::ResetInstrument(int kind, int pad)
{
    if (pad < 0 || pad >= kModelPadCount)
        return;
    ZRKProgramPreset& program = *m_programs[static_cast<std::size_t>(pad)];
    // The number is set again after the reset, so that the program keeps belonging to its pad
    // whatever the template holds.
    program.ResetToTemplate(kind);
    program.SetInstrumentNumber(pad + 1);
}

bool ZRKPresetChunkManager::AreAllPatternsEmpty()
{
    return m_project->GetPatternInfoReader().AreAllPatternsEmpty();
}

void ZRKPresetChunkManager::ResetPatternBanks()
{
    m_project->GetPatternInfoReader().InitPatternStore();
}

void ZRKPresetChunkManager::WritePitchReport(juce::OutputStream& writer, bool detailed, PitchReportCounters& counters)
{
    // The counters are, in order: pads without pitch, pads with several pitch knobs, knobs with
    // several pitch destinations, and the sums of the flags and counters that the programs report.
    counters = {};
    std::vector<int> noPitch;
    std::vector<int> multiple;
    std::vector<int> multiDestination;
    for (int pad = 0; pad < kModelPadCount; ++pad)
    {
        const ZRKProgramPreset& program = *m_programs[static_cast<std::size_t>(pad)];
        if (detailed)
        {
            writer.writeString("\tDrum " + juce::String(pad + 1) + "\n");
            std::printf("instr %i\n", pad);
        }
        int pitched = 0;
        for (int knob = 0; knob < kAssignableControls; ++knob)
        {
            std::string lines;
            int flag = 0;
            int counter = 0;
            // The result is used as a number of pitch destinations: above 0 the knob counts as a
            // pitch knob, above 1 it also goes into the third list.
            const int t = program.ReportPitchControl(knob, lines, flag, counter, detailed);
            counters[3] += flag;
            counters[4] += counter;
            if (detailed)
            {
                static constexpr ParamId kKnobIds[] = { ParamId::Instrument1Param1, ParamId::Instrument1Param2,
                                                        ParamId::Instrument1Param3, ParamId::Instrument1Param4,
                                                        ParamId::Instrument1Param5, ParamId::Instrument1Param6 };
                // The table has six entries, so kAssignableControls must not exceed 6.
                const ParamId id = kKnobIds[knob] + pad;
                const float value = Parameter(id);
                // The handler formats no value texts: the value stands for its text.
                const juce::String text(value);
                writer.writeString("\t\tParam " + juce::String(knob + 1) + ": " + juce::String(value) + ": " + text
                                   + "\n");
                writer.writeString(juce::String(lines));
            }
            if (t > 0)
                ++pitched;
            // Added once per knob, so a pad with two such knobs appears twice in the list and
            // counts twice.
            if (t > 1)
                multiDestination.push_back(pad);
        }
        if (pitched == 0)
            noPitch.push_back(pad);
        if (pitched > 1)
            multiple.push_back(pad);
    }
    // The lists print pad indexes from 0, while the detailed lines above number drums and
    // parameters from 1.
    auto list = [&](const char* title, const std::vector<int>& pads, int number) {
        writer.writeString(juce::String(title) + juce::String(number));
        for (int pad : pads)
            writer.writeString(" [" + juce::String(pad) + "] ");
        writer.writeString("\n");
    };
    list("\tInstrument with no pitch: ", noPitch, static_cast<int>(noPitch.size()));
    list("\tInstrument with multiple param pitch: ", multiple, static_cast<int>(multiple.size()));
    list("\tInstrument with param handling multi pitch: ", multiDestination, static_cast<int>(multiDestination.size()));
    counters[0] = static_cast<int>(noPitch.size());
    counters[1] = static_cast<int>(multiple.size());
    counters[2] = static_cast<int>(multiDestination.size());
}

// ---------------------------------------------------------------------------------------
// Model access

ZRKProgramPreset* ZRKPresetChunkManager::GetProgramAt(int index)
{
    // Any index outside the pads gives null, which GetProgramPreset relies on for program 0 and
    // below.
    return index >= 0 && index < kModelPadCount ? m_programs[static_cast<std::size_t>(index)].get() : nullptr;
}

ZRKProgramPreset& ZRKPresetChunkManager::GetCurrentProgram()
{
    // The current instrument counts from 1. The clamp makes the reference valid for any value: 0
    // gives the first pad, and a number too high the last.
    return *m_programs[static_cast<std::size_t>(std::clamp(m_currentInstrument, 1, kModelPadCount) - 1)];
}

ZRKProgramPreset* ZRKPresetChunkManager::GetProgramPreset(int program)
{
    return GetProgramAt(program - 1);
}

// Program 0 means the project, 1 and up the pads. A bad word, slot or program number gives -1, as
// does a pad's record that is missing or too short.
int ZRKPresetChunkManager::GetModuleWord(int program, int slot, int word)
{
    if (word < 0 || !IsValidModuleSlot(slot))
        return -1;
    if (program == 0)
        return m_project->GetRecordWord(slot, word);
    ZRKProgramPreset* preset = GetProgramPreset(program);
    if (preset == nullptr)
        return -1;
    int length = 0;
    const std::int16_t* record = preset->GetRecord(slot, &length);
    if (record == nullptr || word >= length)
        return -1;
    // Read as unsigned, so that a stored -1 comes back as 65535 and cannot be taken for the
    // failure value.
    return static_cast<std::uint16_t>(record[word]);
}

juce::String ZRKPresetChunkManager::GetModuleDisplayName(int kind)
{
    // Kinds whose shown name differs from the table's are handled here; the rest fall through to
    // the table, and a kind without an entry there gives an empty string.
    switch (static_cast<ModuleKind>(kind))
    {
    case ModuleKind::Keyboard:
    case ModuleKind::ProgInputs:
        return "Pad";
    case ModuleKind::Vca:
        return "Output";
    case ModuleKind::RingModFx:
        return "RingMod";
    case ModuleKind::AnalogDualPhaser:
        return "Dual Phaser";
    case ModuleKind::SamplePlayer:
        return "Sampler";
    case ModuleKind::RexPlayer:
        return "Rex Player";
    default:
        break;
    }
    const char* name = GetModuleKindName(kind);
    return name != nullptr ? juce::String(name) : juce::String();
}

juce::String ZRKPresetChunkManager::GetModuleInstanceName(int slot)
{
    if (!IsValidModuleSlot(slot))
        return {};
    juce::String name = GetModuleDisplayName(GetModuleSlotKind(slot));
    // These four slots are named without a number. For the others the instance counts from 0 and
    // is shown from 1, so instance 0 of a sample player reads "Sampler 1".
    if (slot != 0 && slot != 45 && slot != 46 && slot != 49)
        name << " " << (GetModuleSlotInstance(slot) + 1);
    return name;
}

juce::String ZRKPresetChunkManager::GetDefaultInstrumentName(int index)
{
    static const char* const kNames[] = { "Empty", "Bass Drum", "Snare Drum", "Hi Hat" };
    // Indexes beyond the four names give an empty string.
    return index >= 0 && index < 4 ? juce::String(kNames[index]) : juce::String();
}

} // namespace Morvane::Kelto
