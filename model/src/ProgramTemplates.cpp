/*
 * Builds a complete program stream in memory for each of four starting programs.
 * BuildTemplateStream makes a TemplateWriter over the caller's buffer, lets one template function
 * put its records, then adds the effects and the program header and returns the length. Each
 * record is prepared in the writer's single scratch record and copied out by Put, so one must be
 * put before the next is begun. Controls edits that same scratch record in place, between Start
 * and Put.
 */
#include "model/ZRKProgramPreset.h"

#include "model/ModuleRecordHeader.h"

#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/product/DefaultModuleRecords.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace Morvane::Kelto {

namespace {

using namespace ControlEntryWords;

// The end of the range used for amounts and parameters here; 8128 is half of it and 2032 an
// eighth.
constexpr int kFullScale = 16256;

// A voice module of the instrument program, by kind and instance.
struct Module
{
    ModuleKind kind;
    int instance = 0;

    // The module's number in the engine's slot table, which connection words use to name their two
    // ends. The section is fixed, so a Module can only stand for a voice module.
    int Slot() const { return GetModuleSlotIndex(kSectionVoice, ToInt(kind), instance); }
};

constexpr Module kKeyboard{ModuleKind::Keyboard};
constexpr Module kEnvelope0{ModuleKind::Envelope, 0};
constexpr Module kEnvelope1{ModuleKind::Envelope, 1};
constexpr Module kVca0{ModuleKind::Vca, 0};
constexpr Module kVca1{ModuleKind::Vca, 1};
constexpr Module kBodShift0{ModuleKind::BodShift, 0};
constexpr Module kBodShift1{ModuleKind::BodShift, 1};
constexpr Module kSampleOscillator{ModuleKind::SampleOscillator};
constexpr Module kSamplePlayer{ModuleKind::SamplePlayer};
constexpr Module kRexPlayer{ModuleKind::RexPlayer};

struct Link
{
    Module source;
    int output;
    Module destination;
    int input;
    // Full unless given. An amount of 0 still writes the connection, so that a control can raise
    // it afterwards.
    std::int16_t amount = kFullScale;
    bool velocity = false; // written only with the velocity connection
};

struct Position
{
    Module module;
    int x;
    int y;
};

// The records of one template in stream order, built from the kinds' defaults.
class TemplateWriter
{
public:
    // Writes the nine bytes in front of the records: eight of signature, counting the closing
    // zero, and the version. m_position starts at 9 to match.
    explicit TemplateWriter(ProgramStreamBuffer& buffer) : m_buffer(buffer)
    {
        static constexpr char kMagic[8] = {'P', 'G', 'M', ' ', 'Z', 'R', 'K', '\0'};
        std::memcpy(m_buffer.data(), kMagic, sizeof(kMagic));
        m_buffer[8] = kProgramStreamVersion;
    }

    // A default record to change before it is put.
    std::int16_t* Start(ModuleKind kind, int instance, int programKind)
    {
        // The scratch record is shared, so without clearing it, words of the record before could
        // remain wherever the defaults write nothing.
        std::memset(m_record, 0, sizeof(m_record));
        FillDefaultModuleRecord(m_record, ToInt(kind), instance, programKind);
        return m_record;
    }

    // A voice module placed at 0 with the given words.
    void Placed(Module module, std::initializer_list<std::pair<int, std::int16_t>> words = {})
    {
        std::int16_t* record = Start(module.kind, module.instance, kSectionVoice);
        // Set ahead of the list, so a template could still give another placement.
        record[kPlacementWord] = 0;
        for (const auto& [word, value] : words)
            record[word] = value;
        Put();
    }

    // A long-form record of the global program marked in use, with the given words.
    void InUse(ModuleKind kind, std::initializer_list<std::pair<int, std::int16_t>> words = {})
    {
        std::int16_t* record = Start(kind, 0, kSectionProgram);
        // The in-use bit is added to the default header word and leaves the kind below it
        // unchanged.
        record[1] = static_cast<std::int16_t>(record[1] | 0x8000);
        for (const auto& [word, value] : words)
            record[word] = value;
        Put();
    }

    // Takes the size from the record's own header, so the header must be complete by now. A
    // position list of five entries has 28 words, so 56 bytes are copied and m_position moves on
    // by 56.
    void Put()
    {
        const int bytes = 2 * ModuleRecordHeader::GetSizeInWords(m_record);
        // Records follow a 9-byte start and so lie at odd offsets, where they can't be written
        // through a 16-bit pointer; hence the copy.
        std::memcpy(m_buffer.data() + m_position, m_record, static_cast<std::size_t>(bytes));
        m_position += bytes;
    }

