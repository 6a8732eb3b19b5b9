#include "model/FxSlotCatalogue.h"

#include "engine/product/DefaultModuleRecords.h"
#include "engine/product/EffectParameters.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

namespace Morvane::Kelto {

namespace {

constexpr int kInstrumentTypes[] = {22, 23, 24, 63, 28, 32, 34, 40, 88, 89, 90, 91, 92, 94, 95, 96, 97, 98, 99};
constexpr int kReturnTypes[] = {22, 28, 30, 10, 88, 89, 90, 91, 92, 94, 95, 96, 97, 98, 99};
constexpr int kMasterTypes[] = {22, 23, 63, 32, 34, 30, 10, 88, 89, 90, 91, 92, 94, 95, 96, 97, 98, 99};

std::span<const int> OfferedTypes(int slot)
{
    if (slot >= 0 && slot <= 15)
        return kInstrumentTypes;
    if (slot == 16 || slot == 17)
        return kReturnTypes;
    if (slot == 18)
        return kMasterTypes;
    return {};
}

// A fresh effect of these types differs from the type's own default record: the words from
// 13 on (of the Effect record) as the catalogue has them.
struct FreshWords
{
    int type;
    std::int16_t words[12]; // Effect words 13-24; the embedded record's length bounds them
};

constexpr FreshWords kFreshWords[] = {
    {94, {1, 5722, 8128, 1886, 2764, 5722, 16256}},
    {95, {16256, 7088, 6502, 8128, 1626, 6047, 16256}},
    {96, {7380, 16256, 8128, 8128}},
    {97, {1, 8128, 8128, 9754, 11379, 9754, 11379, 8128, 8128}},
    {98, {8128, 8128, 0, 8128, 0, 0, 0, 8128, 2032, 0, 4064, 4064}},
    {99, {16256, 16256, 8128, 8128, 8128, 8128, 8128, 8128, 8128, 8128, 8128, 8128}},
};

// Type 98 also sets words 26-33 (vowel targets).
constexpr std::pair<int, std::int16_t> kVocalFilterTail[] = {{26, 12192}, {27, 4064}, {29, 4064},
                                                             {30, 12192}, {32, 12192}, {33, 12192}};

constexpr int kEmbedded = kEffectEmbeddedWord;

std::int16_t DryWetOf(int type)
{
    double amount = 1.0;
    if (type == 10 || type == 28 || type == 29 || type == 30)
        amount = 0.3;
    else if (type == 24 || type == 40 || type == 94 || type == 95)
        amount = 0.5;
    return static_cast<std::int16_t>(amount * 16256.0 + 0.5);
}

} // namespace

const char* GetFxShortName(int type)
{
    switch (type)
    {
        case 10: return "Reverb";
        case 23: return "Crush";
        case 24: return "Chorus";
        case 28: return "Delay";
        case 30: return "Plate";
        case 32: return "Dist";
        case 34: return "Param EQ";
        case 40: return "Phaser";
        case 63: return "Comp";
        case 88: return "Destroy";
        case 89: return "Flanger";
        case 90: return "SpPan";
        case 91: return "SubGen";
        case 92: return "Limiter";
        case 93: return "Scratcher";
        case 94: return "A.Chorus";
        case 95: return "A.Delay";
        case 96: return "PS.Chorus";
        case 97: return "Leslie";
        case 98: return "VocFlt";
        case 99: return "Graph EQ";
        default: return "-";
    }
}

int GetFxParameterBaseIndex(int slot, int effect, bool main)
{
    if (slot >= 0 && slot <= 15 && (effect == 0 || effect == 1))
    {
        if (main)
            return (effect == 0 ? ParamId::Instrument1Effect1Param1 : ParamId::Instrument1Effect2Param1) + 12 * slot;
        return (effect == 0 ? ParamId::Instrument1Effect1Block2Param1 : ParamId::Instrument1Effect2Block2Param1) +
               16 * slot;
    }
    if ((slot == 16 && effect == 0))
        return main ? ParamId::Return1EffectParam1 : ParamId::Return1EffectBlock2Param1;
    if ((slot == 16 && effect == 1) || (slot == 17 && effect == 0))
        return main ? ParamId::Return2EffectParam1 : ParamId::Return2EffectBlock2Param1;
    if (slot == 18 && effect == 0)
        return main ? ParamId::MasterEffect1Param1 : ParamId::MasterEffect1Block2Param1;
    if (slot == 18 && effect == 1)
        return main ? ParamId::MasterEffect2Param1 : ParamId::MasterEffect2Block2Param1;
    return -1;
}

int GetFxInternalParameterBaseIndex(int slot, int effect)
{
    if (slot >= 0 && slot <= 15 && (effect == 0 || effect == 1))
        return (effect == 0 ? ParamId::Instrument1Effect1Param1Motion : ParamId::Instrument1Effect2Param1Motion) +
               12 * slot;
    return GetFxParameterBaseIndex(slot, effect, true);
}

bool IsFxTypeNotOffered(int type, int slot)
{
    const auto types = OfferedTypes(slot);
    return std::find(types.begin(), types.end(), type) == types.end();
}

void FillFxTypeMenu(int slot, int currentType, juce::PopupMenu& menu, int firstItemId)
{
    for (int type : OfferedTypes(slot))
        menu.addItem(firstItemId + type, GetFxShortName(type), true, type == currentType);
}

void BuildFxSlotMenu(int slot, juce::PopupMenu& menu, int firstItemId, bool enabled, int currentType)
{
    if (currentType == kEmptyFxType)
    {
        FillFxTypeMenu(slot, currentType, menu, firstItemId);
        return;
    }
    menu.addItem(firstItemId + 1, enabled ? "Disable" : "Enable");
    juce::PopupMenu change;
    FillFxTypeMenu(slot, currentType, change, firstItemId);
    menu.addSubMenu("Change", change);
}

int FillDefaultFxRecord(int type, int slot, int instance, std::int16_t* record)
{
    const int programKind = slot >= 0 && slot <= 15 ? 1 : 2;
    if (FillEffectRecordDefaults(record, type, instance, programKind) == 0)
        return 0;
    for (const FreshWords& fresh : kFreshWords)
    {
        if (fresh.type != type)
            continue;
        // Words 13 up to the end of the embedded record.
        const int end = kEmbedded + record[kEmbedded + 2];
        for (int w = 13; w < end && w - 13 < static_cast<int>(std::size(fresh.words)); ++w)
            record[w] = fresh.words[w - 13];
        if (type == 98)
            for (const auto& [word, value] : kVocalFilterTail)
                record[word] = value;
    }
    record[9] = DryWetOf(type);
    return 1;
}

void ApplyFxTypeFixups(int type, std::int16_t* record)
{
    if (type == 34)
    {
        record[29] = 1;
        record[30] = 1;
        record[31] = 0;
        record[32] = 1;
    }
    else if (type == 94)
    {
        record[14] = 5722;
        record[18] = 5722;
    }
}

} // namespace Morvane::Kelto
