/*
 * Keeps a numbered map of preset slots spread over one or more lists, and recalls a slot when a
 * list row, the Previous or Next button or the bound parameter picks it. The slots are built once
 * the child widgets exist; the map's XML file then fills their loaders, and the destructor writes
 * them back. The three routes meet in SetActiveRow, which lights the slot, loads its preset if
 * load-on-active is set, and records it in mActiveIndex. The preset ids live in the loaders, so
 * labelling, loading and saving read mPresetId there.
 */
#include "ui/preset/PresetLiveMapComponent.h"

#include "ui/preset/PresetList.h"
#include "ui/preset/PresetLoaderComponent.h"
#include "ui/skin/XmlDocumentRoot.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/SignalConnector.h"
#include "ui/skin/Timing.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/SCList.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/Resources.h"
#include "base/files/MorvaneFindFolder.h"
#include "base/files/MorvanePresetFiles.h"
#include "base/files/XmlFile.h"

#include <rapidxml/rapidxml_print.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <vector>

namespace Morvane::JuceMorvaneLib {

namespace {

constexpr const char* kLiveMapLog = "gui";
constexpr const char* kLiveMapSource = "presetlivemapcomponent";

using Node = rapidxml::xml_node<char>;

// A negative id means that no parameter is bound. The list is then empty, GetParameterCount gives
// 0, and UpdateFromParameter returns before it asks for a controller.
std::vector<ParamId> LiveMapBoundIds(ParamId parameterId)
{
    return parameterId < 0 ? std::vector<ParamId> {} : std::vector<ParamId> { parameterId };
}

// Read as atoi reads it, held within int.
int DecimalText(const char* text)
{
    // Leading digits count and the rest is ignored: "12abc" gives 12, "abc" gives 0 and
    // "99999999999" gives INT32_MAX. The text must end in a zero character, as strtoll takes no
    // length.
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// The line comes from the caller, because __LINE__ written in here would name this helper for each
// message.
void LogLocated(int level, int line, const char* function, const std::string& message)
{
    CSingleton<CLog>::GetInstance()->LogArgs(kLiveMapLog, level, kLiveMapSource, ":", line, " [ ",
                                             "Morvane::JuceMorvaneLib::PresetLiveMapComponent::", function, " ] ",
                                             message);
}

// Ties a signal to a slot by name and throws when the names or signatures do not meet, so that a
// wrong layout stops the build of the component and does not leave a dead control.
void Connect(DeclarativeUI::Signals* source, DeclarativeUI::Slots* destination, const std::string& signal,
             const std::string& slot, const std::string& failure)
{
    if (!DeclarativeUI::SignalConnector(source, destination).Connect(signal, slot))
        throw CException(failure, __FILE__, __LINE__);
}

} // namespace

PresetLiveMapComponent::PresetLiveMapComponent(const std::string& name,
                                               DeclarativeUI::IParameterControllerGenerator* generator,
                                               ParamId parameterId, IPresetManager* manager, int nbComp, int nbItems,
                                               bool loadOnActive)
    : SmartComponent(name),
      IViewControlled(generator, LiveMapBoundIds(parameterId), this, EmptyListAccepted {}),
      mPresetManager(manager),
      mLoadOnActive(loadOnActive),
      mNbComp(nbComp),
      mNbItems(nbItems)
{
    // Reserves capacity only; the clamp keeps a negative or huge nb-items from reaching reserve.
    // The real number of slots is checked at the end of UpdateAfterChildrenLoading.
    mSlots.reserve(static_cast<std::size_t>(std::clamp(nbItems, 0, 4096)));
    if (mPresetManager != nullptr)
        mPresetManager->AddListener(this);
    using namespace DeclarativeUI;
    // The slots are registered here, before UpdateAfterChildrenLoading connects the children to
    // them by these same names. A name changed on one side makes Connect throw.
    RegisterSlot<void(const std::string&, int)>("SCList_LastActive", kSignalStringInt,
                                                [this](const std::string& list, int row) { SetActiveRow(list, row); });
    RegisterSlot<void(const std::string&, int)>("SCList_CleanItem", kSignalStringInt,
                                                [this](const std::string& list, int row) { CleanItem(list, row); });
    RegisterSlot<void(const std::string&)>("presetchanged", kSignalString,
                                           [this](const std::string& loader) { OnLoaderPresetChanged(loader); });
    RegisterSlot<void(const std::string&)>("PresetLoader_OpenPopup", kSignalString,
                                           [this](const std::string& loader) { SelectLoader(loader); });
    // A toggle button reports both its press and its release. Acting on non-zero states alone
    // makes one click move the map by one item, not two.
    RegisterSlot<void(int)>("PreviousLiveMap", kSignalInt, [this](int state) {
        if (state != 0)
            PreviousItem();
    });
    RegisterSlot<void(int)>("NextLiveMap", kSignalInt, [this](int state) {
        if (state != 0)
            NextItem();
    });
}

PresetLiveMapComponent::~PresetLiveMapComponent()
{
    // A map whose slots were never built holds nothing worth writing over the file.
    if (!mSlots.empty())
        (void)SaveToFile(GetLiveMapPath());
    if (mPresetManager != nullptr)
        mPresetManager->RemoveListener(this);
}

// Reads the settings from the XML node. load-on-active defaults to false and nb-comp to 1, while
// nb-items is required, since the slots found later are checked against it.
std::unique_ptr<PresetLiveMapComponent> PresetLiveMapComponent::Create(DeclarativeUI::XmlNode* node,
                                                                       const std::string& name,
                                                                       IPresetManager* manager,
                                                                       const DeclarativeUI::UIBuildContext& context)
{
    const DeclarativeUI::ParametersAttributes parameters = DeclarativeUI::ReadMultiParametersAttributes(node, name, context);
    bool loadOnActive = false;
    if (const auto* attribute = node->first_attribute("load-on-active"))
        loadOnActive = DeclarativeUI::GetBoolAttribute(attribute, name);
    int nbComp = 1;
    if (const auto* attribute = node->first_attribute("nb-comp"))
        nbComp = DecimalText(attribute->value());
    const auto* items = node->first_attribute("nb-items");
    ThrowAttributeRequired(items, __FILE__, __LINE__, "nb-items");
    // nb-items may be an expression over the build context, not just a number. The result is held
    // within int before the cast, which drops the fraction: 7.9 gives 7.
    const double evaluated = DeclarativeUI::EvaluateExpression(std::string(items->value(), items->value_size()), context);
    const int nbItems = static_cast<int>(std::clamp(evaluated, double(INT32_MIN), double(INT32_MAX)));
    return std::make_unique<PresetLiveMapComponent>(name, context.controllerGenerator, parameters.id, manager, nbComp,
                                                    nbItems, loadOnActive);
}

// Builds the slots from the child lists, wires the signals, checks the count and then reads the
// map's file. It needs the children in place, as they are looked up by name: for a map called M,
// the lists M_List_1 to M_List_<nb-comp>, and in a list the children <item>_Preset, <item>_Mode
// and <item>_Id.
void PresetLiveMapComponent::UpdateAfterChildrenLoading()
{
    const std::string name = GetNameUtf8();
    for (int b = 1; b <= mNbComp; ++b)
    {
        const std::string listName = name + "_List_" + std::to_string(b);
        auto* list = dynamic_cast<SCList*>(GetChild(listName, true));
        if (list == nullptr)
            throw CException("The List container has not been defined, " + name + " should have a child called " +
                                 listName,
                             __FILE__, __LINE__);
        for (const char* signal : { "SCList_LastActive", "SCList_CleanItem" })
            Connect(list, this, signal, signal,
                    std::string("Cannot connect signal ") + signal + " from SCList to slot " + signal +
                        " from PresetLiveMapComponent");
        // The row starts again at 0 in each list while the index runs on through the lists. With
        // two lists of four items, the first item of the second list has row 0 and index 4, and
        // its label shows 5.
        int row = 0;
        for (const SCList::Item& item : list->GetItems())
        {
            SmartComponent* widget = item.component.getComponent();
            if (widget == nullptr)
                continue;
            const std::string itemName = widget->GetNameUtf8();
            PresetLiveMapSlot slot;
            // The index equals the slot's position in mSlots. UpdateModeLabel, ActivateSlot and
            // the idx attribute of the file rely on that, so slots must not be reordered or
            // removed.
            slot.index = static_cast<std::int32_t>(mSlots.size());
            slot.list = list;
            slot.row = row++;
            slot.itemButton = dynamic_cast<Button*>(widget);
            // The loader is required, because later code uses slot.loader without testing it. The
            // button and the two labels are optional and are tested before use.
            slot.loader = dynamic_cast<PresetLoaderComponent*>(list->GetChild(itemName + "_Preset", true));
            if (slot.loader == nullptr)
                throw CException("The ComponentList " + list->GetNameUtf8() + " should have a child called ..._Preset",
                                 __FILE__, __LINE__);
            slot.modeLabel = list->GetChild(itemName + "_Mode", true);
            slot.idLabel = list->GetChild(itemName + "_Id", true);
            Connect(slot.loader, this, "ComponentChanged", "presetchanged",
                    "Cannot connect signal ComponentChanged from PresetLoaderComponent to slot presetchanged from "
                    "PresetLiveMapComponent");
            Connect(slot.loader, this, PresetLoaderComponent::kOpenPopupSignal, "PresetLoader_OpenPopup",
                    "Cannot connect signal PresetLoader_OpenPopup from PresetLoaderComponent to slot "
                    "PresetLoader_OpenPopup from PresetLoaderComponent");
            // A loader starts out showing the manager's current preset. Clearing it leaves the
            // slot empty unless the map's file names a preset for it, and sends no
            // ComponentChanged.
            slot.loader->Clear();
            if (slot.idLabel != nullptr)
                slot.idLabel->SetText(std::to_string(slot.index + 1));
            mSlots.push_back(slot);
        }
    }
    mPreviousButton = dynamic_cast<Button*>(GetChild(name + "_Previous", true));
    if (mPreviousButton != nullptr)
        Connect(mPreviousButton, this, "ToggleStateChanged", "PreviousLiveMap",
                "Cannot connect signal ToggleStateChanged to Previous button on LiveMap");
    mNextButton = dynamic_cast<Button*>(GetChild(name + "_Next", true));
    if (mNextButton != nullptr)
        Connect(mNextButton, this, "ToggleStateChanged", "NextLiveMap",
                "Cannot connect signal ToggleStateChanged to Next button on LiveMap");
    // The count is checked before the file is read, so the stored indexes are applied to a
    // complete map.
    if (static_cast<long long>(mSlots.size()) != mNbItems)
        throw CException("The LiveMap " + name + " should have " + std::to_string(mNbItems) + " items, but only " +
                             std::to_string(mSlots.size()) + " has been defined",
                         __FILE__, __LINE__);
    (void)LoadFromFile(GetLiveMapPath());
}

// Chooses the file beside the resources folder when its tmp folder exists or can be made, and is
// writable. Loading and saving both ask here, so they agree on the file as long as that folder's
// state does not change between them.
std::string PresetLiveMapComponent::GetLiveMapPath() const
{
    const std::string resources = Resources::GetInstance()->GetResourcesFolderPath();
    const std::string parent = GetParentFolder(resources);
    if (!parent.empty())
    {
        const juce::File folder(juce::String::fromUTF8((parent + "/tmp").c_str()));
        if ((folder.isDirectory() || folder.createDirectory().wasOk()) && folder.hasWriteAccess())
            return parent + "/tmp/" + kFileName;
    }
    // A system-wide install: the preferences' own folder takes the map.
    const juce::File base = MorvaneFindFolder::GetInstance()->GetBaseFolder();
    return base.getChildFile("tmp").getChildFile(kFileName).getFullPathName().toStdString();
}

// Rows repeat from list to list, so the list's name and the row together identify a slot. The
// pointer goes into mSlots and holds only until that vector grows; null means no such slot.
const PresetLiveMapSlot* PresetLiveMapComponent::FindSlot(const std::string& listName, int row) const
{
    for (const PresetLiveMapSlot& slot : mSlots)
        if (slot.list != nullptr && slot.list->GetNameUtf8() == listName && slot.row == row)
            return &slot;
    return nullptr;
}

// Makes a row the active one: lights its slot, then handles its preset as if the loader had just
// changed, then records the index. An unknown list or row changes nothing.
void PresetLiveMapComponent::SetActiveRow(const std::string& listName, int row)
{
    const PresetLiveMapSlot* found = FindSlot(listName, row);
    if (found == nullptr)
        return;
    // Works on copies of the slot and, below, of the loader's name, so the calls that follow do
    // not depend on a pointer into mSlots.
    const PresetLiveMapSlot slot = *found;
    CSingleton<CLog>::GetInstance()->LogArgs(kLiveMapLog, kLogNotice, "PresetLiveMapComponent : the row ", row,
                                             " on component ", listName, " becomes active (LiveMap Idx:", slot.index,
                                             ")");
    const std::string loader = slot.loader->GetNameUtf8();
    SelectLoader(loader);
    OnLoaderPresetChanged(loader);
    mActiveIndex = slot.index;
    CSingleton<CLog>::GetInstance()->LogArgs(kLiveMapLog, kLogError, "PresetLiveMapComponent : active row change ",
                                             mActiveIndex);
}

// Lights the slot of the named loader. It also runs when a loader is about to open its popup; in
// that case nothing is loaded and mActiveIndex stays as it was.
void PresetLiveMapComponent::SelectLoader(const std::string& loaderName)
{
    for (const PresetLiveMapSlot& slot : mSlots)
    {
        // The loop does not stop at the match, since the other slots' buttons must be set to 0 to
        // leave one lit.
        const bool selected = slot.loader->GetNameUtf8() == loaderName;
        if (slot.itemButton != nullptr)
            slot.itemButton->SetButtonState(selected ? 1 : 0);
        if (selected)
            slot.list->SetCurrentIndex(std::clamp(slot.row, 0, static_cast<int>(slot.list->GetItems().size())));
    }
}

// Runs both when the user picks a preset in a loader and when SetActiveRow activates a slot. It
// loads the preset only if the id has a bank and a name, load-on-active is set and there is a
// manager; the mode label is refreshed in either case.
void PresetLiveMapComponent::OnLoaderPresetChanged(const std::string& loaderName)
{
    for (const PresetLiveMapSlot& slot : mSlots)
    {
        if (slot.loader->GetNameUtf8() != loaderName)
            continue;
        // A copy, because loading a preset may lead back to this loader and replace its id while
        // it is still in use here.
        const PresetDataId id = slot.loader->mPresetId;
        if (!id.mBank.empty() && !id.mName.empty() && mLoadOnActive && mPresetManager != nullptr)
        {
            PresetData preset;
            if (!FindPresetInCache(mPresetManager->mPresetCache, id.mBank, id.mName, preset))
            {
                // A stored preset no longer cached keeps its id and loads nothing.
                auto* log = CSingleton<CLog>::GetInstance();
                log->LogArgs(kLiveMapLog, kLogError, "assert fail  => ", "ret");
                log->LogArgs(kLiveMapLog, kLogError, "at file : ", kLiveMapSource, " +", __LINE__);
                log->LogArgs(kLiveMapLog, kLogError, "Preset not existing : ", id.ToString());
            }
            else
            {
                CSingleton<CLog>::GetInstance()->LogArgs(kLiveMapLog, kLogNotice,
                                                         "PresetLiveMapComponent : update current preset to ",
                                                         preset.mId.ToString());
                // A load that reports the bound parameter back must not pick a slot again:
                // that would load again, without end.
                mLoadingSlot = true;
                RunGuarded("OnLoaderPresetChanged", [&] { (void)mPresetManager->Load(preset); });
                mLoadingSlot = false;
            }
        }
        UpdateModeLabel(slot.index);
    }
}

// Shows the kind of the slot's preset. An id without a bank or a name empties the label; a cached
// preset shows "Single" for kSingle and "Multi" for the other kinds; an id missing from the cache
// leaves the text alone.
void PresetLiveMapComponent::UpdateModeLabel(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= mSlots.size())
        return;
    const PresetLiveMapSlot& slot = mSlots[static_cast<std::size_t>(index)];
    if (slot.modeLabel == nullptr)
        return;
    const PresetDataId& id = slot.loader->mPresetId;
    if (id.mBank.empty() || id.mName.empty())
        slot.modeLabel->SetText({});
    else if (PresetData preset; mPresetManager != nullptr &&
                                FindPresetInCache(mPresetManager->mPresetCache, id.mBank, id.mName, preset))
        slot.modeLabel->SetText(preset.mKind == PresetData::kSingle ? "Single" : "Multi");
    slot.modeLabel->repaint();
}

// Empties one slot without touching the preset in use or mActiveIndex. Clear sends no
// ComponentChanged, so the mode label has to be refreshed here.
void PresetLiveMapComponent::CleanItem(const std::string& listName, int row)
{
    const PresetLiveMapSlot* slot = FindSlot(listName, row);
    if (slot == nullptr)
        return;
    CSingleton<CLog>::GetInstance()->LogArgs(kLiveMapLog, kLogNotice, "PresetLiveMapComponent : the row ", row,
                                             " on component ", listName, " is clean (LiveMap Idx:", slot->index, ")");
    slot->loader->Clear();
    UpdateModeLabel(slot->index);
}

// Turns a map index back into a list name and a row, so that the buttons and the parameter follow
// the same path as a click on a row. An index outside the map does nothing.
void PresetLiveMapComponent::ActivateSlot(std::size_t index)
{
    if (index < mSlots.size())
    {
        const PresetLiveMapSlot slot = mSlots[index];
        SetActiveRow(slot.list->GetNameUtf8(), slot.row);
    }
}

void PresetLiveMapComponent::PreviousItem()
{
    // Stops at the first slot without wrapping round: 3 goes to 2, 1 goes to 0, and 0 stays 0 and
    // is activated again.
    mActiveIndex = mActiveIndex < 1 ? 0 : mActiveIndex - 1;
    ActivateSlot(static_cast<std::size_t>(mActiveIndex));
}

void PresetLiveMapComponent::NextItem()
{
    mActiveIndex = std::min(mActiveIndex + 1, static_cast<int>(mSlots.size()));
    ActivateSlot(static_cast<std::size_t>(mActiveIndex));
}

// Picks the slot that the bound parameter points at. It ignores the changes that arrive while
// OnLoaderPresetChanged is loading a preset.
void PresetLiveMapComponent::UpdateFromParameter(ParamId parameterId)
{
    if (GetParameterCount() == 0 || mLoadingSlot)
        return;
    IParameterController* controller = GetParameterController(parameterId);
    const int count = controller->GetNbTexts();
    const float value = controller->GetValue();
    unsigned k = 0;
    if (count >= 1)
    {
        // Splits the value's range into count equal steps. With 128 texts, 0.5 gives 64, while 1.0
        // gives 128 and is held at 127. Zero or less is handled apart, as casting a negative float
        // to unsigned is undefined.
        const float scaled = static_cast<float>(count) * value;
        k = scaled <= 0.0f ? 0u : static_cast<unsigned>(std::min(static_cast<float>(count - 1), scaled));
    }
    CSingleton<CLog>::GetInstance()->LogArgs(kLiveMapLog, kLogError, "PresetLiveMap receive a program change event to ", k);
    ActivateSlot(k);
}

void PresetLiveMapComponent::OnPresetListChanged()
{
    ReloadAllPopups();
}

// Gives the loaders the library's present list. A slot whose bank and name are still there keeps
// its preset; otherwise it becomes empty, and is saved so. No ComponentChanged is sent, so a
// change in the library does not load anything.
void PresetLiveMapComponent::ReloadAllPopups()
{
    if (mPresetManager == nullptr)
        return;
    const CTiming timing("PresetLiveMapComponent : Reload all popups", true);
    const std::vector<PresetDataId> ids = GetPresetIds(mPresetManager->mPresetCache);
    for (const PresetLiveMapSlot& slot : mSlots)
    {
        // This refers to the loader's own id, which SetPresetList overwrites. The call below
        // therefore passes a newly built id, not this reference.
        const PresetDataId& shown = slot.loader->mPresetId;
        const bool held = std::any_of(ids.begin(), ids.end(), [&](const PresetDataId& id) {
            return id.mBank == shown.mBank && id.mName == shown.mName;
        });
        slot.loader->SetPresetList(ids, held ? PresetDataId(shown.mBank, shown.mName, "") : PresetDataId());
        UpdateModeLabel(slot.index);
    }
}

// --- The map's file ---

bool PresetLiveMapComponent::LoadFromFile(const std::string& path)
{
    // With an error code, exists reports a failure as false and does not throw. A missing file is
    // normal on a first run and leaves the slots empty.
    std::error_code error;
    if (!std::filesystem::exists(path, error))
    {
        LogLocated(kLogInfo, __LINE__, "LoadFromFile", " File not found : " + path);
        return false;
    }
    const juce::File file(juce::String::fromUTF8(path.c_str()));
    juce::MemoryBlock bytes;
    // The size is tested before the read, so an oversized file is refused without being brought
    // into memory.
    if (file.getSize() > static_cast<juce::int64>(kXmlMaxBytes) || !file.loadFileAsData(bytes))
    {
        LogLocated(kLogError, __LINE__, "LoadFromFile", " Error on opening LiveMap XML file : " + path);
        return false;
    }
    return LoadFromBytes(std::string_view(static_cast<const char*>(bytes.getData()), bytes.getSize()), path);
}

bool PresetLiveMapComponent::LoadFromBytes(std::string_view bytes, const std::string& path)
{
    try
    {
        // rapidxml nodes point into the text they were parsed from and do not own it, so the text
        // must live as long as they are read. The ids kept below are std::string copies.
        rapidxml::xml_document<char> document;
        std::string text;
        std::string reason;
        if (!ParseXml(bytes, document, text, &reason))
            throw std::runtime_error(reason);
        const Node* root = document.first_node("rootnode");
        if (root == nullptr)
        {
            LogLocated(kLogError, __LINE__, "LoadFromFile", " Error on opening LiveMap XML file : " + path);
            return false;
        }
        // The whole file is read before any slot changes: a file refused at its end changes
        // nothing, and a slot the file names many times takes its last preset once.
        std::vector<std::optional<PresetDataId>> read(mSlots.size());
        for (const Node* item = root->first_node("item"); item != nullptr; item = item->next_sibling("item"))
        {
            const auto* idx = item->first_attribute("idx");
            // A missing attribute throws, even in the last item; the handler below then returns
            // false with the slots and mActiveIndex untouched.
            ThrowAttributeRequired(idx, __FILE__, __LINE__, "idx");
            const auto* bank = item->first_attribute("bank");
            ThrowAttributeRequired(bank, __FILE__, __LINE__, "bank");
            const auto* preset = item->first_attribute("preset");
            ThrowAttributeRequired(preset, __FILE__, __LINE__, "preset");
            const int index = DecimalText(idx->value());
            // An index outside the map is skipped without refusing the file: in a map of 8 slots,
            // idx 12 is dropped and the other items still count.
            if (index < 0 || static_cast<std::size_t>(index) >= mSlots.size())
                continue;
            read[static_cast<std::size_t>(index)] = PresetDataId(std::string(bank->value(), bank->value_size()),
                                                                 std::string(preset->value(), preset->value_size()), "");
        }
        int active = mActiveIndex;
        if (const auto* current = root->first_attribute("current-idx"))
            active = std::clamp(DecimalText(current->value()), 0, static_cast<int>(mSlots.size()));
        // Slots that the file does not name keep what they show. SetPreset sends no signal, so
        // reading the map fills the slots without loading a preset or lighting a slot.
        for (std::size_t i = 0; i < read.size(); ++i)
            if (read[i].has_value())
            {
                mSlots[i].loader->SetPreset(*read[i]);
                UpdateModeLabel(static_cast<int>(i));
            }
        mActiveIndex = active;
        return true;
    }
    catch (const std::exception& error)
    {
        CSingleton<CLog>::GetInstance()->LogArgs(kLiveMapLog, kLogError, "[XML] Error on parse live map file ", path, " : ",
                                                 error.what());
    }
    catch (...)
    {
        CSingleton<CLog>::GetInstance()->LogArgs(kLiveMapLog, kLogError, "[XML] Error on parse live map file ", path, " : ");
    }
    return false;
}

// Writes the active index and one item per slot, empty slots included, with its bank and preset
// name. The document is printed to memory first, so an error while building it leaves the file
// alone.
bool PresetLiveMapComponent::SaveToFile(const std::string& path)
{
    try
    {
        rapidxml::xml_document<char> document;
        Node* root = CreateXmlDocumentRoot(&document);
        if (root == nullptr)
        {
            LogLocated(kLogError, __LINE__, "SaveToFile", " Error on opening XML document.");
            return false;
        }
        // rapidxml keeps pointers, not copies, so the value is copied into the document's own
        // pool; some callers pass temporaries. The extra character copies the closing zero, which
        // rapidxml needs to measure an empty value, as it takes a size of 0 to mean unknown. The
        // names are literals and need no copy.
        const auto attribute = [&document](Node* node, const char* name, const std::string& value) {
            node->append_attribute(document.allocate_attribute(
                name, document.allocate_string(value.c_str(), value.size() + 1), 0, value.size()));
        };
        attribute(root, "current-idx", std::to_string(mActiveIndex));
        for (const PresetLiveMapSlot& slot : mSlots)
        {
            Node* item = document.allocate_node(rapidxml::node_element, "item");
            attribute(item, "idx", std::to_string(slot.index));
            attribute(item, "bank", slot.loader->mPresetId.mBank);
            attribute(item, "preset", slot.loader->mPresetId.mName);
            root->append_node(item);
        }
        std::string text;
        rapidxml::print(std::back_inserter(text), document);
        const juce::File file(juce::String::fromUTF8(path.c_str()));
        // Replaced whole or not at all: a failed write keeps the previous map.
        if (path.empty() || !PresetFiles::WriteFileAtomically(file, [&text](juce::OutputStream& out) {
                return out.write(text.data(), text.size());
            }))
        {
            LogLocated(kLogError, __LINE__, "SaveToFile", " Failed to save livemap on file " + path);
            return false;
        }
        return true;
    }
    catch (const std::exception& error)
    {
        CSingleton<CLog>::GetInstance()->LogArgs(kLiveMapLog, kLogError, "[XML] Error on write livemap file ", path, " : ",
                                                 error.what());
    }
    catch (...)
    {
        CSingleton<CLog>::GetInstance()->LogArgs(kLiveMapLog, kLogError, "[XML] Error on write livemap file ", path, " : ");
    }
    return false;
}

} // namespace Morvane::JuceMorvaneLib
