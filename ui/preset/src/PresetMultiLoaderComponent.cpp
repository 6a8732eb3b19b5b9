/*
 * Drives the loaders of a multi preset, one child per part, and lets children be linked into
 * groups that share a preset. Notices from the manager refill the children and work out the groups
 * again; picks, clicks and menu choices go the other way and change the manager's groups and its
 * current preset. UpdateAfterChildrenLoading has to run first, since it fills mChildren and
 * mWatched, two lists that share one index. The group being edited is kept in mCurrentGroup, and
 * the outgoing signals are derived from it.
 */
#include "ui/preset/PresetMultiLoaderComponent.h"

#include "ui/preset/MorvaneToolbarPreset.h"
#include "ui/preset/PresetList.h"
#include "ui/preset/PresetLoaderComponent.h"
#include "ui/preset/SaveMultiLoaderComponent.h"
#include "ui/skin/ModalRunner.h"
#include "ui/skin/SignalConnector.h"
#include "ui/widgets/Button.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <algorithm>
#include <cmath>

namespace Morvane::JuceMorvaneLib {

namespace {

constexpr const char* kMultiLoaderLog = "gui";
constexpr const char* kMultiLoaderSource = "presetmultiloadercomponent";
constexpr const char* kNbChild = "nb-child";
constexpr const char* kPresetChanged = "presetchanged";

template <class... Args>
void Log(int level, const Args&... args)
{
    CSingleton<CLog>::GetInstance()->LogArgs(kMultiLoaderLog, level, args...);
}

// Null stands for a widget of another type as well as for a missing one, so callers decide whether
// it is required.
template <class Widget>
Widget* Find(DeclarativeUI::SmartComponent& owner, const std::string& name)
{
    return dynamic_cast<Widget*>(owner.GetChild(name, true));
}

} // namespace

PresetMultiLoaderComponent::PresetMultiLoaderComponent(const std::string& name, IPresetManager* manager,
                                                       int nbChild, MorvaneToolbarPreset* toolbar)
    : SmartComponent(name),
      ISmartComponentListener(name + "_Listener"),
      mPresetManager(manager),
      mToolbar(toolbar),
      mNbChild(nbChild)
{
    // The manager may be null, which is why the methods below test it before use.
    if (mPresetManager != nullptr)
        mPresetManager->AddListener(this);
    using namespace DeclarativeUI;
    // Sends a child's zero-based index with 1 when the child is part of what is being edited,
    // otherwise 0.
    RegisterSignal<void(int, int)>("Children_State_Changed", kSignalIntInt, &m_childrenStateChanged);
    RegisterSignal<void(const std::string&)>("CurrentGroupChanged_PresetName", kSignalString, &m_groupPresetName);
    RegisterSignal<void(const std::string&)>("CurrentGroupChanged_Id", kSignalString, &m_groupId);
    // The argument is the name of the loader that changed, by which OnLoaderPresetChanged finds
    // the child. UpdateAfterChildrenLoading connects to this slot through the same constant.
    RegisterSlot<void(const std::string&)>(kPresetChanged, kSignalString, [this](const std::string& loader) {
        RunGuarded(kPresetChanged, [&] { OnLoaderPresetChanged(loader); });
    });
    RegisterSlot<void(const std::string&)>("EditPreviousGroup", kSignalString, [this](const std::string&) {
        RunGuarded("EditPreviousGroup", [&] { EditGroup(-1); });
    });
    RegisterSlot<void(const std::string&)>("EditNextGroup", kSignalString, [this](const std::string&) {
        RunGuarded("EditNextGroup", [&] { EditGroup(1); });
    });
    mSavePanel = std::make_unique<SaveMultiLoaderComponent>(name + "_SMLC", this, mPresetManager);
}

PresetMultiLoaderComponent::~PresetMultiLoaderComponent()
{
    // The toolbar outlives nothing of ours: it must not keep a panel that is about to go.
    if (auto* toolbar = GetToolbar(); toolbar != nullptr && toolbar->mSaveCustomComponent.getComponent() != nullptr &&
                                      toolbar->mSaveCustomComponent.getComponent() == mSavePanel.get())
        toolbar->mSaveCustomComponent = nullptr;
    // Undoes the AddListener calls of UpdateAfterChildrenLoading. The loaders are left out because
    // they are connected by signal and not listened to. A widget that is already gone reads as
    // null and is skipped.
    for (const Watched& watched : mWatched)
        for (DeclarativeUI::SmartComponent* widget :
             { static_cast<DeclarativeUI::SmartComponent*>(watched.next.getComponent()),
               static_cast<DeclarativeUI::SmartComponent*>(watched.previous.getComponent()),
               static_cast<DeclarativeUI::SmartComponent*>(watched.save.getComponent()),
               static_cast<DeclarativeUI::SmartComponent*>(watched.single.getComponent()), watched.label.getComponent() })
            if (widget != nullptr)
                widget->RemoveListener(this);
    if (mPresetManager != nullptr)
        mPresetManager->RemoveListener(this);
}

// Looked up at each use, because the toolbar can go away first; callers must expect null.
MorvaneToolbarPreset* PresetMultiLoaderComponent::GetToolbar() const
{
    return dynamic_cast<MorvaneToolbarPreset*>(mToolbar.getComponent());
}

// Builds the component from its skin node and throws when nb-child is missing or not finite. The
// toolbar is optional: without it the component works, but SaveChild refuses to save.
std::unique_ptr<PresetMultiLoaderComponent> PresetMultiLoaderComponent::Create(
    DeclarativeUI::XmlNode* node, const std::string& name, IPresetManager* manager,
    const DeclarativeUI::UIBuildContext& context)
{
    const auto* count = node->first_attribute(kNbChild);
    ThrowAttributeRequired(count, __FILE__, __LINE__, kNbChild);
    const double evaluated = DeclarativeUI::EvaluateExpression(std::string(count->value(), count->value_size()), context);
    // A count that is no number cannot be converted; any other is held within int (a count
    // beyond the skin's widgets stops at the first missing loader).
    if (!std::isfinite(evaluated))
        throw CException("Attribute (nb-child) is not a number: " + std::string(count->value(), count->value_size()),
                         __FILE__, __LINE__);
    // Clamped before the cast, since converting a double outside the range of int is undefined.
    // The fraction is cut off, so 3.7 gives 3 and 1e12 gives 2147483647; zero or a negative count
    // gives no children.
    const int nbChild = static_cast<int>(std::trunc(std::clamp(evaluated, double(INT32_MIN), double(INT32_MAX))));
    MorvaneToolbarPreset* toolbar = nullptr;
    if (context.root != nullptr)
        toolbar = dynamic_cast<MorvaneToolbarPreset*>(context.root->GetChild("ToolbarPreset", true));
    auto widget = std::make_unique<PresetMultiLoaderComponent>(name, manager, nbChild, toolbar);
    if (node->first_attribute("connect-on-toolbar-for-save") != nullptr)
    {
        if (toolbar != nullptr)
            toolbar->mSaveCustomComponent = widget->mSavePanel.get();
        else // a skin author would otherwise see saves without group rows and no reason
            Log(kLogWarning, name, " : connect-on-toolbar-for-save without a toolbar_preset titled ToolbarPreset");
    }
    return widget;
}

// Collects the widgets of each child by name and hooks this component up to them. The loader is
// required and throws when missing; the buttons and the label may be absent.
void PresetMultiLoaderComponent::UpdateAfterChildrenLoading()
{
    // A second call would add the children and the listener registrations again.
    if (!mChildren.empty())
        return;
    for (int i = 0; i < mNbChild; ++i)
    {
        // Widget names count from 1 and child.index from 0, so child 0 looks for
        // PresetMultiLoader_Button_Single1.
        const std::string k = std::to_string(i + 1);
        PresetMultiLoaderChild child;
        child.index = i;
        child.singleButton = Find<Button>(*this, "PresetMultiLoader_Button_Single" + k);
        child.previousButton = Find<Button>(*this, "PresetMultiLoader_Button_previous" + k);
        child.nextButton = Find<Button>(*this, "PresetMultiLoader_Button_next" + k);
        child.saveButton = Find<Button>(*this, "PresetMultiLoader_Button_save" + k);
        child.groupLabel = GetChild("PresetMultiLoader_SC_Group" + k, true);
        child.loader = Find<PresetLoaderComponent>(*this, "PresetMultiLoader_Preset_Single" + k);
        // Later code uses child.loader without a test and relies on this check.
        if (child.loader == nullptr)
            throw CException("The PresetLoaderComponent has not been defined - PresetMultiLoader_Preset_Single" + k,
                             __FILE__, __LINE__);
        if (!DeclarativeUI::SignalConnector(child.loader, this).Connect("ComponentChanged", kPresetChanged))
            throw CException(std::string("Cannot connect signal ComponentChanged from PresetLoaderComponent to slot ") +
                                 kPresetChanged + " from PresetMultiLoaderComponent",
                             __FILE__, __LINE__);
        for (DeclarativeUI::SmartComponent* widget : { static_cast<DeclarativeUI::SmartComponent*>(child.singleButton),
                                                       static_cast<DeclarativeUI::SmartComponent*>(child.previousButton),
                                                       static_cast<DeclarativeUI::SmartComponent*>(child.nextButton),
                                                       static_cast<DeclarativeUI::SmartComponent*>(child.saveButton),
                                                       child.groupLabel })
            if (widget != nullptr)
                widget->AddListener(this);
        // Pushed together with the child, so that mWatched[i] belongs to mChildren[i]. Other
        // methods depend on the two staying in step.
        mWatched.push_back({ child.nextButton, child.previousButton, child.saveButton, child.singleButton, child.loader,
                             child.groupLabel });
        mChildren.push_back(child);
    }
}

void PresetMultiLoaderComponent::InitAfterAllGUILoaded()
{
    // Fills the children along the same path as a later change of preset.
    OnCurrentPresetChanged();
}

int PresetMultiLoaderComponent::Mode() const
{
    return mPresetManager != nullptr ? mPresetManager->mCurrentState.mPreset.mKind : 0;
}

// Turns the children into a table by group: slot g holds a copy of the first child in group g, or
// a default entry that callers recognise by its group of -1. With four children in groups 0, 0, 2,
// 0, slot 0 holds child 0, slot 2 holds child 2, and slots 1 and 3 are free.
std::vector<PresetMultiLoaderChild> PresetMultiLoaderComponent::GetGroupTable() const
{
    std::vector<PresetMultiLoaderChild> table(mChildren.size());
    for (std::size_t g = 0; g < table.size(); ++g)
    {
        const auto found = std::find_if(mChildren.begin(), mChildren.end(), [g](const PresetMultiLoaderChild& child) {
            return child.group == static_cast<std::int32_t>(g);
        });
        if (found != mChildren.end())
            table[g] = *found;
    }
    return table;
}

// Refills all children from the manager's current preset and works out the groups again, so links
// and the edited group are not carried over from before.
void PresetMultiLoaderComponent::OnCurrentPresetChanged()
{
    if (mPresetManager == nullptr)
        return;
    const PresetData& current = mPresetManager->mCurrentState.mPreset;
    Log(kLogNotice, "PresetMultiLoaderComponent : the current preset has changed ", current.mId.ToString());
    // The loaders offer only presets of the single kind, since each one fills a single part.
    const std::vector<PresetDataId> list = GetPresetIdsOfKind(mPresetManager->mPresetCache, PresetData::kSingle);
    const std::size_t n = current.mChildren.size();
    for (std::size_t i = 0; i < mChildren.size(); ++i)
    {
        PresetMultiLoaderChild& child = mChildren[i];
        const Watched& watched = mWatched[i];
        const std::size_t index = static_cast<std::size_t>(child.index);
        // Children beyond the preset's own list show the preset itself. With two preset children
        // and four loaders, loaders 2 and 3 get current.mId; a preset without children gives that
        // id to all of them and disables the loaders below.
        child.presetId = index < n ? current.mChildren[index] : current.mId;
        if (watched.loader != nullptr)
        {
            watched.loader->SetPresetList(list, child.presetId);
            watched.loader->setEnabled(n > 0);
        }
        for (DeclarativeUI::SmartComponent* widget :
             { static_cast<DeclarativeUI::SmartComponent*>(watched.next.getComponent()),
               static_cast<DeclarativeUI::SmartComponent*>(watched.previous.getComponent()),
               static_cast<DeclarativeUI::SmartComponent*>(watched.save.getComponent()), watched.label.getComponent() })
            if (widget != nullptr)
                widget->OpenOrClose(n > 0 ? 1 : 0);
    }
    UpdateGroups();
    SendSingleStateChanged();
}

// Links the children according to the kind of preset. A single puts all of them in group 0, the
// whole kind gives each its own group, and otherwise children with the same preset name share one.
void PresetMultiLoaderComponent::UpdateGroups()
{
    mCurrentGroup = -1;
    const int mode = Mode();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < mChildren.size(); ++i)
    {
        PresetMultiLoaderChild& child = mChildren[i];
        if (mode == PresetData::kSingle)
            child.group = 0;
        else if (mode == PresetData::kWhole)
            child.group = child.index;
        else
        {
            // A group number is the position of the name in order of first appearance: A, B, A, C
            // gives 0, 1, 0, 2, with labels 1, 2, 1, 3. There are no more names than children, so
            // each group fits a slot of GetGroupTable.
            auto found = std::find(names.begin(), names.end(), child.presetId.mName);
            // insert returns an iterator that is valid even if the vector has grown, so the
            // subtraction below works for old and new names alike.
            if (found == names.end())
                found = names.insert(names.end(), child.presetId.mName);
            child.group = static_cast<std::int32_t>(found - names.begin());
        }
        if (mWatched[i].label != nullptr)
            mWatched[i].label->SetText(std::to_string(child.group + 1));
    }
    // The first child's group becomes the edited one; without children it stays at -1.
    if (!mChildren.empty())
        mCurrentGroup = mChildren.front().group;
}

