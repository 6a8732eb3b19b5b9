/*
 * Builds a piano-style keyboard from a folder of key pictures and turns mouse actions on it into
 * parameter values. The constructor scans file names into one record per note; the pictures are
 * loaded and the keys created later, in InitAsynchronouslyAtTheEnd. Each key reports clicks, drags
 * and state changes back to the keyboard, which derives a velocity from the height of the mouse
 * and writes it through the key to its parameter. m_currentKey holds the one note the mouse is
 * pressing, so a drag must release it before another key is pressed.
 */
#include "ui/widgets/Keyboard.h"

#include "ui/skin/ImageManager.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/UIBuilder.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/Resources.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

constexpr const char* kKeyboardSource = "jucemorvanelib/src/keyboard";

// Split at runs of underscores: no empty token.
std::vector<std::string> Tokens(const std::string& stem)
{
    // "key_up_60_bounds_120" gives five tokens, and "key__up" gives the same two as "key_up".
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while (at < stem.size())
    {
        const std::size_t next = stem.find('_', at);
        const std::size_t end = next == std::string::npos ? stem.size() : next;
        if (end > at)
            tokens.push_back(stem.substr(at, end - at));
        at = end + 1;
    }
    return tokens;
}

// The file name without folder and extension; folders end at '/' or '\'.
std::string Stem(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string name = path.substr(start);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos)
        name.resize(dot);
    return name;
}

// An invalid picture counts as 0 wide, so a key without one gets empty bounds and adds nothing to
// the full width.
int PictureWidth(const juce::Image& image)
{
    return image.isValid() ? image.getWidth() : 0;
}

int PictureHeight(const juce::Image& image)
{
    return image.isValid() ? image.getHeight() : 0;
}

} // namespace

// The key takes its pictures by state and keeps its note for the keyboard. The parameter's
// controller must already be available from the generator, because it is read here to refuse
// discrete parameters.
KeyboardKey::KeyboardKey(const std::string& name, const ImageSlot& on, const ImageSlot& hoverOn, const ImageSlot& off,
                         const ImageSlot& hoverOff, int note, IParameterControllerGenerator* generator,
                         ParamId parameterId)
    : ButtonControlled(name, on, hoverOn, off, hoverOff, true, generator, parameterId), m_note(note)
{
    m_hoverColour = juce::Colours::transparentWhite;
    SetClickOnMouseDown(true);
    if (GetParameterController(GetParamIdAtIndex(0))->IsDiscrete())
        throw CException("Do not use a discrete parameter for Keyboard keys - it makes the top part of the keys "
                         "inactive due to a velocity < 0.5",
                         kKeyboardSource, __LINE__);
}

KeyboardKey::~KeyboardKey() = default;

// Calls SmartComponent directly and so skips any press handling in ButtonControlled. The value of
// a press comes from the keyboard, which calls SetVelocity with the velocity it worked out.
void KeyboardKey::mouseDown(const juce::MouseEvent& event)
{
    SmartComponent::mouseDown(event);
}

void KeyboardKey::mouseUp(const juce::MouseEvent& event)
{
    SmartComponent::mouseUp(event);
}

void KeyboardKey::SetVelocity(int velocity)
{
    // Divides by 127, so velocity 127 becomes about 1.0, 64 about 0.504 and 0 stays 0, which is
    // how a release is sent.
    const float value = static_cast<float>(velocity) * 0.007874016f;
    IParameterController* controller = GetParameterController(GetParamIdAtIndex(0));
    MORVANE_LOG("gui_event", kLogNotice, "Keyboard key clicked, param:", controller->GetName(), " velocity:", value);
    // The edit is opened and closed around the single change, so each press or release is a
    // complete gesture of its own.
    controller->BeginEdit();
    SetValue(value, true);
    controller->EndEdit();
    repaint();
}

