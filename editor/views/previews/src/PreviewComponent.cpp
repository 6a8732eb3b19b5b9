/*
 * Shows the details of a selected project, kit or instrument in a panel built from a skin file,
 * and carries out the clicks made on it. UIRebuilt looks up the clickable widgets by name and
 * caches them, and UIAboutToRebuild drops those pointers. ShowPreset fills the panel and stores
 * the preset in m_preset, which the factory and delete clicks then act on. Find returns null for a
 * widget that the skin lacks and its callers skip it, so skins with different widgets can share
 * this code.
 */
#include "editor/views/previews/PreviewComponent.h"

#include "base/files/NumberText.h"
#include "base/messages/TQGuiInterface.h"
#include "editor/shell/builder/KeltoUIBuilder.h"
#include "editor/shell/look/Alerts.h"
#include "editor/shell/widgets/DrumSetIcon.h"
#include "editor/views/browser/ZRKBrowserListener.h"
#include "editor/views/previews/SamplePreviewServices.h"
#include "editor/shell/services/EditorServices.h"
#include "interface/ParameterIds.h"
#include "model/DrumCategories.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/preset/ZRKPresetManager.h"
#include "ui/skin/ModalRunner.h"
#include "ui/widgets/Button.h"

#include <cmath>

namespace Morvane::Kelto {

namespace {

using JuceMorvaneLib::AlertChoice;
using JuceMorvaneLib::Button;
using JuceMorvaneLib::ModalRunner;

// The builder used when the constructor is given no factory of its own.
KeltoUIBuilderHelper::BuilderFactory ProductBuilder()
{
    return [](TQGuiInterface& gui, JuceMorvaneLib::DeclarativeUI::SmartComponent& root) {
        return std::make_unique<KeltoUIBuilder>(gui, &root);
    };
}

constexpr const char* kKitFrames = "Resources/GUI/Images/library/KitDetailsGraphicFrames.png";
constexpr const char* kProjectFrames = "Resources/GUI/Images/library/ProjectDetailsGraphicFrames.png";

// The generator's position among the names the icons are drawn for; 1 when not found.
int GeneratorIndex(const juce::String& generator)
{
    // The order counts, because the index goes on to ResolveDrumIconPath: "Sample" gives 3, and an
    // unknown name gets the same index as "Analog".
    static const char* const kNames[] = { "", "Analog", "Physical Model", "Sample", "Rex" };
    for (int i = 0; i < 5; ++i)
        if (generator == kNames[i])
            return i;
    return 1;
}

juce::String OrDash(const juce::String& text)
{
    return text.isEmpty() ? juce::String("-") : text;
}

juce::String BankText(MorvanePreset& preset, bool factory)
{
    // A factory preset shows the display name of its version attribute; a user preset whose bank
    // is "Mine" shows "Mine [User]".
    if (factory)
        return ZRKPresetManager::GetBankDisplayName(preset.GetAttribute("KeltoByGenreVersion"));
    return preset.GetAttribute("Bank") + " [User]";
}

juce::String IconPath(ZRKPreset* preset, int instrument)
{
    // ShowPreset passes null when the shown preset is not a ZRKPreset; the icon then gets an empty
    // path.
    if (preset == nullptr)
        return {};
    const int category = GetDrumCategoryIndex(preset->GetInstrumentAttribute(instrument, "Drum").toStdString());
    const int generator = GeneratorIndex(preset->GetInstrumentAttribute(instrument, "Generator"));
    return ResolveDrumIconPath(category, generator, instrument, preset);
}

} // namespace

// services may be null, in which case a click on play does nothing. An empty factory falls back to
// ProductBuilder.
PreviewComponent::PreviewComponent(TQGuiInterface& gui, ZRKBrowserListener& browser, SamplePreviewServices* services,
                                   const std::string& skinFile, KeltoUIBuilderHelper::BuilderFactory factory)
    : SmartComponent("PreviewComponent"),
      ISmartComponentListener("PreviewComponent"),
      m_gui(gui),
      m_browser(browser),
      m_services(services),
      m_helper(gui, skinFile, this, factory ? std::move(factory) : ProductBuilder())
{
}

PreviewComponent::~PreviewComponent() = default;

bool PreviewComponent::BuildUI()
{
    return m_helper.BuildUI();
}

void PreviewComponent::UIAboutToRebuild()
{
    // These point into the widget tree that is about to be replaced. UIRebuilt sets them again,
    // and until then a click matches none of them.
    m_factory = nullptr;
    m_play = nullptr;
    m_load = nullptr;
    m_delete = nullptr;
}

PreviewComponent::SmartComponent* PreviewComponent::Find(const std::string& name) const
{
    // There is no builder before the UI is built. A component of another type also gives null,
    // through the cast.
    if (m_helper.GetBuilder() == nullptr)
        return nullptr;
    return dynamic_cast<SmartComponent*>(m_helper.GetBuilder()->GetComponent(name));
}

void PreviewComponent::UIRebuilt()
{
    SmartComponent* root = m_helper.GetRoot();
    addAndMakeVisible(root, 0);
    // Keeps the skin's root behind any other child, and the component then takes on the root's
    // size.
    root->toBack();
    setSize(root->getWidth(), root->getHeight());

    m_factory = dynamic_cast<Button*>(Find("factory_val"));
    if (m_factory != nullptr)
    {
        m_factory->AddListener(this);
        // While AllSamples is 0 the factory switch and its title stay hidden; the click handler
        // checks the parameter again, as it can change after the rebuild.
        if (m_gui.GetParameterValue(ParamId::AllSamples) == 0.0f)
        {
            m_factory->setVisible(false);
            SetShown("factory_title", false);
        }
    }
    m_play = dynamic_cast<Button*>(Find("preview_play"));
    m_load = Find("load");
    m_delete = Find("delete");
    // The cast gives the list one element type. A skin may lack any of the three, so each is
    // checked before the listener is added.
    for (SmartComponent* widget : { static_cast<SmartComponent*>(m_play), m_load, m_delete })
        if (widget != nullptr)
            widget->AddListener(this);
}

void PreviewComponent::ResizeChildren()
{
    if (SmartComponent* root = m_helper.GetRoot())
        root->setBounds(getLocalBounds());
}

void PreviewComponent::SetText(const std::string& name, const juce::String& text)
{
    // A missing widget is skipped silently, so callers can set texts that only some skins show.
    if (SmartComponent* widget = Find(name))
    {
        widget->SetText(text.toStdString());
        widget->repaint();
    }
}

void PreviewComponent::SetShown(const std::string& name, bool shown)
{
    if (SmartComponent* widget = Find(name))
        widget->setVisible(shown);
}

// ShowPreset looks the instrument up by this name, so it has to be set before an instrument is
// shown.
void PreviewComponent::SetSelectedInstrumentName(int index, const juce::String& name)
{
    m_selectedInstrument = index;
    m_selectedInstrumentName = name;
}

void PreviewComponent::ShowPreset(MorvanePreset* preset, int type)
{
    // Without a built UI nothing is stored either, so the call has to be repeated once the panel
    // exists.
    if (m_helper.GetRoot() == nullptr)
        return;
    // A null preset hides the panel and also clears m_preset, which turns later factory and delete
    // clicks into no-ops.
    SetShown("Panel", preset != nullptr);
    m_preset = preset;
    m_type = type;
    // Null for a preset of another class; the author image is then left alone and no instrument is
    // looked up.
    auto* product = dynamic_cast<ZRKPreset*>(preset);
    ZRKPresetManager* presets = ZRKPresetManager::GetInstance();
    const auto showAuthorImage = [&] {
        SmartComponent* image = Find("image");
        if (image == nullptr || presets == nullptr || product == nullptr)
            return;
        image->SetBackgroundImagePath(presets->GetAuthorImage(product).getFullPathName().toStdString());
        image->ReloadSkin({});
    };

    if (type == kProject || type == kKit)
    {
        SetText("details_title", type == kProject ? "PROJECT DETAILS" : "KIT DETAILS");
        if (preset != nullptr)
        {
            SetText("project_val", preset->GetName());
            const bool factory = preset->GetAttribute(MorvanePreset::kFactUser) == MorvanePreset::kFactory;
            if (m_factory != nullptr)
                m_factory->SetButtonState(factory ? 1 : 0);
            // Only user projects can be deleted from the panel: the button is hidden for kits and
            // for factory projects.
            SetShown("delete", type == kProject && !factory);
            SetText("author_val", OrDash(preset->GetAttribute("PresetAuthor")));
            SetText("genre_val", OrDash(preset->GetAttribute("Style")));
            SetText("bank_val", BankText(*preset, factory));

            const juce::String bpm = preset->GetAttribute("ProjectBPM");
            // A preset's own text: read by our checked parser, not JUCE's (which overflows on a
            // long exponent).
            float value = 0.0f;
            // Text without a usable number counts as 0, as does an infinite or NaN value, and so
            // ends in the branch that shows it unchanged.
            if (!ReadLeadingFloat(bpm.toStdString(), value) || !std::isfinite(value))
                value = 0.0f;
            // An empty attribute shows "Not Available", a value of 128 shows as "128.0", and text
            // that yields 0 is shown as it stands.
            if (bpm.isEmpty())
                SetText("bpm_val", "Not Available");
            else if (value != 0.0)
                SetText("bpm_val", juce::String(value, 1) + "\n");
            else
                SetText("bpm_val", bpm);
            SetShown("bpm_val", type == kProject);
            SetShown("bpm_title", type == kProject);

            showAuthorImage();
            if (SmartComponent* frame = Find("image_fg"))
            {
                frame->SetBackgroundImagePath(type == kKit ? kKitFrames : kProjectFrames);
                frame->ReloadSkin({});
            }
            SetShown("icons", type == kKit);
            // The sixteen icons form a grid named by column and row, both from 1: instrument 6 is
            // "icon3_2", since 6 % 4 + 1 is 3 and 6 / 4 + 1 is 2.
            if (type == kKit)
                for (int i = 0; i < 16; ++i)
                    if (SmartComponent* icon = Find("icon" + std::to_string(i % 4 + 1) + "_" + std::to_string(i / 4 + 1)))
                    {
                        icon->SetBackgroundImagePath(IconPath(product, i).toStdString());
                        icon->ReloadSkin({});
                    }
        }
    }
    else if (type == kInstrument && preset != nullptr)
    {
        SetText("project_val", preset->GetName());
        SetText("author_val", OrDash(preset->GetAttribute("PresetAuthor")));
        const bool factory = preset->GetAttribute(MorvanePreset::kFactUser) == MorvanePreset::kFactory;
        SetText("bank_val", BankText(*preset, factory));
        showAuthorImage();
        // Searches the sixteen instruments for the selected name. The first match wins if two
        // share it, and its position also picks the attributes and the icon.
        for (int i = 0; product != nullptr && i < 16; ++i)
        {
            if (ZRKPresetManager::GetDrumName(*product, i) != m_selectedInstrumentName)
                continue;
            SetText("name_val", m_selectedInstrumentName);
            SetText("type_val", product->GetInstrumentAttribute(i, "Drum"));
            SetText("engine_val", product->GetInstrumentAttribute(i, "Generator"));
            if (SmartComponent* icon = Find("instrument_icon"))
            {
                icon->SetBackgroundImagePath(IconPath(product, i).toStdString());
                icon->ReloadSkin({});
            }
            break;
        }
    }
    repaint();
    resized();
}

void PreviewComponent::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&)
{
    // Checked first, because a cached pointer is null when the skin lacks that widget and would
    // otherwise equal a null argument.
    if (widget == nullptr)
        return;
    if (widget == m_play)
    {
        if (m_services != nullptr)
            m_services->PlaySamplePreview(true, 2);
    }
    else if (widget == m_load)
    {
        m_browser.LoadSelected();
    }
    else if (widget == m_factory)
    {
        // Nothing to mark without a shown preset, and the switch has no effect while AllSamples is
        // 0.
        if (m_preset == nullptr || m_gui.GetParameterValue(ParamId::AllSamples) == 0.0f)
            return;
        if (ZRKPresetFilterManager* filters = ServicesOf(m_gui).GetPresetFilterManager())
        {
            // A nonzero state means factory, the same meaning ShowPreset uses when it sets the
            // button.
            if (m_factory->GetButtonState() != 0)
                filters->MakeFactoryPreset(m_preset);
            else
                filters->MakeUserPreset(m_preset);
        }
    }
    else if (widget == m_delete)
    {
        DeleteShownPreset();
    }
}

