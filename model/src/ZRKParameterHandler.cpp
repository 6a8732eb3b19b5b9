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

constexpr int kLongestName = ZRKParameterHandler::kNameBytes - 1;

// A name built in the caller's buffer, never longer than kLongestName bytes.
class NameText
{
public:
    explicit NameText(char* buffer) : m_buffer(buffer) { m_buffer[0] = '\0'; }

    // Cut, when it must be, before a whole character.
    void Append(std::string_view text)
    {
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
        va_list arguments;
        va_start(arguments, format);
        const int written = std::vsnprintf(m_buffer + m_length, static_cast<std::size_t>(kLongestName + 1 - m_length),
                                           format, arguments);
        va_end(arguments);
        if (written > 0)
            m_length = std::min(m_length + written, kLongestName);
        m_buffer[m_length] = '\0';
    }

    int Length() const { return m_length; }

private:
    char* m_buffer;
    int m_length = 0;
};

// The two-letter code of each drum category in pad names.
constexpr const char* kPadCodes[kDrumCategoryCount] = {
    "", "BD", "SD", "CH", "OH", "HT", "MT", "LT", "CR", "CP", "RS", "RD", "RD", "PC", "PC", "FX", "FX", "SY", "SY",
};

constexpr const char* kFilterNames[] = {"LPF", "BPF", "HPF", "OB-LPF", "OB-BPF", "OB-HPF", "MMF 1", "MMF 2"};

struct FixedName
{
    int id;
    const char* name;
};

// Sorted by id.
constexpr FixedName kFixedNames[] = {
    {0, "Main Volume"},         {2, "Shuffle Amount"},     {5, "Master Filter"},      {105, "Loop Mode"},
    {106, "Loop Divide"},       {107, "Loop Move Mode"},   {108, "Loop Position"},    {109, "Slicer Size"},
    {110, "Slicer Bypass"},     {111, "Slicer Effect"},    {767, "Next Pattern"},     {768, "Next Bank"},
    {1637, "Soft Clip"},        {2990, "Follow Mode"},     {2993, "Quantize Record"}, {3120, "BPM Speed"},
    {3130, "Show Instruments"}, {3145, "Accent Mode"},     {3146, "Current Steps"},   {3148, "Pattern Resolution"},
    {3149, "Pattern Length"},   {3151, "Song Mode"},       {3154, "Record"},          {3158, "Roller"},
    {3159, "Roller"},           {3161, "Metronome"},       {3849, "Kelto Controller"}, {3879, "Tempo"},
    {3882, "BPM Speed"},        {3890, "Full Velo"},       {3891, "Tune Offset"},     {3893, "Roller Effect"},
    {3898, "Step Mode"},        {3899, "Filter Mode"},     {3900, "Slicer Mode"},     {3901, "Roller Mode"},
    {3902, "Instr Filter Mode"}, {3903, "Send 1/2 Mode"},  {3904, "Pan/Level Mode"},
};

static_assert(std::is_sorted(std::begin(kFixedNames), std::end(kFixedNames),
                             [](const FixedName& a, const FixedName& b) { return a.id < b.id; }));

constexpr int kNoInteger = -1;

// x truncated toward zero; kNoInteger when it is not a number or does not fit.
int Truncate(float x)
{
    if (!(x > -2147483648.0f && x < 2147483648.0f))
        return kNoInteger;
    return static_cast<int>(x);
}

