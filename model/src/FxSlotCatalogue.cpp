/*
 * Answers which effect types a slot may hold, where the slot's parameters begin, and what a new
 * effect record contains. Types are looked up in the shared descriptor table, which also supplies
 * menu names and record words. Slots 0 to 15 are instruments, 16 and 17 the returns and 18 the
 * master, and the functions branch on these ranges.
 */
#include "model/FxSlotCatalogue.h"

#include "engine/product/DefaultModuleRecords.h"
#include "engine/product/EffectParameters.h"
#include "interface/EffectKinds.h"
#include "interface/ParameterIds.h"

namespace Morvane::Kelto {

namespace {

bool Offers(const EffectDescriptor& row, int slot)
{
    if (slot >= 0 && slot <= 15)
        return (row.offeredIn & kOfferedOnInstruments) != 0;
    if (slot == 16 || slot == 17)
        return (row.offeredIn & kOfferedOnReturns) != 0;
    if (slot == 18)
        return (row.offeredIn & kOfferedOnMaster) != 0;
    return false;
}

// Scales 0 to 1 onto 0 to 16256 and rounds to nearest for amounts that are not negative: 0.5 gives
// 8128 and 1.0 gives 16256.
std::int16_t DryWetWord(double amount)
{
    return static_cast<std::int16_t>(amount * 16256.0 + 0.5);
}

} // namespace

const char* GetFxShortName(int type)
{
    const EffectDescriptor* row = FindEffectKind(type);
    return row != nullptr && row->shortName != nullptr ? row->shortName : "-";
}

// Instrument ids repeat every 12 for the main block and every 16 for the second. Slot 2 with
// effect 1 therefore starts 24 or 32 above the first instrument's id. A pair with no parameters
// gives -1, which callers must check.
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
    // The second return can be reached in two ways, as effect 1 of slot 16 or effect 0 of slot 17.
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
    // Only instruments have separate motion ids; the other slots use their main ones.
    return GetFxParameterBaseIndex(slot, effect, true);
}

bool IsFxTypeNotOffered(int type, int slot)
{
    const EffectDescriptor* row = FindEffectKind(type);
    return row == nullptr || !Offers(*row, slot);
}

void FillFxTypeMenu(int slot, int currentType, juce::PopupMenu& menu, int firstItemId)
{
    for (const EffectDescriptor& row : kEffectDescriptors)
    {
        const int type = ToInt(row.kind);
        // The item id carries the type, so a caller gets it back by subtracting firstItemId.
        if (Offers(row, slot))
            menu.addItem(firstItemId + type, GetFxShortName(type), true, type == currentType);
    }
}

void BuildFxSlotMenu(int slot, juce::PopupMenu& menu, int firstItemId, bool enabled, int currentType)
{
    // An empty slot has nothing to switch or change, so the types stand directly in the menu.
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
    const EffectDescriptor* row = FindEffectKind(type);
    if (row != nullptr)
        for (const EffectRecordWord& fresh : row->freshWords)
            record[fresh.word] = fresh.value;
    // Written last, so it overrides whatever the defaults or fresh words put in word 9. A type
    // without a descriptor gets the full 16256.
    record[9] = DryWetWord(row != nullptr ? row->dryWet : 1.0);
    return 1;
}

// A type without a descriptor leaves the record as it is.
void ApplyFxTypeFixups(int type, std::int16_t* record)
{
    if (const EffectDescriptor* row = FindEffectKind(type))
        for (const EffectRecordWord& fixed : row->fixedWords)
            record[fixed.word] = fixed.value;
}

} // namespace Morvane::Kelto