Keyboard::Keyboard(const std::string& name, const std::string& folder, ParamId firstParameterId, int firstNote,
                   int keyCount, IParameterControllerGenerator* generator, bool fit)
    : SmartComponent(name),
      ISmartComponentListener(name + "_Listener"),
      m_generator(generator),
      m_fit(fit),
      m_paramIdStart(firstParameterId),
      m_midiFirst(firstNote)
{
    // Pictures come only from the resources: the image manager refuses anything else.
    if (folder.empty() || !IsPathBelowResources(folder))
        throw CException("Keyboard " + name + ": img-path must name a folder below the resources: " + folder, kKeyboardSource,
                         __LINE__);
    // The marker is looked up only to learn which real directory holds the pictures. The scan then
    // lists that directory, while the resource folder name is kept for loading.
    const std::string marker = folder + "/info.txt";
    std::string found;
    if (!CSingleton<Resources>::GetInstance()->FindFile(marker, found, true))
        throw CException("Keyboard " + name + ": key picture folder marker not found: " + marker, kKeyboardSource, __LINE__);
    const std::string scanned = std::filesystem::path(found).parent_path().string();
    m_keys = ScanImageFolder(scanned, folder, keyCount, firstNote);
    // The scan admits only notes in the requested range, so equal counts mean that no note is
    // missing. The later pairing of keys with consecutive parameters relies on this.
    if (static_cast<int>(m_keys.size()) != keyCount)
        throw CException("Nb keys in xml (" + std::to_string(keyCount) + ") is different of nb resources files (" +
                             std::to_string(m_keys.size()) + ")",
                         kKeyboardSource, __LINE__);
}

Keyboard::~Keyboard()
{
    // The records only point at the keys. A key is null if it was not built or was refused as a
    // child; the others must stop calling this listener before it goes away.
    for (auto& [note, record] : m_keys)
        if (record.key != nullptr)
            record.key->RemoveListener(this);
}

std::unique_ptr<SmartComponent> Keyboard::Create(XmlNode* node, const std::string& name, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    const std::string folder = AttributeValue(RequireAttribute(node, "img-path"));
    const int first = AttributeAsInt(RequireAttribute(node, "midi-first"));
    const int count = AttributeAsInt(RequireAttribute(node, "nb-keys"));
    bool fit = false;
    if (const XmlAttribute* attribute = node->first_attribute("fit"))
        fit = AttributeAsInt(attribute) > 0;
    // Sets the same flag as "fit" and is read second, so it wins when both are present.
    if (const XmlAttribute* attribute = node->first_attribute("transparency"))
        fit = AttributeAsInt(attribute) > 0;
    return std::make_unique<Keyboard>(name, folder, binding.id, first, count, &builder, fit);
}

// Reads "key_up_60_bounds_120_160.png" as an up picture of note 60 starting at x = 120; tokens
// after the fifth are not read. A name whose first token is "info" sets skipped and leaves isUp
// and x alone, which lets the marker file live among the pictures. Other malformed names throw,
// and std::stoi throws its own exception where a number cannot be read.
int Keyboard::ParseKeyPictureName(const std::string& path, bool& isUp, int& x, bool& skipped)
{
    const std::vector<std::string> tokens = Tokens(Stem(path));
    skipped = !tokens.empty() && tokens[0] == "info";
    if (skipped)
        return 0;
    if (tokens.size() < 5 || tokens[0] != "key" || tokens[3] != "bounds" || (tokens[1] != "up" && tokens[1] != "down"))
        throw CException("Keyboard bitmap name not well formed : key_up_MIDI_bounds_POSXSTART_POSXEND " + path, kKeyboardSource,
                         __LINE__);
    isUp = tokens[1] == "up";
    const int note = std::stoi(tokens[2]);
    x = std::stoi(tokens[4]);
    return note;
}