    // Writes the links as one record, in the order given. Links marked velocity are left out
    // unless asked for, so the sample oscillator's seven links become six without it.
    void Connections(std::initializer_list<Link> links, bool velocity)
    {
        std::vector<ConnectionRecord> records;
        for (const Link& link : links)
        {
            if (link.velocity && !velocity)
                continue;
            const int source = link.source.Slot();
            ConnectionRecord r;
            // The signal kind is looked up from the source's kind and output rather than given in
            // the link, so the two can't disagree.
            r.word = MakeConnectionWord(static_cast<std::uint32_t>(GetConnectionSignalKind(ToInt(link.source.kind),
                                                                                          link.output)),
                                        0, static_cast<std::uint32_t>(source), static_cast<std::uint32_t>(link.output),
                                        0, static_cast<std::uint32_t>(link.destination.Slot()),
                                        static_cast<std::uint32_t>(link.input), 0);
            r.amount = link.amount;
            r.amount2 = 0;
            records.push_back(r);
        }
        std::memset(m_record, 0, sizeof(m_record));
        auto* words = reinterpret_cast<std::uint16_t*>(m_record);
        words[0] = 0x0101;
        // Short header: the kind is in the high byte and the next word holds the size in words,
        // header included. The long form has the kind in the low bits and its size in bytes one
        // word later.
        words[1] = static_cast<std::uint16_t>(ToInt(ModuleKind::Connections) << 8);
        // Counts only the links kept, so it must wait until the list has been filtered.
        words[2] = static_cast<std::uint16_t>(3 + kConnectionStreamWords * records.size());
        ConnectionManager::WriteConnections(records.data(), static_cast<int>(records.size()), words + 3);
        Put();
    }

    // Writes where the modules stand, five words for each after the three of the header: section,
    // kind, instance, x and y. Eight modules give 3 + 5 * 8 = 43 words.
    void Positions(std::initializer_list<Position> positions)
    {
        std::memset(m_record, 0, sizeof(m_record));
        m_record[0] = 0x0101;
        m_record[1] = static_cast<std::int16_t>(ToInt(ModuleKind::FloatingCoords) << 8);
        m_record[2] = static_cast<std::int16_t>(3 + 5 * positions.size());
        int word = 3;
        for (const Position& p : positions)
        {
            m_record[word++] = kSectionVoice;
            m_record[word++] = static_cast<std::int16_t>(ToInt(p.module.kind));
            m_record[word++] = static_cast<std::int16_t>(p.module.instance);
            m_record[word++] = static_cast<std::int16_t>(p.x);
            m_record[word++] = static_cast<std::int16_t>(p.y);
        }
        Put();
    }

    // Bytes written so far, with the nine in front of the first record.
    int Length() const { return m_position; }

private:
    ProgramStreamBuffer& m_buffer;
    // The next free byte in the buffer.
    int m_position = 9;
    // Holds one record at a time. Its contents are undefined until Start, Connections or Positions
    // has cleared it.
    alignas(8) std::int16_t m_record[1024];
};

// The assignable controls of a template: every destination empty (range end 16256) unless
// given.
class Controls
{
public:
    // Takes a ZRKProgSpec record that Start has just filled and empties all its destinations. It
    // keeps only the pointer, so the entries must be set before the writer puts that record or
    // starts another.
    Controls(std::int16_t* controls, int instrument) : m_controls(controls), m_instrument(instrument)
    {
        m_controls[kPlacementWord] = 0;
        for (int k = 0; k < kAssignableControls; ++k)
        {
            for (int d = 0; d < kControlDestinations; ++d)
            {
                Entry(k, d)[kTargetKind] = kControlEmpty;
                Entry(k, d)[kRangeEnd] = kFullScale;
            }
        }
    }

    // Points destination d of control k at one word of a module's record. The range is stored as
    // given and may run downwards, with start above end.
    void Parameter(int k, int d, int programKind, ModuleKind kind, int instance, int word, int start = 0,
                   int end = kFullScale)
    {
        std::int16_t* e = Entry(k, d);
        e[kTargetKind] = kControlModuleParameter;
        e[kInstrument] = static_cast<std::int16_t>(m_instrument);
        e[kProgramKind] = static_cast<std::int16_t>(programKind);
        e[kKind] = static_cast<std::int16_t>(ToInt(kind));
        e[kInstance] = static_cast<std::int16_t>(instance);
        e[kWord] = static_cast<std::int16_t>(word);
        e[kRangeStart] = static_cast<std::int16_t>(start);
        e[kRangeEnd] = static_cast<std::int16_t>(end);
    }

