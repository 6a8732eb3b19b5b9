/*
 * Gives parameters their display names and passes reads and writes of their values on to a
 * ParameterValueStore. For a name, FormatParameterName loads the filter manager, takes its lock
 * and has a NameBuilder match the id against ranges of parameters, then against a sorted table of
 * fixed names. Pad codes and knob labels come from the manager's current pads, effect and filter
 * names from values in the store. The text goes through a NameText, which keeps it within the
 * caller's buffer. Without a manager, or when its lock is refused, the name is empty.
 */
#include "model/ZRKParameterHandler.h"

#include "model/DrumCategories.h"
#include "model/FxSlotCatalogue.h"

#include "engine/product/DefaultModuleRecords.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

namespace Morvane::Kelto {

namespace {

// One byte of the buffer is kept for the terminating zero.
constexpr int kLongestName = ZRKParameterHandler::kNameBytes - 1;

// A name built in the caller's buffer, never longer than kLongestName bytes.
class NameText
{
public:
    explicit NameText(char* buffer) : m_buffer(buffer) { m_buffer[0] = '\0'; }

    // Cut, when it must be, before a whole character.
    void Append(std::string_view text)
    {
        // When the text is cut, text[count] is the first byte left out. While that is a UTF-8
        // continuation byte (10xxxxxx) the cut lies inside a character, so it moves back. For a
        // two-byte character with one byte of room, count goes from 1 to 0 and nothing of it is
        // added.
        std::size_t count = std::min<std::size_t>(text.size(), static_cast<std::size_t>(kLongestName - m_length));
        if (count < text.size())
            while (count > 0 && (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80)
                --count;
        std::memcpy(m_buffer + m_length, text.data(), count);
        m_length += static_cast<int>(count);
        m_buffer[m_length] = '\0';
    }

    // Formats only texts of our own tables (ASCII), so a cut never splits a character.
    __attribute__((format(printf, 2, 3))) void Format(const char* format, ...)
    {
        // The object itself counts as argument 1 in the format attribute, so the format string is
        // 2 and its values start at 3.
        va_list arguments;
        va_start(arguments, format);
        const int written = std::vsnprintf(m_buffer + m_length, static_cast<std::size_t>(kLongestName + 1 - m_length),
                                           format, arguments);
        va_end(arguments);
        // vsnprintf returns the length the whole text would need, not what it stored. With room
        // for 5 characters and 9 needed it returns 9, and the min brings the length back to the
        // true end. An error returns a negative number and leaves the length as it was.
        if (written > 0)
            m_length = std::min(m_length + written, kLongestName);
        m_buffer[m_length] = '\0';
    }

    int Length() const { return m_length; }

private:
    // Borrowed from the caller, and at least kNameBytes long.
    char* m_buffer;
    int m_length = 0;
};

// The two-letter code of each drum category in pad names.
constexpr const char* kPadCodes[kDrumCategoryCount] = {
    "", "BD", "SD", "CH", "OH", "HT", "MT", "LT", "CR", "CP", "RS", "RD", "RD", "PC", "PC", "FX", "FX", "SY", "SY",
};

// FilterName indexes this with 0 to 7, and Build scales the master filter type onto just that
// range, so a change in the number of entries needs new factors there.
constexpr const char* kFilterNames[] = {"LPF", "BPF", "HPF", "OB-LPF", "OB-BPF", "OB-HPF", "MMF 1", "MMF 2"};

struct FixedName
{
    int id;
    const char* name;
};

// Sorted by id.
constexpr FixedName kFixedNames[] = {
    {ParamId::MasterVolume, "Main Volume"},
    {ParamId::ShuffleAmount, "Shuffle Amount"},
    {ParamId::MasterFilterType, "Master Filter"},
    {ParamId::LoopMode, "Loop Mode"},
    {ParamId::LoopDivide, "Loop Divide"},
    {ParamId::LoopMoveMode, "Loop Move Mode"},
    {ParamId::LoopPosition, "Loop Position"},
    {ParamId::SlicerSize, "Slicer Size"},
    {ParamId::SlicerBypass, "Slicer Bypass"},
    {ParamId::SlicerEffect, "Slicer Effect"},
    {ParamId::NextPattern, "Next Pattern"},
    {ParamId::NextBank, "Next Bank"},
    {ParamId::SoftClip, "Soft Clip"},
    {ParamId::FollowMode, "Follow Mode"},
    {ParamId::QuantizeRecord, "Quantize Record"},
    {ParamId::MasterTempo, "BPM Speed"},
    {ParamId::ShowInstruments, "Show Instruments"},
    {ParamId::AccentMode, "Accent Mode"},
    {ParamId::CurrentSteps, "Current Steps"},
    {ParamId::PatternResolution, "Pattern Resolution"},
    {ParamId::PatternLength, "Pattern Length"},
    {ParamId::SongOnOff, "Song Mode"},
    {ParamId::RecordOn, "Record"},
    {ParamId::Roller, "Roller"},
    {ParamId::RollerRate, "Roller"},
    {ParamId::ClickOn, "Metronome"},
    {ParamId::ControllerModel, "Kelto Controller"},
    {ParamId::Tempo, "Tempo"},
    {ParamId::TapResetTempo, "BPM Speed"},
    {ParamId::FullVelocity, "Full Velo"},
    {ParamId::TuneOffset, "Tune Offset"},
    {ParamId::RollerEffect, "Roller Effect"},
    {ParamId::StepMode, "Step Mode"},
    {ParamId::PerformanceValue1, "Filter Mode"},
    {ParamId::PerformanceValue2, "Slicer Mode"},
    {ParamId::PerformanceValue3, "Roller Mode"},
    {ParamId::PerformanceValue4, "Instr Filter Mode"},
    {ParamId::PerformanceValue5, "Send 1/2 Mode"},
    {ParamId::PerformanceValue6, "Pan/Level Mode"},
};

// The lookup in Build is a binary search, which would miss entries in an unsorted table; an entry
// put in the wrong place stops the build here.
static_assert(std::is_sorted(std::begin(kFixedNames), std::end(kFixedNames),
                             [](const FixedName& a, const FixedName& b) { return a.id < b.id; }));

// Being negative, it fails the range test in FilterName, so an unusable filter value yields no
// name.
constexpr int kNoInteger = -1;

// x truncated toward zero; kNoInteger when it is not a number or does not fit.
int Truncate(float x)
{
    // Comparisons with NaN are false, so the negated test catches it too. The check must come
    // before the cast, because converting a float that does not fit an int is undefined.
    if (!(x > -2147483648.0f && x < 2147483648.0f))
        return kNoInteger;
    return static_cast<int>(x);
}

// The view borrows the String's bytes and must not outlive it. The callers here use it within a
// single expression, where even a temporary String still exists.
std::string_view View(const juce::String& text)
{
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

// Built once, on the first call, so that naming a pad does not create a new String each time.
const juce::String& DrumKey()
{
    static const juce::String key("Drum");
    return key;
}

// Knobs count from 1 to 6 while the keys count from 0, so knob 1 reads AssignParameter_0. The
// number is not checked.
const juce::String& KnobLabelKey(int knob)
{
    static const juce::String keys[] = {"AssignParameter_0", "AssignParameter_1", "AssignParameter_2",
                                        "AssignParameter_3", "AssignParameter_4", "AssignParameter_5"};
    return keys[knob - 1];
}

// The length of the effect type's embedded record, which bounds the words a name may show;
// 0 for the empty slot and any type that is no effect.
int FxEmbeddedWords(int type)
{
    // With 0 returned, the bound test in FxParameterName turns down any word from 0 up and the
    // generic name is used.
    if (type == kEmptyFxType || GetFxParameterCount(type, true) == 0)
        return 0;
    return GetDefaultModuleRecordBytes(type) / 2;
}

// Appends the name of one parameter to a NameText. It holds references only, so it is made for a
// single Build call while the manager's lock is held.
class NameBuilder
{
public:
    // pads: null when there is no current project.
    NameBuilder(const ParameterValueStore& store, const PadAttributeSource* pads, NameText& name)
        : m_store(store), m_pads(pads), m_name(name)
    {
    }

    void Build(int id);

private:
    float P(ParamId id) const { return GetParameterValue(m_store, id); }

    // Needs m_pads to be set, which PadName checks first. An attribute that gives no category
    // counts as category 0, whose code is empty.
    const char* PadCode(int pad) const
    {
        const int category = ReadDrumCategory(View(m_pads->GetCurrentPadAttribute(pad, DrumKey()))).value_or(0);
        return category >= 0 && category < kDrumCategoryCount ? kPadCodes[category] : "";
    }

    // The number is padded to two places: pad 0 with code BD gives " 1 BD". Without a current
    // project nothing is added, and SelectedPadName relies on that.
    void PadName(int pad)
    {
        if (m_pads != nullptr)
            m_name.Format("%2i %s", pad + 1, PadCode(pad));
    }

    // Indices 0 to 15 are pads, 16 and 17 the returns, so 16 with the volume suffix gives "Return
    // 1 Vol". Without a project a pad's name is its suffix alone.
    void MixerName(int index, const char* suffix)
    {
        if (index > 15)
            m_name.Format("Return %i", index - 15);
        else
            PadName(index);
        m_name.Append(suffix);
    }

    // The label is the pad's own attribute when there is a project, even if that is empty; the
    // default serves only when there is none.
    void KnobName(int pad, int knob, const char* defaultLabel)
    {
        PadName(pad);
        m_name.Append(" ");
        if (m_pads != nullptr)
            m_name.Append(View(m_pads->GetCurrentPadAttribute(pad, KnobLabelKey(knob))));
        else
            m_name.Append(defaultLabel);
    }

    void SelectedPadName()
    {
        const int selected = GetSelectedInstrument(m_store);
        // An unchanged length shows that PadName had no project to read, and the plain number is
        // used instead.
        const int before = m_name.Length();
        PadName(selected);
        if (m_name.Length() == before)
            m_name.Format("Drum %i", selected + 1);
    }

    // f: effect number (0: a return or master effect), typeParameter: the parameter holding
    // the effect type - 22, index: the effect's parameter index 0-11.
    void FxParameterName(int effect, ParamId typeParameter, int index)
    {
        // The parameter holds the type less 22, so a value of 3 means type 25.
        const int type = Truncate(P(typeParameter) + 22.0f);
        const int word = GetFxParameterWord(type, index, true);
        // A word beyond the effect's embedded record gets the generic name and never reaches
        // GetFxParameterName. Effect 2 with index 4 then reads " Fx 2 Parameter 5".
        if (word == kFxWordNone || word >= FxEmbeddedWords(type))
        {
            if (effect != 0)
                m_name.Format(" Fx %i Parameter %i", effect, index + 1);
            else
                m_name.Format(" Parameter %i", index + 1);
            return;
        }
        // The enable and dry/wet words have fixed texts and must be sorted out before the lookup
        // by type.
        const char* text = word == kFxWordEnable ? "Bypass" : word == kFxWordDryWet ? "Dry Wet" : GetFxParameterName(type, word);
        if (effect != 0)
            m_name.Format(" %s %i %s", GetFxShortName(type), effect, text);
        else
            m_name.Format(" %s %s", GetFxShortName(type), text);
    }

    void FilterName(int k, const char* suffix)
    {
        if (k >= 0 && k < static_cast<int>(std::size(kFilterNames)))
            m_name.Format("%s %s", kFilterNames[k], suffix);
    }

    const ParameterValueStore& m_store;
    const PadAttributeSource* m_pads;
    NameText& m_name;
};

// The first range that holds the id ends the search, even when it adds no text. Only ids that no
// range claims reach the table of fixed names and the "Unused" fallback.
void NameBuilder::Build(int id)
{
    const auto in = [id](int first, int last) { return id >= first && id <= last; };

    // A run of 16 per-instrument ids named by the instrument (the volumes run on to the returns).
    const auto run = [&](ParamId first, ParamId last, auto&& name) {
        if (!in(first, last))
            return false;
        name(id - first);
        return true;
    };
    const auto mixer = [this](const char* suffix) { return [this, suffix](int n) { MixerName(n, suffix); }; };
    const auto knob = [this](int k, const char* label) { return [this, k, label](int n) { KnobName(n, k, label); }; };

    // Each run returns true once it has named the id, so the || chain stops at the first match and
    // one name at most is added.
    if (run(ParamId::MixerInstTrack1Mute, ParamId::MixerInstTrack16Mute, mixer(" Mute")) ||
        run(ParamId::MixerInstTrack1Solo, ParamId::MixerInstTrack16Solo, mixer(" Solo")) ||
        run(ParamId::MixerInstTrack1Volume1, ParamId::MixerReturn2Volume, mixer(" Vol")) ||
        run(ParamId::MixerInstTrack1Pan1, ParamId::MixerInstTrack16Pan1, mixer(" Pan")) ||
        run(ParamId::MixerInstTrack1Send1Amount1, ParamId::MixerInstTrack16Send1Amount1, mixer(" S1")) ||
        run(ParamId::MixerInstTrack1Send2Amount1, ParamId::MixerInstTrack16Send2Amount1, mixer(" S2")) ||
        run(ParamId::Instrument1Param1, ParamId::Instrument16Param1, knob(1, "Param 1")) ||
        run(ParamId::Instrument1Param2, ParamId::Instrument16Param2, knob(2, "Param 2")) ||
        run(ParamId::Instrument1Param3, ParamId::Instrument16Param3, knob(3, "Param 3")) ||
        run(ParamId::InstrumentCutoff1, ParamId::InstrumentCutoff16, mixer(" Cutoff")) ||
        run(ParamId::InstrumentResonance1, ParamId::InstrumentResonance16, mixer(" Resonance")) ||
        run(ParamId::InstrumentFilterMode1, ParamId::InstrumentFilterMode16, mixer(" Filter Type")) ||
        run(ParamId::Instrument1Param4, ParamId::Instrument16Param4, knob(4, "Param 4")) ||
        run(ParamId::Instrument1Param5, ParamId::Instrument16Param5, knob(5, "Param 5")) ||
        run(ParamId::Instrument1Param6, ParamId::Instrument16Param6, knob(6, "Param 6")))
        return;
    if (in(ParamId::Instrument1Effect1Param1, ParamId::Instrument16Effect2DryWet))
    {
        // The ids of the first effect for all pads come before those of the second, 12 to a pad.
        // Offset 29 is pad 2, index 5, and its type is read from the type parameter of pad 0 plus
        // 2, so the type ids must follow pad order.
        const bool second = id >= ParamId::Instrument1Effect2Param1;
        const int n = id - (second ? ParamId::Instrument1Effect2Param1 : ParamId::Instrument1Effect1Param1);
        const int pad = n / 12;
        PadName(pad);
        return FxParameterName(second ? 2 : 1, (second ? ParamId::SecondEffectType1 : ParamId::FirstEffectType1) + pad,
                               n % 12);
    }
    // The returns' and the master's effects, with the parameter holding each one's type.
    struct ProjectEffect
    {
        ParamId first;
        ParamId last;
        const char* prefix;
        ParamId type;
    };
    // The type parameters do not follow the order of the rows: the returns use types 3 and 4, the
    // master effects types 1 and 2.
    constexpr ProjectEffect kProjectEffects[] = {
        {ParamId::Return1EffectParam1, ParamId::Return1EffectDryWet, "Return 1 ", ParamId::ProjectFxType3},
        {ParamId::Return2EffectParam1, ParamId::Return2EffectDryWet, "Return 2 ", ParamId::ProjectFxType4},
        {ParamId::MasterEffect1Param1, ParamId::MasterEffect1DryWet, "Master FX 1", ParamId::ProjectFxType1},
        {ParamId::MasterEffect2Param1, ParamId::MasterEffect2DryWet, "Master FX 2", ParamId::ProjectFxType2},
    };
    for (const ProjectEffect& effect : kProjectEffects)
        if (in(effect.first, effect.last))
        {
            m_name.Append(effect.prefix);
            return FxParameterName(0, effect.type, id - effect.first);
        }
    if (run(ParamId::KnobAssignment1, ParamId::KnobAssignment16, mixer(" Param 1 ")) ||
        run(ParamId::KnobAssignment17, ParamId::KnobAssignment32, mixer(" Param 2 ")) ||
        run(ParamId::KnobAssignment33, ParamId::KnobAssignment48, mixer(" Param 3 ")))
        return;
    // A layer's direction, range and fades have no name; only its gain has.
    if (in(ParamId::Pad1Layer1Direction, ParamId::Pad16Layer6End))
        return;
    if (in(ParamId::Pad1Layer1Gain, ParamId::Pad16Layer6Gain))
    {
        // Six layers to a pad: offset 20 is pad 3, layer 2, shown as pad 4 and "Layer 3".
        const int n = id - ParamId::Pad1Layer1Gain;
        MixerName(n / 6, "");
        return m_name.Format(" Layer %i Gain ", n % 6 + 1);
    }
    if (run(ParamId::PadTrigger1, ParamId::PadTrigger16, mixer(" Trig")))
        return;
    if (in(ParamId::BankButton1, ParamId::BankButton4))
        return m_name.Format("Bank %c", 'A' + (id - ParamId::BankButton1));
    if (in(ParamId::PatternButton1, ParamId::PatternButton16))
        return m_name.Format("Pattern %i", id - ParamId::PatternButton1 + 1);
    if (in(ParamId::SelectedLevel, ParamId::SelectedSend2))
    {
        // The order must match the ids from SelectedLevel to SelectedSend2, because the offset is
        // used as the index unchecked.
        constexpr const char* kSuffixes[] = {" Vol", " Pan", " Cut", " Res", " S1", " S2"};
        SelectedPadName();
        return m_name.Append(kSuffixes[id - ParamId::SelectedLevel]);
    }
    if (in(ParamId::PadPress1, ParamId::PadPress8))
        return m_name.Format("Pad %i\nPress (Mute/Solo/Select)", id - ParamId::PadPress1 + 1);
    if (run(ParamId::TrackVelocity1, ParamId::TrackVelocity16, mixer(" Velo")))
        return;
    // The stored 0-1 value is rounded to the nearest of eight filters: 0.5 gives 3.5 + 0.5 = 4,
    // "OB-BPF".
    if (id == ParamId::MasterFilterCutoff || id == ParamId::MasterFilterResonance)
        return FilterName(Truncate(P(ParamId::MasterFilterType) * 7.0f + 0.5f),
                          id == ParamId::MasterFilterCutoff ? "Cut" : "Res");
    // At the steps k/7 this gives the same filter as the rounding above: 3/7 gives 3.21, cut to 3.
    // Between steps the two can differ, as 0.5 gives 3 here and 4 there.
    if (id == ParamId::MasterFilterBypass)
        return FilterName(Truncate(P(ParamId::MasterFilterType) * 7.5f), "Bypass");

    const auto fixed = std::lower_bound(std::begin(kFixedNames), std::end(kFixedNames), id,
                                        [](const FixedName& entry, int wanted) { return entry.id < wanted; });
    // lower_bound stops at the first id not below the wanted one, which may be a larger id, so
    // equality is tested as well.
    if (fixed != std::end(kFixedNames) && fixed->id == id)
        return m_name.Append(fixed->name);
    // Ids outside 0 to 768 leave the name empty.
    if (id >= 0 && id < 769)
        m_name.Format("Unused %i", id);
}

// Leaves the filter manager's lock however the name's building ends.
class FilterStateScope
{
public:
    // Takes over a lock that is already held; it does not lock by itself.
    explicit FilterStateScope(PadAttributeSource& manager) : m_manager(manager) {}
    ~FilterStateScope() { m_manager.LockFilterState(false); }
    // A copy would release the same lock a second time.
    FilterStateScope(const FilterStateScope&) = delete;
    FilterStateScope& operator=(const FilterStateScope&) = delete;

private:
    PadAttributeSource& m_manager;
};

} // namespace

ZRKParameterHandler::ZRKParameterHandler(int instanceNumber)
{
    InitParameterValueStore(m_store, instanceNumber);
}

ZRKParameterHandler::ZRKParameterHandler(int instanceNumber, const juce::File& preferencesFile)
{
    InitParameterValueStore(m_store, instanceNumber, preferencesFile);
}

ZRKParameterHandler::~ZRKParameterHandler()
{
    // Pairs with the InitParameterValueStore call that both constructors make.
    CloseParameterValueStore(m_store);
}

void ZRKParameterHandler::SetParameter(ParamId id, float value)
{
    SetParameterValue(m_store, id, value);
}

float ZRKParameterHandler::GetParameter(ParamId id)
{
    return GetParameterValue(m_store, id);
}

// The buffer must hold kNameBytes. length is output only and is set just when a name was built; on
// an early return the buffer is empty and length keeps the caller's value.
void ZRKParameterHandler::FormatParameterName(ParamId id, char* buffer, int& length)
{
    buffer[0] = '\0';
    // The acquire pairs with the release in SetFilterManager. The pointer is loaded once, so the
    // lock and its release go to the same manager even if another is set meanwhile.
    PadAttributeSource* manager = m_filterManager.load(std::memory_order_acquire);
    if (manager == nullptr || !manager->LockFilterState(true))
        return;
    // Created only after the lock was granted, so a refused lock is never released. It also covers
    // the HasCurrentPads call below.
    const FilterStateScope scope(*manager);
    NameText name(buffer);
    NameBuilder(m_store, manager->HasCurrentPads() ? manager : nullptr, name).Build(id);
    length = name.Length();
}

juce::String ZRKParameterHandler::GetParameterName(ParamId id)
{
    char buffer[kNameBytes];
    int length = kNameBytes;
    FormatParameterName(id, buffer, length);
    // Reads up to the terminating zero and ignores length, so a failed call gives an empty String.
    return juce::String::fromUTF8(buffer);
}

void ZRKParameterHandler::ResetHostParameters()
{
    ResetHostParameterDefaults(m_store);
}

void ZRKParameterHandler::SetFilterManager(PadAttributeSource* manager)
{
    // The store's copy is written before the release, so a thread that loads the new pointer with
    // acquire sees it too. The manager is not owned here and must outlive any call that has
    // already loaded it.
    m_store.filterManager = manager;
    m_filterManager.store(manager, std::memory_order_release);
}

} // namespace Morvane::Kelto
