// The preset toolbar's widget, display, menus, loading, stepping, deletion, import and
// export; its saving is in MorvaneToolbarPresetSave.cpp.

#include "ui/preset/MorvaneToolbarPreset.h"

#include "ui/preset/PresetList.h"
#include "ui/skin/ModalRunner.h"
#include "ui/skin/OkCancelDialog.h"
#include "ui/skin/SignalConnector.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ButtonControlled.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <sstream>

namespace Morvane::JuceMorvaneLib {

namespace {

constexpr const char* kToolbarLog = "preset";
constexpr const char* kDeleteQuestion = "Are you sure you want to delete presets ?\nThis operation can not be reverted.";
constexpr const char* kCancelledByUser = "delete action canceled by the user";

// The present flag tells a missing attribute from an empty one, since both give an empty text. The
// value is copied by its length, so it need not end in a zero byte.
std::string AttributeText(const DeclarativeUI::XmlNode* node, const char* name, bool& present)
{
    const DeclarativeUI::XmlAttribute* attribute = node != nullptr ? node->first_attribute(name) : nullptr;
    present = attribute != nullptr;
    return present ? std::string(attribute->value(), attribute->value_size()) : std::string();
}

// A missing node and a missing attribute both give the fallback; title is just handed on to
// GetBoolAttribute.
bool BoolAttribute(const DeclarativeUI::XmlNode* node, const char* name, const std::string& title, bool fallback)
{
    const DeclarativeUI::XmlAttribute* attribute = node != nullptr ? node->first_attribute(name) : nullptr;
    return attribute != nullptr ? DeclarativeUI::GetBoolAttribute(attribute, title) : fallback;
}

// Empty pieces are dropped but blanks are kept: "a,,b" gives "a" and "b", while "a, b" gives "a"
// and " b". An empty text gives an empty list.
std::vector<std::string> SplitExtensions(const std::string& text)
{
    std::vector<std::string> pieces;
    std::istringstream in(text);
    for (std::string piece; std::getline(in, piece, ',');)
        if (!piece.empty())
            pieces.push_back(piece);
    return pieces;
}

} // namespace

// The popup menu exists before the toolbar starts listening, because a manager notice uses it.
// Notices can arrive from here on, before the child buttons are known, so the notice handlers test
// each button for null.
MorvaneToolbarPreset::MorvaneToolbarPreset(const std::string& name, IPresetManager* manager,
                                           const std::string& extension,
                                           const std::vector<std::string>& importExtensions, bool allBanksTypes,
                                           bool enableDelete, bool exportBank)
    : SmartComponent(name),
      ISmartComponentListener(name + "_Listener"),
      mPresetManager(manager),
      mExtension(extension),
      mImportExtensions(importExtensions),
      mPresetsPopupMenu(std::make_unique<PresetPopupMenu>(enableDelete)),
      mExportBank(exportBank)
{
    mPresetsPopupMenu->SetViewFlags(allBanksTypes, allBanksTypes);
    if (mPresetManager != nullptr)
        mPresetManager->AddListener(this);
    // These callables capture this, so they must not be called once the toolbar is gone.
    mFillSaveAsDialog = [this](OkCancelDialog& dialog, bool isNew, const PresetData& preset) {
        FillSaveAsDialog(dialog, isNew, preset);
    };
    mReadSaveAsDialog = [this](OkCancelDialog& dialog, PresetData& preset) { ReadSaveAsDialog(dialog, preset); };

    using namespace DeclarativeUI;
    // Signals are registered by the address of members. Loading and naming each have a single and
    // a multi form, and the emitting methods choose by the current preset's kind.
    RegisterSignal<void()>("LoadPreset", kSignalVoid, &m_loadPreset);
    RegisterSignal<void()>("LoadPresetMulti", kSignalVoid, &m_loadPresetMulti);
    RegisterSignal<void(const std::string&)>("ChangeCurrentPresetName", kSignalString, &m_changeCurrentPresetName);
    RegisterSignal<void(const std::string&)>("ChangeCurrentPresetMultiName", kSignalString,
                                             &m_changeCurrentPresetMultiName);
    RegisterSignal<void()>("StartLoadPresetMulti", kSignalVoid, &m_startLoadPresetMulti);
    RegisterSignal<void()>("StopLoadPresetMulti", kSignalVoid, &m_stopLoadPresetMulti);
    // UpdateAfterChildrenLoading connects the step buttons to these two slots by name, so the
    // names must match there.
    RegisterSlot<void(double)>("GetNext", kSignalDouble, [this](double value) { GetNext(value); });
    RegisterSlot<void(double)>("GetPrevious", kSignalDouble, [this](double value) { GetPrevious(value); });
    RegisterSlot<void()>("ConvertSingleToMulti", kSignalVoid, [this] {
        // An exception from the manager is logged by Guard instead of passing through the signal
        // to its sender.
        if (mPresetManager != nullptr)
            Guard("ConvertSingleToMulti", [this] { mPresetManager->ConvertSingleToMulti(); });
    });
}

// The timer stops first so no tick reaches an object being torn down. Buttons are released under
// the same condition that guarded AddListener, and the manager forgets this listener last.
MorvaneToolbarPreset::~MorvaneToolbarPreset()
{
    stopTimer();
    if (IsMandatoryButtonsDefined())
        for (Button* button : ListenedButtons())
            button->RemoveListener(this);
    if (mPresetManager != nullptr)
        mPresetManager->RemoveListener(this);
}

// The second AttributeText call overwrites present, so it speaks for extension-import. With
// extension abc and no import attribute the imports are just abc; with "abc,def" they are both;
// with an empty attribute the list is empty.
std::unique_ptr<MorvaneToolbarPreset> MorvaneToolbarPreset::Create(DeclarativeUI::XmlNode* node,
                                                                   const std::string& name, IPresetManager* manager)
{
    bool present = false;
    const std::string extension = AttributeText(node, "extension", present);
    const std::string imports = AttributeText(node, "extension-import", present);
    const std::vector<std::string> importExtensions =
        present ? SplitExtensions(imports) : std::vector<std::string> { extension };
    return std::make_unique<MorvaneToolbarPreset>(name, manager, extension, importExtensions,
                                                  BoolAttribute(node, "all-banks-types", name, false),
                                                  BoolAttribute(node, "enable-delete", name, true),
                                                  BoolAttribute(node, "export-bank", name, true));
}

// The New button and the save dialog are optional and not tested. Each failing call logs an error,
// not just the first.
bool MorvaneToolbarPreset::IsMandatoryButtonsDefined() const
{
    if (mBankButton != nullptr && mTypeButton != nullptr && mPresetButton != nullptr && mSaveButton != nullptr &&
        mSaveAsButton != nullptr && mImportButton != nullptr && mExportButton != nullptr && mNextButton != nullptr &&
        mPreviousButton != nullptr)
        return true;
    auto* log = CSingleton<CLog>::GetInstance();
    if (log->IsLogged("internal", kLogError))
        log->LogArgs("internal", kLogError, "null ptr error ", LogFileBaseName(__FILE__), ":", __LINE__, " [ ",
                     "Morvane::JuceMorvaneLib::MorvaneToolbarPreset::IsMandatoryButtonsDefined", " ] ");
    return false;
}

// Callers check IsMandatoryButtonsDefined first, because the nine mandatory pointers go into the
// list untested.
std::vector<Button*> MorvaneToolbarPreset::ListenedButtons() const
{
    std::vector<Button*> buttons { mBankButton,   mTypeButton,   mPresetButton, mExportButton, mImportButton,
                                   mSaveButton,   mSaveAsButton, mNextButton,   mPreviousButton };
    if (mNewButton != nullptr)
        buttons.push_back(mNewButton);
    return buttons;
}

// Turns any exception into a log entry and false, so a failing manager call does not reach JUCE's
// event code. No member is used after body returns, which matters because a load may delete the
// toolbar.
bool MorvaneToolbarPreset::Guard(const char* what, const std::function<void()>& body)
{
    try
    {
        body();
        return true;
    }
    catch (const std::exception& error)
    {
        MORVANE_LOG(kToolbarLog, kLogError, "MorvaneToolbarPreset ", what, " failed: ", error.what());
    }
    catch (...)
    {
        MORVANE_LOG(kToolbarLog, kLogError, "MorvaneToolbarPreset ", what, " failed: unknown exception");
    }
    return false;
}

// --- Widget ---

void MorvaneToolbarPreset::enablementChanged()
{
    // JUCE calls this on a change of the enabled state, and OnPresetListChanged calls it directly
    // to set the buttons again.
    if (IsMandatoryButtonsDefined())
        for (Button* button : ListenedButtons())
            button->setEnabled(isEnabled());
    repaint();
}

// With a mandatory button missing or of another type the toolbar stops here: no listener is added
// and no signal connected, though the manager's notices still update the labels of the buttons
// that were found.
void MorvaneToolbarPreset::UpdateAfterChildrenLoading()
{
    const auto button = [this](const char* child) { return dynamic_cast<Button*>(GetChild(child, false)); };
    mBankButton = button(kBankChild);
    mTypeButton = button(kTypeChild);
    mPresetButton = button(kPresetChild);
    mNewButton = button(kNewChild);
    mSaveButton = button(kSaveChild);
    mSaveAsButton = button(kSaveAsChild);
    mImportButton = button(kImportChild);
    mExportButton = button(kExportChild);
    mPreviousButton = button(kPreviousChild);
    mNextButton = button(kNextChild);
    mSaveDialogTemplate = dynamic_cast<MorvaneDialog*>(GetChild(kSaveDialogChild, false));
    if (!IsMandatoryButtonsDefined())
        return;

    // Buttons bound to a parameter step through their value signal. Both must be of that type,
    // otherwise neither is connected. A failed connection throws and so ends the loading.
    auto* next = dynamic_cast<ButtonControlled*>(mNextButton);
    auto* previous = dynamic_cast<ButtonControlled*>(mPreviousButton);
    if (next != nullptr && previous != nullptr)
    {
        const std::string signal = DeclarativeUI::IViewControlled::kValueSignalName;
        if (!DeclarativeUI::SignalConnector(next, this).Connect(signal, "GetNext"))
            throw CException("Cannot connect signal " + signal + " from ButtonControlled Next to slot " + "GetNext" +
                                 " from MorvaneToolbarPreset",
                             __FILE__, __LINE__);
        if (!DeclarativeUI::SignalConnector(previous, this).Connect(signal, "GetPrevious"))
            throw CException("Cannot connect signal " + signal + " from ButtonControlled Previous to slot " +
                                 "GetPrevious" + " from MorvaneToolbarPreset",
                             __FILE__, __LINE__);
    }
    for (Button* listened : ListenedButtons())
        listened->AddListener(this);
    if (mPresetManager != nullptr && mPresetManager->CanSaveFactoryPresets())
    {
        mSaveButton->SetText("SD");
        // The colour is ARGB, here opaque red.
        mSaveButton->SetTextColour(juce::Colour(0xFFFF0000u));
        mSaveButton->repaint();
    }
}

void MorvaneToolbarPreset::InitAfterAllGUILoaded()
{
    // The first list notice is given by hand, so menus and labels are filled even if the manager
    // stays quiet.
    OnPresetListChanged();
}

// Picks the action by comparing pointers, under one Guard. The menus return a code: positive for a
// pick, negative for a deletion. Next and previous pass 1.0 because Step ignores values of 0 or
// less.
void MorvaneToolbarPreset::onSmartComponentClicked(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent&)
{
    if (widget == nullptr || mPresetManager == nullptr)
        return;
    Guard("click", [&] {
        if (widget == mSaveButton)
            SaveCurrentPreset(false);
        else if (widget == mSaveAsButton)
            SaveCurrentPreset(true);
        else if (mNewButton != nullptr && widget == mNewButton)
            NewPreset();
        else if (widget == mImportButton)
            Import();
        else if (widget == mExportButton)
            Export();
        else if (widget == mNextButton)
            GetNext(1.0);
        else if (widget == mPreviousButton)
            GetPrevious(1.0);
        else if (widget == mBankButton)
            HandleMenuResult(mPresetsPopupMenu->ShowBankMenu());
        else if (widget == mTypeButton)
            HandleMenuResult(mPresetsPopupMenu->ShowTypeMenu());
        else if (widget == mPresetButton)
            HandleMenuResult(mPresetsPopupMenu->ShowPresetMenu());
    });
}

// --- Manager notices ---

void MorvaneToolbarPreset::OnPresetListChanged()
{
    enablementChanged();
    if (mPresetManager == nullptr)
        return;
    // The popup gets its list before OnCurrentPresetChanged, which reads the popup's flags and
    // sets its selection. The list is narrowed by mKindFilter.
    mPresetsPopupMenu->SetPresets(GetPresetIdsOfKind(mPresetManager->mPresetCache, mKindFilter), Current().mId);
    OnCurrentPresetChanged();
}

void MorvaneToolbarPreset::OnCurrentPresetChanged()
{
    if (mPresetManager == nullptr)
        return;
    const PresetData& cur = Current();
    if (mBankButton != nullptr)
        mBankButton->SetText(mPresetsPopupMenu->IsAllBanks() ? std::string("ALL BANKS") : cur.mId.mBank);
    if (mTypeButton != nullptr)
        mTypeButton->SetText(mPresetsPopupMenu->IsAllTypes() ? std::string("ALL TYPES") : cur.mId.mType);
    if (mPresetButton != nullptr)
        mPresetButton->SetText(cur.mId.mName + mPresetManager->GetModifiedMarker());
    for (Button* shown : { mBankButton, mTypeButton, mPresetButton })
        if (shown != nullptr)
            shown->repaint();
    // Brings the popup's selection back to what the manager holds, so one left over from stepping
    // does not linger.
    mPresetsPopupMenu->SetCurrentPreset(cur.mId);
    EmitLoaded();
    EmitCurrentPresetName();
    setEnabled(true);
    repaint();
}

void MorvaneToolbarPreset::OnPresetStateChanged(const PresetDataId& id)
{
    // A state change of another preset needs no new label. EmitLoaded is left out because nothing
    // was loaded; just the marker behind the name may differ.
    if (mPresetManager != nullptr && id == Current().mId)
    {
        if (mPresetButton != nullptr)
        {
            mPresetButton->SetText(Current().mId.mName + mPresetManager->GetModifiedMarker());
            mPresetButton->repaint();
        }
        EmitCurrentPresetName();
    }
    repaint();
}

// Callers have tested the manager already. A kind other than kSingle is reported as multi.
void MorvaneToolbarPreset::EmitLoaded()
{
    if (Current().mKind == PresetData::kSingle)
        m_loadPreset();
    else
        m_loadPresetMulti();
}

void MorvaneToolbarPreset::EmitCurrentPresetName()
{
    if (mPresetManager == nullptr)
        return;
    const std::string text = Current().mId.mName + mPresetManager->GetModifiedMarker();
    if (Current().mKind == PresetData::kSingle)
        m_changeCurrentPresetName(text);
    else
        m_changeCurrentPresetMultiName(text);
}

// --- Loading and stepping ---

void MorvaneToolbarPreset::HandleMenuResult(int result)
{
    // A pick is not loaded here: the timer is restarted, and timerCallback asks the popup for the
    // selection. Negative codes go to the delete question, and 0 does nothing.
    if (result > 0)
    {
        stopTimer();
        startTimer(kPickDelayMs);
    }
    else if (result < 0)
        ConfirmDelete(result);
}

// Loads in two ticks, told apart by mPendingPreset. The first finds it empty, looks up the popup's
// selection, announces a multi load and starts the timer again; the second takes the stored
// preset, loads it and reports the result. Signals and Load can run code that deletes the toolbar,
// hence the alive tests before members are used again.
void MorvaneToolbarPreset::timerCallback()
{
    // A JUCE timer repeats until stopped; each start here is meant to give one tick.
    stopTimer();
    if (mPresetManager == nullptr)
        return;
    const juce::Component::SafePointer<MorvaneToolbarPreset> alive(this);
    if (mPendingPreset.mId.mName.empty() || mPendingPreset.mId.mBank.empty())
    {
        if (!FindPresetInCache(mPresetManager->mPresetCache, mPresetsPopupMenu->GetSelectedBank(),
                               mPresetsPopupMenu->GetSelectedName(), mPendingPreset))
        {
            MORVANE_LOG(kToolbarLog, kLogNotice, "Preset not found ", mPresetsPopupMenu->GetSelectedBank(), ",",
                        mPresetsPopupMenu->GetSelectedName());
            // Reset so that the next tick counts as a first one again.
            mPendingPreset = PresetData();
            return;
        }
        if (mPendingPreset.mKind == PresetData::kMulti)
            m_startLoadPresetMulti();
        if (alive == nullptr)
            return;
        if (mNextButton != nullptr)
            mNextButton->setEnabled(isEnabled());
        if (mPreviousButton != nullptr)
            mPreviousButton->setEnabled(isEnabled());
        // Going back to the message loop before the load lets repaints and other waiting messages
        // be handled first.
        startTimer(kLoadDelayMs);
        return;
    }
    // Copied and cleared before Load, so a failure leaves nothing pending, and the local copy
    // survives even if the toolbar is deleted meanwhile.
    const PresetData pending = mPendingPreset;
    mPendingPreset = PresetData();
    // The cache may have changed between the two ticks.
    const bool cached = FindPresetPreferringId(mPresetManager->mPresetCache, pending.mId) != nullptr;
    if (!cached)
        MORVANE_LOG(kToolbarLog, kLogNotice, "Preset not found ", pending.mId.ToString());
    const bool loaded = cached && Guard("load", [this, &pending] { mPresetManager->Load(pending); });
    if (alive == nullptr)
        return;
    // Sent after a failed load too, to match the start signal of the first tick.
    if (pending.mKind == PresetData::kMulti)
        m_stopLoadPresetMulti();
    if (alive == nullptr)
        return;
    if (mNextButton != nullptr)
        mNextButton->setEnabled(true);
    if (mPreviousButton != nullptr)
        mPreviousButton->setEnabled(true);
    if (!loaded)
        return;
    EmitLoaded();
    if (alive != nullptr)
        EmitCurrentPresetName();
}

void MorvaneToolbarPreset::GetNext(double value)
{
    Step(value, true);
}

void MorvaneToolbarPreset::GetPrevious(double value)
{
    Step(value, false);
}

// Moves the popup's selection and leaves the loading to the timer. An end iterator means there was
// nothing to step to, and no timer starts.
void MorvaneToolbarPreset::Step(double value, bool next)
{
    // A parameter-bound button's release sends 0.
    if (value <= 0.0)
        return;
    MORVANE_LOG(kToolbarLog, kLogNotice, next ? "Load Next Preset - val:" : "Load Previous Preset - val:", value);
    const auto stepped = next ? mPresetsPopupMenu->SelectNext() : mPresetsPopupMenu->SelectPrevious();
    if (stepped != mPresetsPopupMenu->GetNavigationList().end())
        PreviousNextReloadTimer();
}

// Each step restarts the pause, so three quick presses give one tick after the last, when the
// third selection stands. The button shows the name at once, without a modified marker, before
// anything is loaded.
void MorvaneToolbarPreset::PreviousNextReloadTimer()
{
    MORVANE_LOG(kToolbarLog, kLogNotice, "PreviousNextReloadTimer mPresetsPopupMenu::Selected : ",
                mPresetsPopupMenu->GetSelectedBank(), ",", mPresetsPopupMenu->GetSelectedName());
    if (mPresetButton != nullptr)
    {
        mPresetButton->SetText(mPresetsPopupMenu->GetSelectedName());
        mPresetButton->repaint();
    }
    stopTimer();
    startTimer(kStepPauseMs);
}

// --- Deleting ---

void MorvaneToolbarPreset::ConfirmDelete(int code)
{
    // The handler just returns true; the deletion runs after the dialog has ended, and a result
    // other than kOkIndex counts as cancelled.
    OkCancelDialog dialog("Delete", "", [](MorvaneDialog*) { return true; });
    dialog.setSize(300, 90);
    dialog.SetText(kDeleteQuestion, 60);
    if (ModalRunner::Get().RunDialog(dialog) == OkCancelDialog::kOkIndex)
        DeleteAction(code);
    else
        MORVANE_LOG(kToolbarLog, kLogInfo, kCancelledByUser);
}

// Works on the manager's current preset, not the popup's selection. The result says whether a
// deletion was asked of the manager, not whether it succeeded.
bool MorvaneToolbarPreset::DeleteAction(int code)
{
    if (mPresetManager == nullptr)
        return false;
    // Copied: the deletions refresh the manager's current state under our feet.
    const PresetDataId cur = Current().mId;
    const auto refuse = [&](const char* what, const char* missing) {
        MORVANE_LOG(kToolbarLog, kLogError, " Delete ", what, " refused: the current preset has no ", missing, " ",
                    cur.ToString());
        return false;
    };
    switch (code)
    {
    case PresetPopupMenu::kDeleteBank:
        // An empty bank would mean every user bank to the manager.
        if (cur.mBank.empty())
            return refuse("Bank", "bank");
        MORVANE_LOG(kToolbarLog, kLogNotice, " Delete Bank ", cur.mBank);
        mPresetManager->DeleteBankFolder(cur.mBank);
        return true;
    case PresetPopupMenu::kDeleteAllUserBanks:
        MORVANE_LOG(kToolbarLog, kLogNotice, " Delete All Banks");
        mPresetManager->DeleteBankFolder(std::string());
        return true;
    case PresetPopupMenu::kDeleteTypeInCurrentBank:
        // The bank is tested first, so with both missing the log names the bank.
        if (cur.mBank.empty() || cur.mType.empty())
            return refuse("Type", cur.mBank.empty() ? "bank" : "type");
        MORVANE_LOG(kToolbarLog, kLogNotice, " Delete Type ", cur.mType, " in bank ", cur.mBank);
        mPresetManager->DeletePresets(cur.mBank, cur.mType);
        return true;
    case PresetPopupMenu::kDeleteTypeInAllUserBanks:
        if (cur.mType.empty())
            return refuse("Type", "type");
        MORVANE_LOG(kToolbarLog, kLogNotice, " Delete Type ", cur.mType, " in All Banks");
        mPresetManager->DeletePresets(std::string(), cur.mType);
        return true;
    case PresetPopupMenu::kDeletePreset:
    {
        std::string users;
        // A single preset used by multis needs a second confirmation that lists them. The search
        // is given the name alone, without the bank; multis skip this question.
        if (Current().mKind == PresetData::kSingle &&
            !FindMultisUsingPreset(mPresetManager->mPresetCache, cur.mName, users).empty())
        {
            OkCancelDialog dialog("Deleting on other presets", "", [](MorvaneDialog*) { return true; });
            dialog.SetText("You will delete the preset " + juce::String::fromUTF8(cur.mName.c_str()) +
                               " which is used in the following presets : \n" + juce::String::fromUTF8(users.c_str()) +
                               "\nThis operation can not be reverted.",
                           -1);
            if (ModalRunner::Get().RunDialog(dialog) != OkCancelDialog::kOkIndex)
            {
                MORVANE_LOG(kToolbarLog, kLogInfo, "delete action canceled by the user for preset ", cur.ToString());
                return false;
            }
        }
        MORVANE_LOG(kToolbarLog, kLogNotice, " Delete Preset ", cur.ToString());
        mPresetManager->DeletePreset(cur.mBank, cur.mName);
        return true;
    }
    default:
        MORVANE_LOG(kToolbarLog, kLogNotice, " Error Unknown type");
        return false;
    }
}

// --- Import and export ---

juce::String MorvaneToolbarPreset::GetImportPattern() const
{
    // For abc and def this gives "*.abc;*.def;", with a semicolon after the last entry too. An
    // empty list gives *.
    juce::String pattern;
    for (const std::string& extension : mImportExtensions)
        pattern += "*." + juce::String::fromUTF8(extension.c_str()) + ";";
    return pattern.isEmpty() ? juce::String("*") : pattern;
}

juce::String MorvaneToolbarPreset::GetExportPattern() const
{
    return mExtension.empty() ? juce::String("*") : "*." + juce::String::fromUTF8(mExtension.c_str());
}

void MorvaneToolbarPreset::Import()
{
    if (mPresetManager == nullptr)
        return;
    // The export flag also decides on importing: with it the file is chosen here, otherwise the
    // manager gets an empty path. Cancelling returns before the list is refreshed.
    if (mExportBank)
    {
        FileChoice choice;
        choice.kind = FileChoice::Kind::kOpenFile;
        choice.title = "Import Presets";
        choice.patterns = GetImportPattern();
        const juce::File file = ModalRunner::Get().ChooseFile(choice);
        if (file == juce::File())
            return;
        (void)mPresetManager->ImportPreset(file.getFullPathName().toStdString());
    }
    else
        (void)mPresetManager->ImportPreset(std::string());
    // Refreshes whatever ImportPreset returned, since its result is not looked at.
    OnPresetListChanged();
}

void MorvaneToolbarPreset::Export()
{
    if (mPresetManager == nullptr)
        return;
    // Without bank export the manager is called with an empty path and an empty list, and no menu
    // is shown.
    if (!mExportBank)
    {
        (void)mPresetManager->ExportPreset(std::string(), {});
        return;
    }
    const juce::String pattern = GetExportPattern();
    juce::PopupMenu menu;
    menu.addItem(kExportCurrentBank, "Current Bank", true, false);
    // The item is greyed while the current preset has no name.
    menu.addItem(kExportCurrentPreset, "Current Preset", !Current().mId.mName.empty(), false);
    juce::PopupMenu::Options options;
    if (mExportButton != nullptr)
        options = options.withTargetComponent(mExportButton);
    switch (ModalRunner::Get().ShowMenu(menu, options))
    {
    case kExportCurrentBank:
        ExportCurrentBank(pattern);
        break;
    case kExportCurrentPreset:
        ExportCurrentPreset(pattern);
        break;
    default:
        break;
    }
}

namespace {

// Cancelling gives a default File, which callers must test before writing.
juce::File ChooseExportFile(const std::string& title, const juce::String& pattern)
{
    FileChoice choice;
    choice.kind = FileChoice::Kind::kSaveFile;
    choice.title = juce::String::fromUTF8(title.c_str());
    choice.patterns = pattern;
    return ModalRunner::Get().ChooseFile(choice);
}

std::string OriginPrefix(const PresetDataId& id)
{
    return id.mIsFactory ? "Factory" : "User";
}

} // namespace

// Exactly one of the two origin flags is true: a user bank Bass passes false and true, which tells
// it from a factory bank of the same name. The id is copied, because the current preset may change
// while the file chooser is open.
void MorvaneToolbarPreset::ExportCurrentBank(const juce::String& pattern)
{
    const PresetDataId cur = Current().mId;
    const juce::File file = ChooseExportFile("Export Bank " + OriginPrefix(cur) + "/" + cur.mBank, pattern);
    if (file == juce::File())
        return;
    PresetList list;
    for (const PresetData& preset :
         FilterPresets(mPresetManager->mPresetCache, cur.mIsFactory, !cur.mIsFactory, cur.mBank, std::string()))
        AddPresetToList(list, preset);
    (void)mPresetManager->ExportPreset(file.getFullPathName().toStdString(), list);
}

void MorvaneToolbarPreset::ExportCurrentPreset(const juce::String& pattern)
{
    // Copied before the chooser opens, so the exported preset is the one named in its title, such
    // as User/Bass/Deep.
    const PresetData cur = Current();
    const juce::File file =
        ChooseExportFile("Export Preset " + OriginPrefix(cur.mId) + "/" + cur.mId.mBank + "/" + cur.mId.mName, pattern);
    if (file == juce::File())
        return;
    (void)mPresetManager->ExportPreset(file.getFullPathName().toStdString(), { cur });
}

} // namespace Morvane::JuceMorvaneLib