void PreviewComponent::DeleteShownPreset()
{
    if (m_preset == nullptr)
        return;
    // This setting goes to the message about the project in use; the question before deletion is
    // asked regardless of it.
    const bool alerts = m_gui.GetParameterValue(ParamId::AlertsEnabled) != 0.0f;
    MorvanePreset* current = m_gui.GetCurrentPreset();
    // Compared by name and not by address, so a second preset object for the open project is
    // refused too.
    if (current != nullptr && current->GetName() == m_preset->GetName())
    {
        ShowAlertMessage(juce::MessageBoxIconType::WarningIcon, "Can not delete current project.",
                         "Warning: This project could not be deleted because it is currently in use.", alerts);
        return;
    }
    AlertChoice choice;
    choice.icon = juce::MessageBoxIconType::QuestionIcon;
    choice.title = "Delete selected project";
    choice.message = "Are you sure you want to delete the project: " + m_preset->GetName() +
                     "? \nWarning: This operation can not be undone!";
    // Only the value 1 goes on to delete; Cancel gives 0, and any other answer also leaves the
    // preset in place.
    choice.buttons = { { "Delete", 1 }, { "Cancel", 0 } };
    if (ModalRunner::Get().RunAlert(choice) != 1)
        return;
    // The filter manager's removal unlists the preset and deletes its file inside the library.
    if (ZRKPresetFilterManager* filters = ServicesOf(m_gui).GetPresetFilterManager())
        filters->RemovePreset(m_preset, true);
    // m_preset must not be used after the removal, so it is cleared here and the panel is hidden.
    ShowPreset(nullptr, kProject);
}

} // namespace Morvane::Kelto
