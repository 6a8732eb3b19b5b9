/*
 * Finds, shows and changes the picture of a drum pad or a kit, and lets that picture be dragged
 * onto another one. A type code and the preset's attributes give a name, the name gives a file
 * inside the icon folder, and the file gives the button's images; a name that was worked out is
 * written back into the instrument, so the next resolve starts from it. Note events may come from
 * another thread and reach the button's light through a stored state and an asynchronous update. A
 * drag carries a description that says drum or kit, and the drop target matches it against its own
 * kind before it reports to the listener.
 */
#include "editor/shell/widgets/DrumSetIcon.h"

#include "editor/shell/widgets/WidgetDrag.h"

#include "base/messages/EditorMessages.h"
#include "base/core/Log.h"
#include "base/files/MorvaneFindFolder.h"
#include "base/messages/TQGuiInterface.h"
#include "interface/ParameterIds.h"
#include "model/preset/ZRKPreset.h"
#include "ui/skin/ModalRunner.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

namespace Morvane::Kelto {

namespace DrumIcons {

// The type code is the position in the table: 1 gives "BD", while 11 and 12 both give "RD". A code
// outside 0 to 18 gives an empty string, which ResolveDrumIconPath takes as no picture.
juce::String TypeName(int typeCode)
{
    // The order is the mapping, so a name put in the middle would shift each code after it.
    static constexpr std::array<const char*, 19> kNames { "FX",   "BD", "SD", "CH", "OH", "HT", "MT",
                                                          "LT",   "CR", "CP", "RS", "RD", "RD", "PERC",
                                                          "PERC", "FX", "FX", "FX", "FX" };
    // The test for negative codes has to come before the cast to std::size_t below, which would
    // turn -1 into a huge index.
    if (typeCode < 0 || typeCode >= static_cast<int>(kNames.size()))
        return {};
    return kNames[static_cast<std::size_t>(typeCode)];
}

juce::File Folder()
{
    return MorvaneFindFolder::GetInstance()->GetResourcesFolder().getChildFile(kFolderName);
}

// Accepts stored names with either slash and appends the suffix. The empty File returned for a
// path outside the folder is what callers test for; deeper descendants such as "kit\BD" count as
// inside.
juce::File FileOf(const juce::File& folder, const juce::String& name)
{
    // getChildFile folds "." and ".." parts and takes an absolute name as it is, so what is
    // left outside the folder after it has escaped.
    const juce::File file = folder.getChildFile(name.replaceCharacter('\\', '/') + kFileSuffix);
    return file.isAChildOf(folder) ? file : juce::File();
}

// Makes the stored form of a path: relative, with backslashes, and cut at the last underscore.
// "A_B/BD_x.png" becomes "A_B\BD"; a path without an underscore is kept whole, extension included.
juce::String NameOf(const juce::File& folder, const juce::File& file)
{
    const juce::String relative = file.getRelativePathFrom(folder).replaceCharacter('/', '\\');
    const int cut = relative.lastIndexOfChar('_');
    return cut >= 0 ? relative.substring(0, cut) : relative;
}

} // namespace DrumIcons

namespace {

// The file of the name when it lies inside the folder and decodes as an image.
juce::File LoadableIcon(const juce::File& folder, const juce::String& name)
{
    const juce::File file = DrumIcons::FileOf(folder, name);
    // The empty File is checked by itself because FileOf uses it for names that leave the folder.
    if (file == juce::File() || !file.existsAsFile())
        return {};
    // Decoding goes through the image cache, so UpdateIcon, which asks for the same file right
    // after, can usually take the picture from there.
    return juce::ImageCache::getFromFile(file).isValid() ? file : juce::File();
}

// The default name counts as unset too, so an instrument that stores just that name is resolved
// again from its kit or preset. A longer name that starts with it, such as the default folder plus
// a type, counts as set.
bool IsUnset(const juce::String& name)
{
    return name.isEmpty() || name == DrumIcons::kDefault;
}

// One picture of the "From List" sub-menu, drawn at 32 x 32.
class IconMenuItem final : public juce::PopupMenu::CustomComponent
{
public:
    // The true given to the base lets a click on the picture choose the item and close the menu,
    // as it would for a text item.
    explicit IconMenuItem(juce::Image image) : juce::PopupMenu::CustomComponent(true), m_image(std::move(image)) {}