    // The short form for voice modules; a target in the program section needs the one above.
    void Parameter(int k, int d, Module module, int word, int start = 0, int end = kFullScale)
    {
        Parameter(k, d, kSectionVoice, module.kind, module.instance, word, start, end);
    }

    // Points a destination at the amount of a connection. The connection is named by its source
    // module and output and its destination module and input, so these have to match a link of the
    // same template.
    void Amount(int k, int d, Module source, int output, Module destination, int input)
    {
        std::int16_t* e = Entry(k, d);
        e[kTargetKind] = kControlConnectionAmount;
        e[kInstrument] = static_cast<std::int16_t>(m_instrument);
        e[kProgramKind] = kSectionVoice;
        e[kKind] = static_cast<std::int16_t>(ToInt(source.kind));
        e[kInstance] = static_cast<std::int16_t>(source.instance);
        // A connection amount is not a word of a module record, so no word is named.
        e[kWord] = -1;
        e[kRangeStart] = 0;
        e[kRangeEnd] = kFullScale;
        e[kDestinationProgramKind] = kSectionVoice;
        e[kDestinationKind] = static_cast<std::int16_t>(ToInt(destination.kind));
        e[kDestinationInstance] = static_cast<std::int16_t>(destination.instance);
        e[kSourceOutput] = static_cast<std::int16_t>(output);
        e[kDestinationInput] = static_cast<std::int16_t>(input);
    }

private:
    // Skips four words, then 60 for each control and kWords for each destination. Control 5 begins
    // at word 4 + 60 * 5 = 304 and its block ends at 364, the 728 bytes CapacityOf gives this
    // kind. Indices are not checked here.
    std::int16_t* Entry(int k, int d) { return m_controls + 4 + 60 * k + kWords * d; }