// Tells the skin which children belong to the edited group, and that group's preset name, modified
// marker and number.
void PresetMultiLoaderComponent::SendSingleStateChanged()
{
    Log(kLogNotice, "PresetMultiLoaderComponent : send single state changed ");
    const bool single = Mode() == PresetData::kSingle;
    for (const PresetMultiLoaderChild& child : mChildren)
    {
        // In single mode all children sit in group 0, so the group test would mark every one of
        // them; only child 0 is marked instead.
        const bool on = single ? child.index == 0 : child.group == mCurrentGroup;
        m_childrenStateChanged(child.index, on ? 1 : 0);
    }
    const auto edited = std::find_if(mChildren.begin(), mChildren.end(),
                                     [this](const PresetMultiLoaderChild& child) { return child.group == mCurrentGroup; });
    // With no child in the edited group there is no name or number to send, and the skin keeps the
    // last ones.
    if (edited == mChildren.end())
        return;
    const std::string marker = mPresetManager != nullptr ? mPresetManager->GetModifiedMarkerFor(edited->presetId) : "";
    m_groupPresetName(edited->presetId.mName + marker);
    // Sent counting from 1, as on the labels: group 0 goes out as "1".
    m_groupId(std::to_string(mCurrentGroup + 1));
}

// Loads the preset picked in one loader into all children of its link group. The pick is read from
// the loader itself, so callers must set the loader before calling this.
void PresetMultiLoaderComponent::OnLoaderPresetChanged(const std::string& loaderName)
{
    const auto sender = std::find_if(mChildren.begin(), mChildren.end(), [&](const PresetMultiLoaderChild& child) {
        return child.loader != nullptr && child.loader->GetNameUtf8() == loaderName;
    });
    if (sender == mChildren.end() || mPresetManager == nullptr)
        return;
    const std::int32_t group = sender->group;
    const PresetDataId picked = sender->loader->mPresetId;
    PresetDataId id;
    // The cache is searched by bank and name and supplies the whole id, which is what the children
    // then hold.
    if (!FindPresetId(mPresetManager->mPresetCache, picked.mBank, picked.mName, id))
    {
        Log(kLogError, "assert fail  => ", "ret");
        Log(kLogError, "at file : ", kMultiLoaderSource, " +", __LINE__);
        Log(kLogError, "Preset not existing : ", picked.ToString());
        // Nothing to load: the loader goes back to what its child holds.
        sender->loader->SetPreset(sender->presetId);
        return;
    }
    // The link group only selects the children. The manager numbers its groups by child.index, so
    // with groups 0, 1, 0 a pick in child 0 is loaded into the manager's groups 0 and 2.
    for (PresetMultiLoaderChild& child : mChildren)
    {
        if (child.group != group)
            continue;
        (void)mPresetManager->LoadPresetInGroup(id, static_cast<unsigned>(child.index));
        child.loader->SetPreset(id);
        child.presetId = id;
    }
    // After the loop, so that the manager receives the new ids of all linked children in one
    // change.
    WriteChildrenToCurrentPreset();
    SendSingleStateChanged();
}

