// The preset manager: selection, loading and storing, groups, modified markers and notices.
// Deletion, duplication, import and export are in PresetMaintenance.cpp.

#include "ui/preset/IPresetManager.h"

#include "PresetManagerMessages.h"
#include "ui/preset/PresetList.h"
#include "ui/preset/PresetParamWrapper.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "ui/skin/Timing.h"

#include <filesystem>
#include <stdexcept>

namespace Morvane::JuceMorvaneLib {

namespace {
constexpr const char* kManagerLog = "preset";
}

IPresetManagerMessageListener::IPresetManagerMessageListener(IPresetManager& manager) : m_manager(manager) {}

void IPresetManagerMessageListener::handleMessage(const juce::Message& message)
{
    if (const auto* notice = dynamic_cast<const Message*>(&message))
        m_manager.HandleNotice(notice->mCode);
}

IPresetManager::IPresetManager() : mMessageListener(std::make_unique<IPresetManagerMessageListener>(*this)) {}

IPresetManager::~IPresetManager()
{
    // The wrapper may still call back into the manager; posted notices die with the listener.
    mPresetParamWrapper.reset();
    mMessageListener.reset();
}

void IPresetManager::CheckParamWrapper() const
{
    // Called first by the methods that need the wrapper, so that a manager set up without one ends
    // in an exception instead of a null dereference.
    if (mPresetParamWrapper == nullptr)
        throw CException("You need to define a mPresetParamWrapper to use this function ", __FILE__, __LINE__);
}

bool IPresetManager::CanWorkOnFiles(const char* operation) const
{
    // A relative root would resolve against the process's working directory, so it is refused
    // before a file is touched. An empty root is not absolute either and is refused the same way.
    if (std::filesystem::path(mPresetsRoot).is_absolute())
        return true;
    MORVANE_LOG(kManagerLog, kLogError, operation, " : the presets root is not an absolute path, no file used : ",
                mPresetsRoot);
    return false;
}

// Takes the preset from the cache as the current one and rebuilds mGroupStates from its children.
// No sound is applied here: Load does that first and selects only afterwards.
void IPresetManager::SelectPreset(const PresetDataId& id)
{
    if (const PresetData* found = FindPresetPreferringId(mPresetCache, id))
        mCurrentState.mPreset = *found;
    else
        mCurrentState.mPreset.mId = PresetDataId("", "", "");
    // A miss above blanks the id alone; in both cases the selection counts as unmodified from here
    // on.
    mCurrentState.mModified = false;
    mGroupStates.clear();
    mGroupStates.reserve(mCurrentState.mPreset.mChildren.size());
    // One state is pushed per child, found or not, so that an index into mChildren is also an
    // index into mGroupStates. The child's id is replaced by the whole id of the cache entry,
    // because GetModifiedMarkerFor and SetCurrentState compare whole ids.
    for (PresetDataId& child : mCurrentState.mPreset.mChildren)
    {
        SPresetState state;
        if (const PresetData* found = FindPresetPreferringId(mPresetCache, child))
        {
            state.mPreset = *found;
            child = found->mId;
        }
        mGroupStates.push_back(std::move(state));
    }
    // Comes last, because on the message thread the listeners run inside this call and read the
    // state built above.
    NotifyAsync(kCurrentPresetChanged);
}

void IPresetManager::RefreshPresets()
{
    mPresetCache.clear();
    const CTiming timer("Refresh Presets - Load files and notify", true);
    if (CanWorkOnFiles("Refresh Presets"))
        LoadPresetFiles(mPresetsRoot, mPresetCache);
    // Listeners hear of the new list before the selection is renewed, and also when the root was
    // refused and the cache is empty.
    NotifyListeners();
    // Passes a copy of the id, since SelectPreset overwrites the member that the argument would
    // otherwise refer to.
    SelectPreset(PresetDataId(mCurrentState.mPreset.mId));
}

// Applies the cache's version of the preset, not the one passed in, which serves only for its id.
// The selection moves only when the wrapper reports success; after a failure the current preset
// and the group states are left as this method found them.
bool IPresetManager::Load(const PresetData& preset)
{
    CheckParamWrapper();
    mPresetParamWrapper->BeforeLoad();
    if (preset.mId.mBank.empty() || preset.mId.mName.empty())
    {
        MORVANE_LOG(kManagerLog, kLogError, "can not load a preset that has no bank nor preset name : ", preset.mId.ToString());
        return false;
    }
    const PresetData* cached = FindPresetPreferringId(mPresetCache, preset.mId);
    if (cached == nullptr)
    {
        CSingleton<CLog>::GetInstance()->LogArgs(
            kManagerLog, kLogError, "tried to load a preset that is not in the cache of the preset manager",
            LogFileBaseName(__FILE__), ':', __LINE__, " [ ", "Morvane::JuceMorvaneLib::IPresetManager::Load", " ] ");
        return false;
    }
    // The wrapper may change the cache through the manager: work on a copy.
    const PresetData found = *cached;
    const CTiming timer("IPresetManager: Load Preset " + found.ToString(), true);
    const bool applied = mPresetParamWrapper->ApplyPreset(found);
    if (applied)
        SelectPreset(found.mId);
    return applied;
}

// Stores the wrapper's captured sound under the id and children of the given preset. The preset
// becomes the selected one only after it has been stored.
bool IPresetManager::SavePreset(const PresetData& preset)
{
    CheckParamWrapper();
    // The preset may be the current one, which the capture of a multi replaces.
    const PresetData given = preset;
    mPresetParamWrapper->BeforeCapture();
    PresetData captured = mPresetParamWrapper->CaptureCurrentState();
    captured.mId.mBank = given.mId.mBank;
    captured.mId.mType = given.mId.mType;
    captured.mId.mName = given.mId.mName;
    captured.mChildren = given.mChildren;
    if (!StorePreset(captured))
        return false;
    // StorePreset clears the factory flag on its own copy, so the same rule is applied to this id;
    // otherwise the selection would ask for an id other than the one just stored.
    if (!CanSaveFactoryPresets())
        captured.mId.mIsFactory = false;
    SelectPreset(captured.mId);
    return true;
}

// Writes the file first and touches the cache only when that worked, so a failed write leaves the
// old entry in place. Listeners are not told: callers refresh what they show.
bool IPresetManager::StorePreset(const PresetData& preset)
{
    PresetData copy = preset;
    if (!CanSaveFactoryPresets())
        copy.mId.mIsFactory = false;
    if (!CanWorkOnFiles("Store Preset") || !copy.SaveToFile(mPresetsRoot))
    {
        MORVANE_LOG(kManagerLog, kLogError, "could not save to file ", copy.mId.ToString());
        return false;
    }
    // The entry of the same whole id: a user twin of a factory preset is its own entry.
    for (PresetData& entry : mPresetCache)
        if (entry.mId == copy.mId)
        {
            entry = std::move(copy);
            return true;
        }
    mPresetCache.push_back(std::move(copy));
    return true;
}

bool IPresetManager::LoadPresetInGroup(const PresetDataId& id, unsigned group)
{
    // Checked before the bracket opens, so that an exception leaves no bracket open.
    CheckParamWrapper();
    OnGroupChange(true);
    const bool loaded = mPresetParamWrapper->LoadSingleIntoGroup(id, group);
    // A freshly loaded group counts as unmodified. The range check lets the wrapper accept a group
    // for which there is no state.
    if (loaded && group < mGroupStates.size())
        mGroupStates[group].mModified = false;
    OnGroupChange(false);
    return loaded;
}

bool IPresetManager::CopyGroup(unsigned from, unsigned to)
{
    CheckParamWrapper();
    OnGroupChange(true);
    const bool copied = mPresetParamWrapper->CopyGroup(from, to);
    OnGroupChange(false);
    return copied;
}

// Builds a single preset from what a group holds now. It starts from a copy of the cached preset,
// or from an empty one when the id is unknown, and lets the wrapper fill in the group, so the
// cache entry stays as it is.
PresetData IPresetManager::GetGroupPreset(const PresetDataId& id, unsigned group)
{
    CheckParamWrapper();
    PresetData preset;
    if (const PresetData* found = FindPresetPreferringId(mPresetCache, id))
        preset = *found;
    mPresetParamWrapper->ReplicateGroup(preset, static_cast<std::int32_t>(group), true);
    preset.mKind = PresetData::kSingle;
    preset.mChildren.clear();
    return preset;
}

void IPresetManager::SetGroupState(unsigned group, const PresetData& preset, bool modified)
{
    // A group without a state throws std::out_of_range here, before anything is changed.
    SPresetState& state = mGroupStates.at(group);
    state.mPreset = preset;
    state.mModified = modified;
    if (!mListeners.empty())
    {
        // The message carries only a code, so the id travels in mNotifiedId and must be set before
        // the notice goes out.
        mNotifiedId = preset.mId;
        NotifyAsync(kStateChanged);
    }
}

// Replaces the current preset but keeps the state, with its modified flag, of each group whose
// child id is unchanged.
void IPresetManager::SetCurrentState(const PresetData& preset, bool modified)
{
    const std::vector<PresetDataId>& current = mCurrentState.mPreset.mChildren;
    // Bounds both indexings in the loop below. With two group states, a preset of four children
    // throws before any state is changed, while one of a single child is accepted and leaves the
    // second state alone.
    if (preset.mChildren.size() > current.size() || preset.mChildren.size() > mGroupStates.size())
        throw std::out_of_range("IPresetManager::SetCurrentState: more children than groups");
    for (std::size_t i = 0; i < preset.mChildren.size(); ++i)
    {
        const PresetDataId& child = preset.mChildren[i];
        if (child == current[i])
            continue;
        SPresetState state;
        if (const PresetData* found = FindPresetPreferringId(mPresetCache, child))
            state.mPreset = *found;
        mGroupStates[i] = std::move(state);
    }
    // Must follow the loop, because current refers to the children that this assignment replaces.
    mCurrentState.mPreset = preset;
    mCurrentState.mModified = modified;
    if (!mListeners.empty())
    {
        mNotifiedId = mCurrentState.mPreset.mId;
        NotifyAsync(kStateChanged);
    }
}

// Turns the current single into a multi whose parts all hold that single: with four parts, "Bass"
// becomes "M_Bass" with four children of the old id. The multi goes into the cache only; no file
// is written here.
void IPresetManager::ConvertSingleToMulti()
{
    CheckParamWrapper();
    // A copy, because multi below is a reference into the same state and overwrites its id.
    const SPresetState kept = mCurrentState;
    MORVANE_LOG(kManagerLog, kLogError, "Convert Single To Multi ", kept.mPreset.mId.ToString());
    PresetData& multi = mCurrentState.mPreset;
    multi.mKind = PresetData::kMulti;
    multi.mId.mType = "_Multis_";
    multi.mId.mName = "M_" + kept.mPreset.mId.mName;
    PresetData captured;
    mPresetParamWrapper->ReplicateGroup(captured, 0, true);
    multi.VstValues = std::move(captured.VstValues);
    multi.InternalValues = std::move(captured.InternalValues);
    multi.mChildren.clear();
    mGroupStates.clear();
    const unsigned groups = GetMultiPartCount(mPresetCache);
    for (unsigned i = 0; i < groups; ++i)
    {
        multi.mChildren.push_back(kept.mPreset.mId);
        mGroupStates.push_back(kept);
    }
    // Has to come before Load, which refuses a preset that is not in the cache. Load gets a copy,
    // since its SelectPreset overwrites mCurrentState.mPreset.
    mPresetCache.push_back(multi);
    Load(PresetData(mCurrentState.mPreset));
    NotifyAsync(kListChanged);
}

// Children are asked before the preset itself, and the first child with this id decides. The
// marker of the whole preset is used only when no child matches.
std::string IPresetManager::GetModifiedMarkerFor(const PresetDataId& id) const
{
    const std::vector<PresetDataId>& children = mCurrentState.mPreset.mChildren;
    for (std::size_t i = 0; i < children.size(); ++i)
        if (children[i] == id)
            return i < mGroupStates.size() && mGroupStates[i].mModified ? "*" : "";
    return id == mCurrentState.mPreset.mId ? GetModifiedMarker() : "";
}

void IPresetManager::NotifyListeners()
{
    // A listener may unregister itself or another while being told.
    const std::set<IListener*> listeners = mListeners;
    for (IListener* listener : listeners)
        if (mListeners.count(listener) != 0)
            listener->OnPresetListChanged();
}

// On the message thread the notice is handled before this returns, so callers must have finished
// their changes. From elsewhere, or without a message manager, it is posted, and JUCE then owns
// the message.
void IPresetManager::NotifyAsync(int code)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager != nullptr && messageManager->isThisTheMessageThread())
        mMessageListener->handleMessage(IPresetManagerMessageListener::Message(code));
    else
        mMessageListener->postMessage(new IPresetManagerMessageListener::Message(code));
}

// Runs the listeners for one code and drops unknown codes. As in NotifyListeners, it walks a copy
// and asks the live set before each call, so a listener removed during the round is skipped.
void IPresetManager::HandleNotice(int code)
{
    if (code == kListChanged)
    {
        NotifyListeners();
        return;
    }
    if (code != kStateChanged && code != kCurrentPresetChanged)
        return;
    const std::set<IListener*> listeners = mListeners;
    for (IListener* listener : listeners)
    {
        if (mListeners.count(listener) == 0)
            continue;
        if (code == kStateChanged)
            listener->OnPresetStateChanged(mNotifiedId);
        else
            listener->OnCurrentPresetChanged();
    }
}

} // namespace Morvane::JuceMorvaneLib