// Collects the pictures of each wanted note into one record, keyed and so ordered by note. Up and
// down files arrive separately and each fills its own half; a half without a file keeps its
// defaults.
std::map<int, Keyboard::KeyRecord> Keyboard::ScanImageFolder(const std::string& folder,
                                                            const std::string& resourceFolder, int keyCount,
                                                            int firstNote)
{
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error)
        throw CException("Keyboard: cannot list the key picture folder " + folder + ": " + error.message(), kKeyboardSource,
                         __LINE__);
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error))
    {
        if (error)
            throw CException("Keyboard: cannot list the key picture folder " + folder + ": " + error.message(),
                             kKeyboardSource, __LINE__);
        const std::filesystem::path& path = it->path();
        std::error_code typeError;
        // Subfolders and dot files are passed over, since their names would make the parser throw.
        if (it->is_directory(typeError) || path.filename().string().starts_with("."))
            continue;
        entries.push_back(path);
    }
    // A failed increment turns the iterator into the end iterator and leaves the loop, so the
    // error has to be tested again here. Without this a partial listing would pass for a full one.
    if (error)
        throw CException("Keyboard: cannot list the key picture folder " + folder + ": " + error.message(), kKeyboardSource,
                         __LINE__);
    // Byte order of the names, whatever order the file system lists them in.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });

    std::map<int, KeyRecord> keys;
    // The wider type keeps the sum from overflowing. The range is half open: first note 36 with 49
    // keys accepts 36 to 84.
    const long long last = static_cast<long long>(firstNote) + keyCount;
    for (const std::filesystem::path& entry : entries)
    {
        bool isUp = false;
        bool skipped = false;
        int x = -1;
        const int note = ParseKeyPictureName(entry.string(), isUp, x, skipped);
        // Pictures outside the range are ignored, so a folder may hold more keys than this
        // keyboard shows.
        if (skipped || note < firstNote || note >= last)
            continue;
        KeyRecord& record = keys[note];
        const std::string resource = resourceFolder + "/" + entry.filename().string();
        if (isUp)
        {
            record.upPath = entry.string();
            record.upResource = resource;
            record.upX = x;
        }
        else
        {
            record.downPath = entry.string();
            record.downResource = resource;
            record.downX = x;
        }
    }
    return keys;
}

// Returns null both for a note outside the keyboard and for a record whose key has not been built
// or was refused.
KeyboardKey* Keyboard::GetKey(int note) const
{
    const auto found = m_keys.find(note);
    return found == m_keys.end() ? nullptr : found->second.key;
}

// Fetches the pictures by resource path, not by the disk path found in the scan, and then sets the
// origin. It has to run before any key is placed, because PlaceKey subtracts that origin.
void Keyboard::LoadKeyImages()
{
    auto* images = MorvaneImageManager::GetInstance();
    for (auto& [note, record] : m_keys)
    {
        record.upImage = images->GetImageByPath(record.upResource, {});
        record.downImage = images->GetImageByPath(record.downResource, {});
    }
    // Picture positions may start anywhere, so the left edge of the first note becomes x = 0. With
    // down at 100 and up at 102 the origin is 100.
    m_xOrigin = 0;
    if (const auto first = m_keys.find(m_midiFirst); first != m_keys.end())
    {
        // A missing picture's -1 is no position.
        const KeyRecord& record = first->second;
        if (record.downX >= 0 && record.upX >= 0)
            m_xOrigin = std::min(record.downX, record.upX);
        else
            m_xOrigin = std::max(record.downX, record.upX);
    }
}

// Moves one record to the keyboard's own origin and, when fitting, scales it to the component's
// size. It changes the stored positions in place, so it must run just once per record.
void Keyboard::PlaceKey(int note, int fullDownWidth, int fullUpWidth)
{
    KeyRecord& record = m_keys.at(note);
    record.downX -= m_xOrigin;
    record.upX -= m_xOrigin;
    if (!m_fit)
        return;
    // Held as a wide integer so that the products below do not overflow. For a full width of 500
    // in a component 1000 wide, a picture 40 wide at x = 50 becomes 80 wide at x = 100.
    const long long width = getWidth();
    const int height = getHeight();
    // A complete picture of no width cannot be scaled: that state keeps its size.
    if (fullDownWidth > 0 && record.downImage.isValid())
    {
        const int w = static_cast<int>(width * record.downImage.getWidth() / fullDownWidth);
        if (w > 0 && height > 0)
            record.downImage = record.downImage.rescaled(w, height, juce::Graphics::mediumResamplingQuality);
        record.downX = static_cast<int>(record.downX * width / fullDownWidth);
    }
    // The up state is scaled by its own full width, as the last key's two pictures may end at
    // different places.
    if (fullUpWidth > 0 && record.upImage.isValid())
    {
        const int w = static_cast<int>(width * record.upImage.getWidth() / fullUpWidth);
        if (w > 0 && height > 0)
            record.upImage = record.upImage.rescaled(w, height, juce::Graphics::mediumResamplingQuality);
        record.upX = static_cast<int>(record.upX * width / fullUpWidth);
    }
}