// Hands the children's ids to the manager and marks the current preset as modified. Callers must
// have checked that there is a manager.
void PresetMultiLoaderComponent::WriteChildrenToCurrentPreset()
{
    PresetData copy = mPresetManager->mCurrentState.mPreset;
    // Stops at the shorter list, so the number of preset children stays the same and a preset
    // without children remains without.
    for (std::size_t i = 0; i < mChildren.size() && i < copy.mChildren.size(); ++i)
        copy.mChildren[i] = mChildren[i].presetId;
    mPresetManager->SetCurrentState(copy, true);
}

// Refreshes the labels of the children that hold this preset, matched by bank and name only, and
// sends the name again when one of them is in the edited group, because its marker may have
// changed.
void PresetMultiLoaderComponent::OnPresetStateChanged(const PresetDataId& id)
{
    if (mPresetManager == nullptr)
        return;
    for (const PresetMultiLoaderChild& child : mChildren)
    {
        if (child.presetId.mBank != id.mBank || child.presetId.mName != id.mName)
            continue;
        child.loader->RefreshLabel();
        if (child.group == mCurrentGroup)
            m_groupPresetName(child.presetId.mName + mPresetManager->GetModifiedMarkerFor(child.presetId));
    }
}

void PresetMultiLoaderComponent::OnPresetListChanged()
{
    Log(kLogNotice, "PresetMultiLoaderComponent : the preset manager has changed ");
    // The loaders hold lists taken from the cache, so a changed list calls for the same refill as
    // a changed preset.
    OnCurrentPresetChanged();
}

