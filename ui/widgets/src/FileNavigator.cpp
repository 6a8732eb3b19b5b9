/*
 * Lets the user pick a file or folder and step through its neighbours. The child widgets, found by
 * name once loaded, send their clicks here: one opens a chooser, the others call SelectNextFile
 * with 1 or -1. Each route to a new path ends in SetCurrentFile, which checks the path against the
 * mode, updates the shown name and emits FileChanged on request. The neighbours are listed from
 * disk at each step, so no directory listing is kept between clicks.
 */
#include "ui/widgets/FileNavigator.h"

#include "ui/skin/ModalRunner.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/UIBuilder.h"
#include "ui/widgets/Button.h"

#include "base/core/Log.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

constexpr const char* kNoFileText = "Click to choose a file";
constexpr const char* kChooserTitle = "Please select the file you want to load...";

} // namespace

FileNavigator::FileNavigator(const std::string& name, int mode, const std::string& wildcard)
    : SmartComponent(name), ISmartComponentListener(name + "_Listener"), m_mode(mode), m_wildcard(wildcard)
{
    RegisterSignal<void(const std::string&)>("FileChanged", kSignalString, &m_fileChanged);
}

FileNavigator::~FileNavigator()
{
    for (SmartComponent* child : { m_fileSelector, static_cast<SmartComponent*>(m_nextButton),
                                   static_cast<SmartComponent*>(m_previousButton) })
        if (child != nullptr)
            child->RemoveListener(this);
}

std::unique_ptr<SmartComponent> FileNavigator::Create(XmlNode* node, const std::string& name, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    std::string wildcard = "*";
    if (const XmlAttribute* attribute = node->first_attribute("wildcard"))
        wildcard = SubstituteSkinConstants(AttributeValue(attribute), context.stringConstants,
                                           "Attribute (wildcard) of component " + name);
    int mode = kModeFiles;
    // std::stoi throws when the text does not start with a number.
    if (const XmlAttribute* attribute = node->first_attribute("mode"))
        mode = std::stoi(AttributeValue(attribute));
    return std::make_unique<FileNavigator>(name, mode, wildcard);
}

void FileNavigator::UpdateAfterChildrenLoading()
{
    m_fileSelector = GetChild("file_selector");
    m_nextButton = dynamic_cast<Button*>(GetChild("next_file"));
    m_previousButton = dynamic_cast<Button*>(GetChild("previous_file"));
    // A child absent from the skin is null here, as is a next or previous widget that is no
    // Button.
    for (SmartComponent* child : { m_fileSelector, static_cast<SmartComponent*>(m_nextButton),
                                   static_cast<SmartComponent*>(m_previousButton) })
        if (child != nullptr)
            child->AddListener(this);
}

// An empty path clears the choice and returns false without a signal. A path that does not exist
// or does not suit the mode also returns false, but leaves the previous choice and its label in
// place.
bool FileNavigator::SetCurrentFile(const std::string& path, bool notify)
{
    if (path.empty())
    {
        m_currentPath.clear();
        if (m_fileSelector != nullptr)
        {
            m_fileSelector->SetText(kNoFileText);
            m_fileSelector->repaint();
        }
        return false;
    }
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status))
        return false;
    const bool folder = std::filesystem::is_directory(status);
    // A mode other than these two accepts both files and folders.
    if ((m_mode == kModeFolders && !folder) || (m_mode == kModeFiles && folder))
        return false;
    m_currentPath = path;
    if (m_fileSelector != nullptr)
    {
        m_fileSelector->SetText(std::filesystem::path(path).filename().string());
        m_fileSelector->repaint();
    }
    if (notify)
        m_fileChanged(m_currentPath);
    return true;
}

bool FileNavigator::SelectNextFile(int step)
{
    if (m_currentPath.empty() || (m_mode != kModeFiles && m_mode != kModeFolders))
        return false;
    const std::filesystem::path folder = std::filesystem::path(m_currentPath).parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return false;

    std::vector<std::filesystem::path> kept;
    std::filesystem::directory_iterator it(folder, error);
    // The increment reports errors through the code instead of throwing; the loop then ends, and
    // the entries gathered so far are still used.
    for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error))
    {
        const std::filesystem::path& entry = it->path();
        if (entry.filename().string().starts_with("."))
            continue;
        std::error_code typeError;
        const bool isFolder = it->is_directory(typeError);
        // The extension is looked up as plain text in the wildcard, case included: .wav is found
        // in *.wav;*.aif, .WAV is not.
        if (m_mode == kModeFolders ? isFolder
                                   : !isFolder && m_wildcard.find(entry.extension().string()) != std::string::npos)
            kept.push_back(entry);
    }
    if (error)
        CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, LogFileBaseName(__FILE__), ':', __LINE__,
                                                 " [ Morvane::JuceMorvaneLib::FileNavigator::SelectNextFile ] ",
                                                 "an error occured while trying to iter through the path: ",
                                                 folder.string());
    // Name order, whatever order the file system lists them in.
    std::sort(kept.begin(), kept.end(),
              [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
    const auto count = static_cast<long long>(kept.size());
    if (count == 0)
        return false;
    // A current path absent from the list gives -1, so a step of 1 lands on the first entry.
    const auto current = std::find(kept.begin(), kept.end(), std::filesystem::path(m_currentPath));
    const long long k = current == kept.end() ? -1 : current - kept.begin();
    // Wraps at both ends: with 5 entries, a step of 1 from 4 gives 5 % 5 = 0, and a step of -1
    // from 0 gives -1 + 5 = 4.
    long long i = k + step % count;
    while (i < 0)
        i += count;
    i %= count;
    return SetCurrentFile(kept[static_cast<std::size_t>(i)].string(), true);
}

void FileNavigator::ChooseFile()
{
    FileChoice choice;
    if (m_mode == kModeFiles)
        choice.kind = FileChoice::Kind::kOpenFile;
    else if (m_mode == kModeFolders)
        choice.kind = FileChoice::Kind::kFolder;
    else
        return;
    choice.title = kChooserTitle;
    choice.start = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    choice.patterns = m_wildcard.empty() ? juce::String("*") : juce::String::fromUTF8(m_wildcard.c_str());
    const juce::File chosen = ModalRunner::Get().ChooseFile(choice);
    // An empty File counts as no choice, and the current path stays.
    if (chosen != juce::File())
        SetCurrentFile(chosen.getFullPathName().toStdString(), true);
}

void FileNavigator::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&)
{
    RunGuarded("onSmartComponentClicked", [&] {
        // Absent children are null, so a null widget would otherwise match one of them.
        if (widget == nullptr)
            return;
        if (widget == m_fileSelector)
            ChooseFile();
        else if (widget == m_nextButton)
            SelectNextFile(1);
        else if (widget == m_previousButton)
            SelectNextFile(-1);
    });
}

} // namespace Morvane::JuceMorvaneLib