void Keyboard::InitAsynchronouslyAtTheEnd()
{
    // A key in the first record means the keyboard has been built, and a second pass would shift
    // and scale the records again.
    if (m_keys.empty() || m_keys.begin()->second.key != nullptr)
        return;
    LoadKeyImages();
    const KeyRecord& last = m_keys.rbegin()->second;
    // The right edge of the last note, measured from the origin, is the full width: x 600 with
    // origin 100 and a picture 40 wide gives 540. Both widths are taken before the loop, because
    // PlaceKey overwrites the positions they come from.
    const int fullDownWidth = last.downX - m_xOrigin + PictureWidth(last.downImage);
    const int fullUpWidth = last.upX - m_xOrigin + PictureWidth(last.upImage);
    int index = 0;
    for (auto& [note, record] : m_keys)
    {
        PlaceKey(note, fullDownWidth, fullUpWidth);
        const ImageSlot down { record.downResource, record.downImage };
        const ImageSlot up { record.upResource, record.upImage };
        // The map runs in note order, so the lowest note takes the first parameter id and each
        // next note the following one. Hover slots repeat the normal pictures, so hovering does
        // not change the look.
        auto key = std::make_unique<KeyboardKey>(GetNameUtf8() + "_" + std::to_string(note), down, down, up, up, note,
                                                 m_generator, m_paramIdStart + index);
        // Counted even if the key is refused below, which keeps the later notes on their own
        // parameters.
        ++index;
        record.key = key.get();
        key->AddListener(this);
        // Behind every key built before: the lower note lies in front where keys overlap.
        addChildComponent(key.get(), 0);
        key->setVisible(true);
        key->setBounds(record.upX, 0, PictureWidth(record.upImage), PictureHeight(record.upImage));
        // Kept because the move below empties the unique_ptr.
        KeyboardKey* made = key.get();
        if (auto refused = AddChildComponent(std::move(key)); refused != nullptr)
        {
            // The refused key is destroyed at the end of this block, so the record must not go on
            // pointing at it.
            record.key = nullptr;
            continue;
        }
        // A parameter already above 0 shows the key down from the start.
        ShowKeyState(*made);
    }
}

// After the base class has run, takes each key's current bounds as the new layout and brings the
// record in line. ShowKeyState sets bounds from these records, so stale ones would put the old
// size back at the next press.
void Keyboard::ResizeChildren()
{
    SmartComponent::ResizeChildren();
    for (auto& [note, record] : m_keys)
    {
        KeyboardKey* key = record.key;
        if (key == nullptr || key->getWidth() <= 0 || !record.downImage.isValid() || !record.upImage.isValid())
            continue;
        // The factors bring the down picture to the key's present size; the guard above keeps an
        // invalid picture out of the divisions.
        const float fx = static_cast<float>(key->getWidth()) / static_cast<float>(record.downImage.getWidth());
        const float fy = static_cast<float>(key->getHeight()) / static_cast<float>(record.downImage.getHeight());
        record.upX = record.downX = key->getX();
        if (key->getHeight() <= 0)
            continue;
        record.upImage =
            record.upImage.rescaled(key->getWidth(), key->getHeight(), juce::Graphics::mediumResamplingQuality);
        const int downW = static_cast<int>(static_cast<float>(record.downImage.getWidth()) * fx);
        const int downH = static_cast<int>(static_cast<float>(record.downImage.getHeight()) * fy);
        if (downW > 0 && downH > 0)
            record.downImage = record.downImage.rescaled(downW, downH, juce::Graphics::mediumResamplingQuality);
    }
}

// The lower the mouse is on the key, the louder the note: for a height of 100, y = 0 gives 1, y =
// 50 gives 63 and y = 100 gives 127. The result is never 0, because that value means release.
int Keyboard::VelocityOf(float y, int height)
{
    if (height <= 0)
        return 127;
    // trunc(clamp(y / h, 1/127, 1) x 127), clamped after the product so the edges come out exact.
    const double scaled = static_cast<double>(y) * 127.0 / height;
    return std::clamp(static_cast<int>(scaled), 1, 127);
}