    void getIdealSize(int& width, int& height) override
    {
        width = 32;
        height = 32;
    }

    void paint(juce::Graphics& g) override
    {
        // The highlight goes down first so that it shows through the transparent parts of the
        // picture.
        if (isItemHighlighted())
            g.fillAll(findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.drawImage(m_image, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
    }

private:
    juce::Image m_image;
};

// Guards the sum kFirstPadNote + pad: an index outside the range has no note to listen to.
bool IsPad(int pad)
{
    return pad >= 0 && pad < DrumIcons::kPadCount;
}

} // namespace

// Returns the full path of the first candidate that decodes, or an empty string. A usable stored
// name is tried before the default picture of the type. Without one, a kit "K" and type code 1 try
// "K\BD", then "K", then the default folder's "BD". The call is not read-only: it may store the
// name it found in the preset.
juce::String ResolveDrumIconPath(int typeCode, int /*sizeKind*/, int instrument, ZRKPreset* preset)
{
    const juce::String type = DrumIcons::TypeName(typeCode);
    // An unknown type ends here, before even a stored name is looked at.
    if (type.isEmpty())
        return {};
    const juce::File folder = DrumIcons::Folder();

    // Without a preset these stay empty, and accept writes nothing back.
    juce::String genre;
    juce::String kit;
    juce::String presetName;
    juce::String attribute;
    if (preset != nullptr)
    {
        genre = preset->GetAttribute(ZRKPreset::kByGenreVersion);
        kit = preset->GetAttribute(ZRKPreset::kKit);
        presetName = preset->GetName();
        attribute = preset->GetInstrumentAttribute(instrument, DrumIcons::kAttribute);
    }
    // A stored name that would lead outside the icons counts as no name at all.
    if (!IsUnset(attribute) && DrumIcons::FileOf(folder, attribute) == juce::File())
        attribute.clear();
    // Taken after the clearing above, so a rejected name follows the same route as a missing one
    // and is replaced by the name that is found.
    const bool fromAttribute = !IsUnset(attribute);

    // A stored name is left as it is; a name worked out here is saved in the instrument. The flag
    // tells where the search started, not which candidate matched.
    const auto accept = [&](const juce::File& file, bool named) {
        if (!named && preset != nullptr)
            preset->SetInstrumentAttribute(instrument, DrumIcons::kAttribute, DrumIcons::NameOf(folder, file), false);
        return file.getFullPathName();
    };

    // The + binds tighter than the ?:, so the type is added to the kit or preset name but not to a
    // stored name. Kit "K" with type code 2 gives "K\SD", while a stored "A\BD" stays "A\BD".
    juce::String name = fromAttribute ? attribute : (kit.isNotEmpty() ? kit : presetName) + "\\" + type;
    // For these two genres the default picture comes first, even before a stored name, which then
    // gets its turn in the second attempt.
    if (genre == "DUB" || genre == "EDM")
        name = juce::String(DrumIcons::kDefault) + "\\" + type;
    if (const juce::File file = LoadableIcon(folder, name); file != juce::File())
        return accept(file, fromAttribute);

    // The kit-wide picture, then the kit's picture of the type again.
    name = fromAttribute ? attribute : (kit.isNotEmpty() ? kit : presetName + "\\" + type);
    if (const juce::File file = LoadableIcon(folder, name); file != juce::File())
        return accept(file, fromAttribute);

    // The last resort. As fromAttribute is passed on, a stored name whose file does not load is
    // shown with the default picture but not overwritten, and it takes effect again once its file
    // loads.
    if (const juce::File file = LoadableIcon(folder, juce::String(DrumIcons::kDefault) + "\\" + type);
        file != juce::File())
        return accept(file, fromAttribute);
    return {};
}

DrumSetIcon::DrumSetIcon(TQGuiInterface& gui, int pad, const juce::String& name, int sizeKind, int typeCode,
                         ZRKDrumsDroppedListener* listener, bool dragEnabled)
    : juce::ImageButton(name),
      m_midiManager(gui.GetMidiManager()),
      m_gui(gui),
      m_pad(pad),
      m_sizeKind(sizeKind),
      m_typeCode(typeCode),
      m_listener(listener),
      m_dragEnabled(dragEnabled)
{
    // The click is delivered when the mouse goes down, not when it is released.
    setTriggeredOnMouseDown(true);
    if (m_noteLight && m_midiManager != nullptr && IsPad(pad))
        m_midiManager->AddNoteListener(this, DrumIcons::kFirstPadNote + pad);
}

// The note listener goes first, then the pending update. In the other order a note arriving in
// between could queue a new update for a button that is being destroyed.
DrumSetIcon::~DrumSetIcon()
{
    if (m_midiManager != nullptr && IsPad(m_pad))
        m_midiManager->RemoveNoteListener(this, DrumIcons::kFirstPadNote + m_pad);
    cancelPendingUpdate();
    stopTimer();
}

// An index out of range is ignored and the old pad kept.
void DrumSetIcon::SetPadIndex(int pad)
{
    if (!IsPad(pad))
        return;
    if (m_midiManager != nullptr && m_noteLight)
    {
        // The previous index may lie outside the pads, in which case there is no listener to take
        // away.
        if (IsPad(m_pad))
            m_midiManager->RemoveNoteListener(this, DrumIcons::kFirstPadNote + m_pad);
        m_midiManager->AddNoteListener(this, DrumIcons::kFirstPadNote + pad);
    }
    // Assigned last because the removal above still needs the old index. A note of the new pad
    // that comes in before this line fails the comparison in OnNote and is dropped.
    m_pad = pad;
}

void DrumSetIcon::SetPreset(MorvanePreset* preset)
{
    const bool same = preset == m_preset;
    m_preset = preset;
    if (same)
        UpdateIcon(m_typeCode, m_sizeKind, 1.0f);
}

// Gives null both for no preset and for a preset of another type; ResolveDrumIconPath and
// SetDrumIcon accept that.
ZRKPreset* DrumSetIcon::Kit() const
{
    return dynamic_cast<ZRKPreset*>(m_preset);
}

void DrumSetIcon::UpdateIcon(int typeCode, int sizeKind, float opacity)
{
    // The preset that is current in the GUI replaces the one held here before it is used, so the
    // resolve below reads and writes the current one.
    if (MorvanePreset* current = m_gui.GetCurrentPreset(); current != m_preset)
        m_preset = current;
    // Kept even if no picture is found below, because SetPreset uses both again.
    m_typeCode = typeCode;
    m_sizeKind = sizeKind;

    // One resolve serves the three states: the name it may write into the instrument leads
    // a second resolve to the same file, and each resolve looks at up to three files.
    const juce::String path = ResolveDrumIconPath(m_typeCode, m_sizeKind, m_pad, Kit());
    const juce::Image image = path.isEmpty() ? juce::Image() : juce::ImageCache::getFromFile(juce::File(path));
    // Without a usable picture the images already set stay on the button.
    if (!image.isValid())
        return;
    // The button keeps its size and the picture is scaled into it with its proportions. The
    // opacity applies to the normal state only; the hovered and pressed states are drawn in full
    // with a white tint of 0.2 and 0.4.
    setImages(false, true, true, image, opacity, juce::Colours::transparentBlack, image, 1.0f,
              juce::Colours::white.withAlpha(0.2f), image, 1.0f, juce::Colours::white.withAlpha(0.4f));
    repaint();
}

// Lights or darkens the button for its own note and may be called on any thread; m_pad is read
// atomically for that reason.
void DrumSetIcon::OnNote(int note, bool on)
{
    if (!m_noteLight || note - DrumIcons::kFirstPadNote != m_pad.load())
        return;
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // An older state still waiting from another thread is dropped, or it would later overwrite
        // the one set here.
        m_pendingLight = kLightNone;
        cancelPendingUpdate();
        setToggleState(on, juce::dontSendNotification);
        return;
    }
    // Given from the MIDI manager's processing of incoming MIDI: the light follows on the
    // message thread, the latest state winning.
    m_pendingLight = on ? kLightOn : kLightOff;
    // The state is stored before the trigger so that the callback finds it. Triggers that pile up
    // run once: on followed quickly by off leaves only the off.
    triggerAsyncUpdate();
}

void DrumSetIcon::handleAsyncUpdate()
{
    // Reads and clears in one step, so a note that arrives just afterwards stores its own state
    // and triggers its own update. kLightNone means there is nothing left to apply.
    const int pending = m_pendingLight.exchange(kLightNone);
    if (pending != kLightNone)
        setToggleState(pending == kLightOn, juce::dontSendNotification);
}

// Acts as a one-shot: the light goes out at the first tick and the timer ends.
void DrumSetIcon::timerCallback()
{
    setToggleState(false, juce::dontSendNotification);
    stopTimer();
}

void DrumSetIcon::mouseDown(const juce::MouseEvent& event)
{
    m_dragMode = 0;
    m_dragging = false;
    // The menu replaces the press, as the base class is not called. While AllSamples is zero, a
    // right click goes on as an ordinary press.
    if (m_gui.GetParameterValue(ParamId::AllSamples) != 0.0f && event.mods.isRightButtonDown())
    {
        ShowIconMenu();
        return;
    }
    juce::ImageButton::mouseDown(event);
}

void DrumSetIcon::mouseDrag(const juce::MouseEvent& event)
{
    if (m_dragEnabled)
    {
        // Ctrl is read again at each move, so the mode that the drop target fetches from the
        // source is the last one seen, not the one at the start.
        const int mode = event.mods.isCtrlDown() ? DrumIcons::kDragCopy : DrumIcons::kDragMove;
        if (m_dragging)
        {
            m_dragMode = mode;
        }
        else if (isEnabled() && event.mouseWasDraggedSinceMouseDown())
        {
            m_dragMode = mode;
            // Set before the start is attempted, so one press makes one attempt, even if it fails.
            m_dragging = true;
            const bool instrument = !IsKitIcon();
            const bool started = WidgetDragStarter::Get().StartDrag(
                *this, instrument ? DrumIcons::kDrumsDrag : DrumIcons::kKitDrag);
            // The listener hears only of drags that really began.
            if (started && m_listener != nullptr)
                m_listener->DragStarted(instrument);
        }
    }
    juce::ImageButton::mouseDrag(event);
}

void DrumSetIcon::mouseUp(const juce::MouseEvent& event)
{
    m_dragging = false;
    if (m_releaseMessage)
    {
        SendEditorMessage(m_gui, ReleasePadMessage { m_pad }, true);
    }
    // The light goes out with the mouse button, even if a note had turned it on.
    setToggleState(false, juce::dontSendNotification);
    juce::ImageButton::mouseUp(event);
}

void DrumSetIcon::mouseDoubleClick(const juce::MouseEvent& /*event*/)
{
    if (m_listener == nullptr)
        return;
    if (IsKitIcon())
        m_listener->KitDoubleClicked();
    else
        m_listener->PadDoubleClicked(m_pad);
}

// Stores the name without redrawing. An empty name acts as a reset, since IsUnset then sends the
// next resolve back to the kit or preset.
void DrumSetIcon::SetDrumIcon(const juce::String& name)
{
    if (ZRKPreset* kit = Kit(); kit != nullptr)
        kit->SetInstrumentAttribute(m_pad, DrumIcons::kAttribute, name, true);
}

// Offers the decodable pictures under the icon folder, a file chooser and a reset, waits for the
// choice and stores it through SetDrumIcon.
void DrumSetIcon::ShowIconMenu()
{
    // The ids start at 1 because a JUCE menu returns 0 when it is closed without a choice. Listed
    // pictures count up from 3.
    enum : int
    {
        kFromFile = 1,
        kReset = 2,
        kFirstListed = 3,
    };

    const juce::File folder = DrumIcons::Folder();
    std::vector<juce::File> files;
    {
        // With an error code the walk ends on a failure instead of throwing. A missing folder
        // leaves the list empty, and the other two items are still offered.
        std::error_code error;
        const std::filesystem::path root(folder.getFullPathName().toStdString());
        for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end;
             it.increment(error))
        {
            if (it->is_regular_file(error))
                files.emplace_back(juce::String(it->path().string()));
        }
        if (error)
        {
            CSingleton<CLog>::GetInstance()->LogArgs(
                "gui", kLogError, "an error occured while trying to iter through the path: ",
                folder.getFullPathName().toStdString(), LogFileBaseName(__FILE__), ':', __LINE__,
                " [ Morvane::Kelto::DrumSetIcon::mouseDown ] ");
        }
    }
    // A directory walk has no defined order; sorting keeps the pictures in the same places each
    // time the menu opens.
    std::sort(files.begin(), files.end());