// Moves the edited group to the nearest slot in the given direction that is in use and not
// switched off, wrapping round at the ends. When none qualifies, the edited group stays.
void PresetMultiLoaderComponent::EditGroup(int direction)
{
    const std::vector<PresetMultiLoaderChild> table = GetGroupTable();
    const auto eligible = [&](const PresetMultiLoaderChild& entry) {
        // This must come before the lookup in mWatched, because a free slot has no valid child
        // index. A group whose first child has no single button can be chosen; one whose button
        // state is 0 is passed over.
        if (entry.group == -1 || entry.group == mCurrentGroup)
            return false;
        const Button* single = mWatched[static_cast<std::size_t>(entry.index)].single.getComponent();
        return single == nullptr || single->GetButtonState() != 0;
    };
    const int size = static_cast<int>(table.size());
    // The slot of the edited group, or -1 when no child is in it.
    int p = -1;
    for (int j = 0; j < size; ++j)
        if (table[static_cast<std::size_t>(j)].group != -1 && table[static_cast<std::size_t>(j)].group == mCurrentGroup)
            p = j;
    // The search order: from beside p round to just before it, or the whole table once.
    int found = -1;
    for (int step = 1; step <= size && found < 0; ++step)
    {
        // With four slots and p at 1, forward visits 2, 3, 0 and backward 0, 3, 2 before reaching
        // p and stopping. With p at -1, forward visits 0 to 3 and backward 3 to 0. The added size
        // is needed because % keeps the sign of a negative left operand.
        int j = 0;
        if (direction > 0)
            j = p < 0 ? step - 1 : (p + step) % size;
        else
            j = p < 0 ? size - step : ((p - step) % size + size) % size;
        if (j == p)
            break;
        if (eligible(table[static_cast<std::size_t>(j)]))
            found = j;
    }
    if (found < 0)
    {
        Log(kLogNotice, "PresetMultiLoaderComponent : No free group - dont change the active one's");
        return;
    }
    mCurrentGroup = table[static_cast<std::size_t>(found)].group;
    SendSingleStateChanged();
}