    std::int16_t* m_controls;
    int m_instrument;
};

// Puts one instrument, one group and one zone, each marked in use. Only the zone's words differ
// between the templates that call this.
void SampleZoneRecords(TemplateWriter& w, std::initializer_list<std::pair<int, std::int16_t>> zoneWords)
{
    w.InUse(ModuleKind::SampleInstrument, {{4, 0}});
    w.InUse(ModuleKind::SampleZoneGroup, {{24, 0}});
    w.InUse(ModuleKind::SampleZone, zoneWords);
}

// Template 2: the two outputs of the sample oscillator go to a Vca each, and Envelope 0 drives
// input 1 of both. It puts no sample zone records.
void SampleOscillatorTemplate(TemplateWriter& w, bool velocity, int instrument)
{
    w.Connections({{kKeyboard, 0, kEnvelope0, 0},
                   {kEnvelope0, 0, kVca0, 1},
                   {kEnvelope0, 0, kVca1, 1},
                   {kSampleOscillator, 0, kVca0, 0},
                   {kSampleOscillator, 1, kVca1, 0},
                   {kKeyboard, 0, kSampleOscillator, 0},
                   {kKeyboard, 5, kEnvelope0, 5, kFullScale, true}},
                  velocity);
    w.Placed(kKeyboard);
    w.Placed(kSampleOscillator, {{7, 8128}});
    // One record for each of the six instances that kRuns has slots for.
    for (int i = 0; i < 6; ++i)
        w.Placed({ModuleKind::SampleServerSettings, i}, {{7, kFullScale}, {8, kFullScale}, {9, kFullScale}});
    w.Placed(kEnvelope0, {{9, kFullScale}, {10, kFullScale}, {11, kFullScale}, {18, 1}});
    w.Placed(kVca0, {{7, 0}});
    w.Placed(kVca1, {{7, kFullScale}});
    w.Positions({{kKeyboard, 60, 260}, {kSampleOscillator, 200, 200}, {kEnvelope0, 500, 100}, {kVca0, 630, 200},
                 {kVca1, 630, 300}});
    // Controls 0 to 2 get a target; the others stay empty, as the constructor left them.
    Controls controls(w.Start(ModuleKind::ZRKProgSpec, 0, kSectionProgram), instrument);
    controls.Parameter(0, 0, kSampleOscillator, 7);
    controls.Parameter(1, 0, kSampleOscillator, 13, 0, 5);
    controls.Parameter(2, 0, kSampleOscillator, 14, 0, 5);
    w.Put();
}

// Template 3: each output of the sample player passes through its own BodShift and on to its own
// Vca. Envelope 0 drives the Vcas, Envelope 1 the BodShifts.
void SamplePlayerTemplate(TemplateWriter& w, bool velocity, int instrument)
{
    // The links from Envelope 1 have amount 0, so it has no effect on the BodShifts until control
    // 3 raises them.
    w.Connections({{kKeyboard, 0, kEnvelope0, 0},
                   {kKeyboard, 0, kEnvelope1, 0},
                   {kKeyboard, 0, kSamplePlayer, 0},
                   {kSamplePlayer, 0, kBodShift0, 0},
                   {kSamplePlayer, 1, kBodShift1, 0},
                   {kEnvelope1, 0, kBodShift0, 1, 0},
                   {kEnvelope1, 0, kBodShift1, 1, 0},
                   {kBodShift0, 2, kVca0, 0},
                   {kBodShift1, 2, kVca1, 0},
                   {kKeyboard, 5, kEnvelope0, 5, kFullScale, true},
                   {kEnvelope0, 0, kVca0, 1},
                   {kEnvelope0, 0, kVca1, 1}},
                  velocity);
    w.Placed(kKeyboard);
    w.Placed(kSamplePlayer, {{4, 0}});
    w.Placed(kEnvelope0, {{9, kFullScale}, {10, kFullScale}, {11, kFullScale}, {12, kFullScale}, {18, 1}});
    w.Placed(kEnvelope1, {{9, 812}, {10, 812}, {11, 8128}, {12, kFullScale}, {18, 1}});
    // Both sides get the same words, so the two outputs are treated alike.
    for (Module bodShift : {kBodShift0, kBodShift1})
        w.Placed(bodShift, {{9, 3}, {10, 8128}, {11, kFullScale}});
    w.Placed(kVca0, {{7, 0}});
    w.Placed(kVca1, {{7, kFullScale}});
    w.Positions({{kKeyboard, 200, 400}, {kSamplePlayer, 400, 200}, {kEnvelope1, 400, 600}, {kEnvelope0, 600, 400},
                 {kBodShift0, 600, 200}, {kBodShift1, 600, 600}, {kVca0, 800, 200}, {kVca1, 800, 600}});
    Controls controls(w.Start(ModuleKind::ZRKProgSpec, 0, kSectionProgram), instrument);
    controls.Parameter(0, 0, kSamplePlayer, 5);
    controls.Parameter(1, 0, kEnvelope0, 8);
    controls.Parameter(2, 0, kEnvelope0, 9, 2032);
    controls.Parameter(2, 1, kEnvelope0, 10, 2032);
    // Names the two Envelope 1 links written above with amount 0. One control moves both amounts
    // together.
    controls.Amount(3, 0, kEnvelope1, 0, kBodShift0, 1);
    controls.Amount(3, 1, kEnvelope1, 0, kBodShift1, 1);
    controls.Parameter(4, 0, kEnvelope1, 9, 2032);
    controls.Parameter(4, 1, kEnvelope1, 10, 2032);
    // The range runs downwards from 16256, the value word 11 was given above, to 0.
    controls.Parameter(5, 0, kBodShift0, 11, kFullScale, 0);
    controls.Parameter(5, 1, kBodShift1, 11, kFullScale, 0);
    w.Put();
    // Added after the control record, since the player needs an instrument, a group and a zone as
    // well as its voice modules.
    SampleZoneRecords(w, {{6, 1539}, {25, -1}});
}

// Template 4: the outputs of the REX player go straight to a Vca each, with Envelope 0 on input 1
// of both.
void RexPlayerTemplate(TemplateWriter& w, bool velocity, int instrument)
{
    w.Connections({{kKeyboard, 0, kEnvelope0, 0},
                   {kKeyboard, 0, kRexPlayer, 0},
                   {kRexPlayer, 0, kVca0, 0},
                   {kRexPlayer, 1, kVca1, 0},
                   {kKeyboard, 5, kEnvelope0, 5, kFullScale, true},
                   {kEnvelope0, 0, kVca0, 1},
                   {kEnvelope0, 0, kVca1, 1}},
                  velocity);
    w.Placed(kKeyboard);
    w.Placed(kRexPlayer);
    w.Placed(kEnvelope0, {{9, kFullScale}, {10, kFullScale}, {11, kFullScale}, {12, kFullScale}, {18, 1}});
    w.Placed(kVca0, {{7, 0}});
    w.Placed(kVca1, {{7, kFullScale}});
    w.Positions({{kKeyboard, 200, 400}, {kRexPlayer, 400, 200}, {kEnvelope0, 400, 600}, {kVca0, 800, 200},
                 {kVca1, 800, 600}});
    Controls controls(w.Start(ModuleKind::ZRKProgSpec, 0, kSectionProgram), instrument);
    controls.Parameter(0, 0, kRexPlayer, 7);
    controls.Parameter(1, 0, kEnvelope0, 8);
    controls.Parameter(2, 0, kEnvelope0, 9, 2032);
    controls.Parameter(2, 1, kEnvelope0, 10, 2032);
    // The group belongs to the program section, so this target needs the long form. The same
    // control's second destination is in the voice section.
    controls.Parameter(3, 0, kSectionProgram, ModuleKind::SampleZoneGroup, 0, 1);
    controls.Parameter(3, 1, kRexPlayer, 5);
    controls.Parameter(4, 0, kRexPlayer, 4);
    controls.Parameter(5, 0, kRexPlayer, 6);
    w.Put();
    // Word 6 covers bytes 12 and 13 of the zone record, and byte 13 is where WriteRexRecords
    // stores a loop's slice count.
    SampleZoneRecords(w, {{6, -32763}, {7, 257}, {25, -1}});
    // Only marked in use here; the loop's values are filled in by WriteRexRecords.
    w.InUse(ModuleKind::RexInfo);
}

// The template for any other number: keyboard, envelope and two Vcas. Nothing is linked to input 0
// of the Vcas, which the other three templates feed from their sample source.
void EnvelopeTemplate(TemplateWriter& w, bool velocity, int instrument)
{
    w.Connections({{kKeyboard, 0, kEnvelope0, 0},
                   {kKeyboard, 5, kEnvelope0, 5, kFullScale, true},
                   {kEnvelope0, 0, kVca0, 1},
                   {kEnvelope0, 0, kVca1, 1}},
                  velocity);
    w.Placed(kKeyboard);
    w.Placed(kEnvelope0, {{9, 1225}, {10, 1225}, {11, 6272}, {13, 5036}, {18, 1}});
    w.Placed(kVca0, {{7, 0}});
    w.Placed(kVca1, {{7, kFullScale}});
    w.Positions({{kKeyboard, 60, 260}, {kEnvelope0, 330, 170}, {kVca0, 630, 200}, {kVca1, 630, 300}});
    // Needed although no entry is set: the constructor clears the placement word and empties the
    // destinations.
    Controls controls(w.Start(ModuleKind::ZRKProgSpec, 0, kSectionProgram), instrument);
    w.Put();
}

} // namespace