    juce::PopupMenu list;
    std::vector<juce::File> listed;
    for (const juce::File& file : files)
    {
        juce::Image image = juce::ImageCache::getFromFile(file);
        // Skipped before an id is given out, so ids and entries of listed stay in step: the second
        // picture shown has id 4 and is listed[1].
        if (!image.isValid())
            continue;
        juce::PopupMenu::Item item;
        item.itemID = kFirstListed + static_cast<int>(listed.size());
        // The menu item holds its custom component by reference count and frees it, so there is no
        // delete here.
        item.customComponent = new IconMenuItem(std::move(image));
        list.addItem(std::move(item));
        listed.push_back(file);
    }
    juce::PopupMenu menu;
    menu.addSubMenu("From List", list);
    menu.addItem(kFromFile, "From file");
    menu.addItem(kReset, "Reset");

    const int chosen =
        JuceMorvaneLib::ModalRunner::Get().ShowMenu(menu, juce::PopupMenu::Options().withTargetComponent(this));
    if (chosen == kFromFile)
    {
        JuceMorvaneLib::FileChoice choice;
        choice.title = "PleaseChoose icon file";
        choice.start = folder;
        const juce::File file = JuceMorvaneLib::ModalRunner::Get().ChooseFile(choice);
        if (file == juce::File())
            return;
        // A file inside the folder is stored by its relative name, the form that FileOf turns back
        // into a path.
        if (file.isAChildOf(folder))
            SetDrumIcon(DrumIcons::NameOf(folder, file));
        // A name outside the icons is kept only for a picture that is there to show.
        else if (file.existsAsFile() && juce::ImageCache::getFromFile(file).isValid())
            SetDrumIcon(file.getFullPathName());
    }
    else if (chosen == kReset)
    {
        SetDrumIcon({});
    }
    else if (chosen >= kFirstListed && chosen - kFirstListed < static_cast<int>(listed.size()))
    {
        SetDrumIcon(DrumIcons::NameOf(folder, listed[static_cast<std::size_t>(chosen - kFirstListed)]));
    }
}

// Kit pictures take only kit drags and pad pictures only drum drags. The source is held weakly and
// may be gone, in which case the cast gives null and the drag is refused.
bool DrumSetIconDropTarget::isInterestedInDragSource(const SourceDetails& details)
{
    if (dynamic_cast<DrumSetIcon*>(details.sourceComponent.get()) == nullptr)
        return false;
    const juce::String description = details.description.toString();
    return IsKitIcon() ? description == DrumIcons::kKitDrag : description == DrumIcons::kDrumsDrag;
}

void DrumSetIconDropTarget::itemDragEnter(const SourceDetails& details)
{
    m_dragOver = true;
    // Only drum drags are announced; a kit drag changes just the highlight.
    if (details.description.toString() == DrumIcons::kDrumsDrag && GetListener() != nullptr)
        GetListener()->DragEntered(1, GetPadIndex());
    repaint();
}

void DrumSetIconDropTarget::itemDragExit(const SourceDetails& /*details*/)
{
    m_dragOver = false;
    repaint();
}

void DrumSetIconDropTarget::itemDropped(const SourceDetails& details)
{
    // Looked up again rather than kept from the earlier check, as the source may have been deleted
    // during the drag.
    auto* source = dynamic_cast<DrumSetIcon*>(details.sourceComponent.get());
    if (source != nullptr && GetListener() != nullptr)
    {
        const juce::String description = details.description.toString();
        // The order is target pad, source pad, then the copy or move mode last seen by the source.
        if (description == DrumIcons::kDrumsDrag)
            GetListener()->DrumsDropped(GetPadIndex(), source->GetPadIndex(), source->GetDragMode());
        else if (description == DrumIcons::kKitDrag)
            GetListener()->KitDropped();
    }
    // JUCE sends no itemDragExit after a drop, so the highlight has to be cleared here, also when
    // nothing was reported.
    m_dragOver = false;
    repaint();
}

void DrumSetIconDropTarget::mouseDoubleClick(const juce::MouseEvent& /*event*/) {}

void DrumSetIconDropTarget::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    juce::ImageButton::paintButton(g, highlighted, down);
    // Painted after the picture and half transparent, so the picture under the drag stays visible.
    if (m_dragOver)
    {
        g.setColour(juce::Colour(0xFFFFA500u).withAlpha(0.4f));
        g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(getWidth()), static_cast<float>(getHeight()), 3.0f);
    }
}

} // namespace Morvane::Kelto