// Finds the clicked widget among the children by its address and runs the matching action.
void PresetMultiLoaderComponent::onSmartComponentClicked(DeclarativeUI::SmartComponent* widget,
                                                         const juce::MouseEvent&)
{
    // Optional widgets are stored as null when the skin lacks them, so a null widget would match
    // one of those below.
    if (widget == nullptr)
        return;
    for (std::size_t i = 0; i < mChildren.size(); ++i)
    {
        const PresetMultiLoaderChild& child = mChildren[i];
        if (widget == child.singleButton)
            return;
        if (widget == child.groupLabel)
            return RunGuarded("onSmartComponentClicked", [&] { AssignGroup(i); });
        if (widget == child.previousButton || widget == child.nextButton)
        {
            const bool next = widget == child.nextButton;
            return RunGuarded("onSmartComponentClicked", [&] { StepLoader(i, next); });
        }
        if (widget == child.saveButton)
            return RunGuarded("onSmartComponentClicked", [&] { SaveChild(i); });
    }
}

// Steps the loader's popup selection and then follows the same path as a pick by hand.
void PresetMultiLoaderComponent::StepLoader(std::size_t index, bool next)
{
    PresetLoaderComponent* loader = mChildren[index].loader;
    PresetPopupMenu& menu = loader->GetPopupMenu();
    const auto stepped = next ? menu.SelectNext() : menu.SelectPrevious();
    // The end iterator means that there is nothing to step to, and the loader keeps its preset.
    if (stepped == menu.GetNavigationList().end())
        return;
    // Set before the call below, which takes the pick from the loader.
    loader->SetPreset(*stepped);
    OnLoaderPresetChanged(loader->GetNameUtf8());
}