// Fills the buffer from its start and returns the length in bytes. Numbers 2 to 4 choose the
// sample oscillator, sample player and REX player; any other number gives the envelope template
// rather than an error.
int ZRKProgramPreset::BuildTemplateStream(ProgramStreamBuffer& buffer, int templateNumber, bool velocity) const
{
    // The writer carries its 2048-byte scratch record, so it is made on the heap and not on the
    // stack.
    auto writer = std::make_unique<TemplateWriter>(buffer);
    TemplateWriter& w = *writer;
    switch (templateNumber)
    {
        case 2: SampleOscillatorTemplate(w, velocity, m_instrumentNumber); break;
        case 3: SamplePlayerTemplate(w, velocity, m_instrumentNumber); break;
        case 4: RexPlayerTemplate(w, velocity, m_instrumentNumber); break;
        default: EnvelopeTemplate(w, velocity, m_instrumentNumber); break;
    }
    // Two empty effect slots and the program header.
    for (int instance = 0; instance < 2; ++instance)
    {
        w.Start(ModuleKind::Effect, instance, kSectionProgram);
        w.Put();
    }
    // The header record comes last in the stream, after the template's own records and the
    // effects.
    std::int16_t* header = w.Start(ModuleKind::ProgramHeader, 0, kSectionProgram);
    header[4] = 4;
    header[18] = 1;
    w.Put();
    return w.Length();
}

} // namespace Morvane::Kelto