// Makes the note current and sends its velocity. For a note without a key it only logs, and the
// current note stays as it was.
void Keyboard::PressKey(int note, int velocity)
{
    KeyboardKey* key = GetKey(note);
    if (key == nullptr)
    {
        MORVANE_LOG("midi", kLogError, "Midi Note sent not enabled on Keyboard");
        CSingleton<CLog>::GetInstance()->LogArgs("midi", kLogError, "[LOG] ## inKeyNum = ", note);
        CSingleton<CLog>::GetInstance()->LogArgs("midi", kLogError, "[LOG] ## mCurrentKey = ", m_currentKey);
        return;
    }
    m_currentKey = note;
    key->SetVelocity(velocity);
}

// Sends velocity 0 to the held key and marks that none is held. A release with nothing held
// normally finds no key for -1 and ends in the log.
void Keyboard::ReleaseCurrentKey()
{
    KeyboardKey* key = GetKey(m_currentKey);
    if (key == nullptr)
    {
        MORVANE_LOG("midi", kLogError, "Midi Note sent not enabled on Keyboard");
        CSingleton<CLog>::GetInstance()->LogArgs("midi", kLogError, "[LOG] ## mCurrentKey = ", m_currentKey);
        return;
    }
    key->SetVelocity(0);
    m_currentKey = -1;
}

// The two pictures of a key may differ in position and size, so the bounds have to follow the
// state; otherwise the down picture would be drawn into the up picture's area.
void Keyboard::ShowKeyState(KeyboardKey& key)
{
    const auto found = m_keys.find(key.GetNote());
    if (found == m_keys.end())
        return;
    const KeyRecord& record = found->second;
    if (key.GetButtonState() != 0)
        key.setBounds(record.downX, 0, PictureWidth(record.downImage), PictureHeight(record.downImage));
    else
        key.setBounds(record.upX, 0, PictureWidth(record.upImage), PictureHeight(record.upImage));
}

void Keyboard::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& event)
{
    auto* key = dynamic_cast<KeyboardKey*>(widget);
    if (key == nullptr)
        return;
    RunGuarded("onSmartComponentClicked",
               [&] { PressKey(key->GetNote(), VelocityOf(event.position.y, key->getHeight())); });
}

// Releases the current key, not the widget that reports the event: after a drag the mouse-up still
// comes from the key where the press began.
void Keyboard::onSmartComponentReleased(SmartComponent*, const juce::MouseEvent&)
{
    RunGuarded("onSmartComponentReleased", [&] { ReleaseCurrentKey(); });
}

void Keyboard::onSmartComponentDragged(SmartComponent* widget, const juce::MouseEvent& event)
{
    auto* start = dynamic_cast<KeyboardKey*>(widget);
    if (start == nullptr)
        return;
    RunGuarded("onSmartComponentDragged", [&] {
        // Drag events are relative to the key where the press began. A start key at x = 80 and an
        // event at x = 50 mean x = 130 on the keyboard.
        const juce::Point<int> at(start->getX() + event.x, start->getY() + event.y);
        auto* found = dynamic_cast<KeyboardKey*>(getComponentAt(at));
        // Off the keys nothing is released, so the last key stays down until the mouse returns to
        // a key or the button goes up.
        if (found == nullptr)
            return;
        // The old note ends before the new one starts. Movement within one key skips this and only
        // sends a fresh velocity.
        if (found->GetNote() != m_currentKey)
        {
            MORVANE_LOG("gui_event", kLogNotice, "Drag kbd - release note ", m_currentKey);
            ReleaseCurrentKey();
        }
        // The y of the start key can be used for another key because keys are placed with their
        // top at 0.
        const int velocity = VelocityOf(event.position.y, found->getHeight());
        MORVANE_LOG("gui_event", kLogNotice, "Drag event from ", start->GetNote(), " to ", found->GetNote(),
                    "(velo:", velocity, ")");
        PressKey(found->GetNote(), velocity);
    });
}

// Also covers states changed by the parameter and not by the mouse, so the bounds follow those
// too.
void Keyboard::onSmartComponentStateChanged(SmartComponent* widget)
{
    if (auto* key = dynamic_cast<KeyboardKey*>(widget))
        RunGuarded("onSmartComponentStateChanged", [&] { ShowKeyState(*key); });
}

} // namespace Morvane::JuceMorvaneLib