std::string_view View(const juce::String& text)
{
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

const juce::String& DrumKey()
{
    static const juce::String key("Drum");
    return key;
}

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
    if (type == kEmptyFxType || GetFxParameterCount(type, true) == 0)
        return 0;
    return GetDefaultModuleRecordBytes(type) / 2;
}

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
    float P(int id) const { return GetParameterValue(m_store, id); }

    const char* PadCode(int pad) const
    {
        const int category = ReadDrumCategory(View(m_pads->GetCurrentPadAttribute(pad, DrumKey()))).value_or(0);
        return category >= 0 && category < kDrumCategoryCount ? kPadCodes[category] : "";
    }

    void PadName(int pad)
    {
        if (m_pads != nullptr)
            m_name.Format("%2i %s", pad + 1, PadCode(pad));
    }

    void MixerName(int index, const char* suffix)
    {
        if (index > 15)
            m_name.Format("Return %i", index - 15);
        else
            PadName(index);
        m_name.Append(suffix);
    }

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
        const int before = m_name.Length();
        PadName(selected);
        if (m_name.Length() == before)
            m_name.Format("Drum %i", selected + 1);
    }

    // f: effect number (0: a return or master effect), typeParameter: the parameter holding
    // the effect type - 22, index: the effect's parameter index 0-11.
    void FxParameterName(int effect, int typeParameter, int index)
    {
        const int type = Truncate(P(typeParameter) + 22.0f);
        const int word = GetFxParameterWord(type, index, true);
        if (word == kFxWordNone || word >= FxEmbeddedWords(type))
        {
            if (effect != 0)
                m_name.Format(" Fx %i Parameter %i", effect, index + 1);
            else
                m_name.Format(" Parameter %i", index + 1);
            return;
        }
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

void NameBuilder::Build(int id)
{
    const auto in = [id](int first, int last) { return id >= first && id <= last; };

    if (in(7, 22))
        return MixerName(id - 7, " Mute");
    if (in(23, 38))
        return MixerName(id - 23, " Solo");
    if (in(39, 56))
        return MixerName(id - 39, " Vol");
    if (in(57, 72))
        return MixerName(id - 57, " Pan");
    if (in(73, 88))
        return MixerName(id - 73, " S1");
    if (in(89, 104))
        return MixerName(id - 89, " S2");
    if (in(143, 158))
        return KnobName(id - 143, 1, "Param 1");
    if (in(159, 174))
        return KnobName(id - 159, 2, "Param 2");
    if (in(175, 190))
        return KnobName(id - 175, 3, "Param 3");
    if (in(191, 206))
        return MixerName(id - 191, " Cutoff");
    if (in(207, 222))
        return MixerName(id - 207, " Resonance");
    if (in(223, 238))
        return MixerName(id - 223, " Filter Type");
    if (in(287, 302))
        return KnobName(id - 287, 4, "Param 4");
    if (in(303, 318))
        return KnobName(id - 303, 5, "Param 5");
    if (in(319, 334))
        return KnobName(id - 319, 6, "Param 6");
    if (in(335, 526) || in(527, 718))
    {
        const bool second = id >= ParamId::SecondEffectParam1;
        const int n = id - (second ? ParamId::SecondEffectParam1 : ParamId::FirstEffectParam1);
        const int pad = n / 12;
        PadName(pad);
        return FxParameterName(second ? 2 : 1, (second ? 854 : 838) + pad, n % 12);
    }
    if (in(719, 730))
    {
        m_name.Append("Return 1 ");
        return FxParameterName(0, 836, id - 719);
    }
    if (in(731, 742))
    {
        m_name.Append("Return 2 ");
        return FxParameterName(0, 837, id - 731);
    }
    if (in(743, 754))
    {
        m_name.Append("Master FX 1");
        return FxParameterName(0, 834, id - 743);
    }
    if (in(755, 766))
    {
        m_name.Append("Master FX 2");
        return FxParameterName(0, 835, id - 755);
    }
    if (in(770, 785))
        return MixerName(id - 770, " Param 1 ");
    if (in(786, 801))
        return MixerName(id - 786, " Param 2 ");
    if (in(802, 817))
        return MixerName(id - 802, " Param 3 ");
    // A layer's direction, range and fades have no name; only its gain has.
    if (in(ParamId::Pad1Layer1Direction, ParamId::Pad16Layer6End))
        return;
    if (in(ParamId::Pad1Layer1Gain, ParamId::Pad16Layer6Gain))
    {
        const int n = id - ParamId::Pad1Layer1Gain;
        MixerName(n / 6, "");
        return m_name.Format(" Layer %i Gain ", n % 6 + 1);
    }
    if (in(3046, 3061))
        return MixerName(id - 3046, " Trig");
    if (in(3062, 3065))
        return m_name.Format("Bank %c", 'A' + (id - 3062));
    if (in(3066, 3081))
        return m_name.Format("Pattern %i", id - 3066 + 1);
    if (in(3124, 3129))
    {
        constexpr const char* kSuffixes[] = {" Vol", " Pan", " Cut", " Res", " S1", " S2"};
        SelectedPadName();
        return m_name.Append(kSuffixes[id - 3124]);
    }
    if (in(3132, 3139))
        return m_name.Format("Pad %i\nPress (Mute/Solo/Select)", id - 3132 + 1);
    if (in(4517, 4532))
        return MixerName(id - 4517, " Velo");
    if (id == 3 || id == 4)
        return FilterName(Truncate(P(5) * 7.0f + 0.5f), id == 3 ? "Cut" : "Res");
    if (id == 6)
        return FilterName(Truncate(P(5) * 7.5f), "Bypass");

    const auto fixed = std::lower_bound(std::begin(kFixedNames), std::end(kFixedNames), id,
                                        [](const FixedName& entry, int wanted) { return entry.id < wanted; });
    if (fixed != std::end(kFixedNames) && fixed->id == id)
        return m_name.Append(fixed->name);
    if (id >= 0 && id < 769)
        m_name.Format("Unused %i", id);
}

// Leaves the filter manager's lock however the name's building ends.
class FilterStateScope
{
public:
    explicit FilterStateScope(PadAttributeSource& manager) : m_manager(manager) {}
    ~FilterStateScope() { m_manager.LockFilterState(false); }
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
    CloseParameterValueStore(m_store);
}

void ZRKParameterHandler::SetParameter(int id, float value)
{
    SetParameterValue(m_store, id, value);
}

float ZRKParameterHandler::GetParameter(int id)
{
    return GetParameterValue(m_store, id);
}

void ZRKParameterHandler::FormatParameterName(int id, char* buffer, int& length)
{
    buffer[0] = '\0';
    PadAttributeSource* manager = m_filterManager.load(std::memory_order_acquire);
    if (manager == nullptr || !manager->LockFilterState(true))
        return;
    const FilterStateScope scope(*manager);
    NameText name(buffer);
    NameBuilder(m_store, manager->HasCurrentPads() ? manager : nullptr, name).Build(id);
    length = name.Length();
}

juce::String ZRKParameterHandler::GetParameterName(int id)
{
    char buffer[kNameBytes];
    int length = kNameBytes;
    FormatParameterName(id, buffer, length);
    return juce::String::fromUTF8(buffer);
}

void ZRKParameterHandler::ResetHostParameters()
{
    ResetHostParameterDefaults(m_store);
}

void ZRKParameterHandler::SetFilterManager(PadAttributeSource* manager)
{
    m_store.filterManager = manager;
    m_filterManager.store(manager, std::memory_order_release);
}

} // namespace Morvane::Kelto