// Saves the sound of one child as a preset of its own, under the bank and name that the toolbar
// supplies, and then loads it back into the child's link group.
void PresetMultiLoaderComponent::SaveChild(std::size_t index)
{
    MorvaneToolbarPreset* toolbar = GetToolbar();
    if (toolbar == nullptr || mPresetManager == nullptr)
    {
        Log(kLogError, "Cannot use the SAVE button when no toolbar preset");
        return;
    }
    PresetLoaderComponent* loader = mChildren[index].loader;
    const PresetDataId id(loader->mPresetId.mBank, loader->mPresetId.mName, "");
    const PresetData target = toolbar->GetPresetToSave(id, true);
    // Without both a name and a bank nothing is saved.
    if (target.mId.mName.empty() || target.mId.mBank.empty())
        return;
    // The sound comes from the manager's group and so includes edits made since loading; only its
    // id is replaced by the chosen one.
    PresetData sound = mPresetManager->GetGroupPreset(id, static_cast<unsigned>(mChildren[index].index));
    sound.mId = target.mId;
    if (!mPresetManager->StorePreset(sound))
    {
        Log(kLogError, "PresetMultiLoaderComponent : the preset could not be stored ", sound.mId.ToString());
        return;
    }
    // Only after storing, because OnLoaderPresetChanged looks the id up in the cache and would
    // turn down a preset that is not there yet.
    loader->SetPreset(sound.mId);
    OnLoaderPresetChanged(loader->GetNameUtf8());
    // StorePreset sends no notice, so the loaders' lists are refilled here to include the new
    // preset.
    OnCurrentPresetChanged();
}

// Lets the user move a child to another link group, or to a free one, through a popup menu.
// Joining a used group copies the sound of its first child; taking a free one changes only the
// link.
void PresetMultiLoaderComponent::AssignGroup(std::size_t index)
{
    // Without a manager there is no multi to assign groups of.
    if (mPresetManager == nullptr)
        return;
    const std::vector<PresetMultiLoaderChild> table = GetGroupTable();
    juce::PopupMenu menu;
    menu.addSectionHeader("Assign To");
    int freeEntry = -1;
    for (std::size_t j = 0; j < table.size(); ++j)
    {
        if (table[j].group != -1)
            menu.addItem(static_cast<int>(j) + 1,
                         juce::String::fromUTF8(("G" + std::to_string(j + 1) + ": " + table[j].presetId.mName).c_str()));
        else if (freeEntry < 0)
            freeEntry = static_cast<int>(j);
    }
    menu.addSeparator();
    // The new group takes the first free slot. With groups 0, 0, 2, 0 that is slot 1, so the item
    // id is 2, c becomes 1 and the label shows 2.
    menu.addItem(freeEntry + 1, "Create New group");
    PresetMultiLoaderChild& child = mChildren[index];
    auto options = juce::PopupMenu::Options();
    if (mWatched[index].label != nullptr)
        options = options.withTargetComponent(mWatched[index].label.getComponent());
    const int result = ModalRunner::Get().ShowMenu(menu, options);
    const int c = result - 1;
    if (c < 0 || c >= static_cast<int>(table.size()))
        return;
    const PresetMultiLoaderChild& entry = table[static_cast<std::size_t>(c)];
    Log(kLogNotice, "Assign Voice to group ", entry.group, " not yet assigned");
    // The first child of the chosen group, which is the source of the copy, or -1 for a free slot.
    const int x = entry.index;
    if (x != -1)
    {
        Log(kLogNotice, "Copy voice ", x, " to ", child.index, " onto group ", c);
        // The sound first: when the copy fails the child stays in its link group.
        bool copied = false;
        try
        {
            copied = mPresetManager->CopyGroup(static_cast<unsigned>(x), static_cast<unsigned>(child.index));
        }
        catch (const std::exception& error)
        {
            Log(kLogError, "PresetMultiLoaderComponent : copy of group ", x, " failed: ", error.what());
        }
        if (!copied)
        {
            Log(kLogError, "PresetMultiLoaderComponent : group ", x, " not copied to ", child.index);
            return;
        }
    }
    child.group = c;
    if (mWatched[index].label != nullptr)
        mWatched[index].label->SetText(std::to_string(result));
    // In a new group the child keeps its own sound and preset, so there is nothing to write to the
    // manager.
    if (x == -1)
        return;
    // The preset id follows the copied sound, and the current preset is then written so that its
    // children match the loaders.
    const PresetDataId id = mChildren[static_cast<std::size_t>(x)].presetId;
    child.loader->SetPreset(id);
    child.presetId = id;
    WriteChildrenToCurrentPreset();
    SendSingleStateChanged();
}

} // namespace Morvane::JuceMorvaneLib
