/*
 * Shows one group of song patterns as a column of slots that can be dragged in, moved, copied and
 * reordered. The group owns its slots; their names hold the pattern numbers, and WriteToSong reads
 * those names back into the song. A drop runs from Drop through InsertFromToken to EndDrop, which
 * lays out, saves and recolours. The owning SongView keeps bare pointers to slots as selection,
 * drag sources and lit slot, so its Forget must run before a slot is destroyed.
 */
#include "editor/sequencer/song/SongView.h"

#include "editor/shell/look/ZRKFonts.h"

#include "base/core/Log.h"
#include "ui/skin/Colour.h"
#include "ui/skin/ImageManager.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace Morvane::Kelto {

using JuceMorvaneLib::AColour;
using JuceMorvaneLib::DeclarativeUI::ISmartComponentListener;
using JuceMorvaneLib::DeclarativeUI::SmartComponent;

namespace {

constexpr const char* kToolbarPattern = "ToolbarPattern";
constexpr const char* kGroupPattern = "GroupPattern";
constexpr int kPatternsPerBank = 16;

// A whole decimal int, or nothing.
std::optional<int> ParseInt(const std::string& text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it can't use, so 12abc is refused because stop falls
    // short of end; a number beyond int sets error.
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

} // namespace

// ---- PatternItem ----

PatternItem::PatternItem(const std::string& name, ISmartComponentListener* listener) : SmartComponent(name)
{
    // The name is the pattern number as text, and WriteToSong and GetDragRecord read it back
    // later. A name that is no number is shown as it stands.
    const std::optional<int> pattern = ParseInt(name);
    m_label = pattern ? LabelOf(*pattern) : juce::String::fromUTF8(name.c_str());
    setMouseClickGrabsKeyboardFocus(false);
    SetFont(ZRKFonts::GetInstance()->GetSecondFont().withHeight(15.0f));
    SetTextColour(juce::Colours::white);
    if (listener != nullptr)
        AddListener(listener);
}

// Sixteen patterns share a letter: 37 gives 37 / 16 = 2, hence C, and 37 % 16 + 1 = 6, so the
// label is C6. Numbers outside 0 to kPatternLimit - 1 are shown as plain numbers.
juce::String PatternItem::LabelOf(int pattern)
{
    if (pattern < 0 || pattern >= Song::kPatternLimit)
        return juce::String(pattern);
    return juce::String::charToString(static_cast<juce::juce_wchar>('A' + pattern / kPatternsPerBank)) +
           juce::String(pattern % kPatternsPerBank + 1);
}

void PatternItem::PaintComponent(juce::Graphics& g)
{
    static const std::string kImages[2][2] = {
        { "Resources/GUI/Images/song/SongSlotOff.png", "Resources/GUI/Images/song/SongSlotCurrent.png" },
        { "Resources/GUI/Images/song/SongSlotOn.png", "Resources/GUI/Images/song/SongSlotCurrentSelected.png" },
    };
    static const std::string kNoSkin;
    const juce::Image image =
        JuceMorvaneLib::MorvaneImageManager::GetInstance()->GetImageByPath(kImages[m_selected][m_current], kNoSkin);
    if (image.isValid())
        g.drawImageAt(image, 0, 0);
    g.setColour(GetTextColour());
    g.setFont(GetFont());
    g.drawText(m_label, 0, 0, getWidth(), getHeight() - 5, juce::Justification(GetJustification()), false);
}

// ---- PatternGroupView ----

PatternGroupView::PatternGroupView(Song& song, int groupIndex, ISmartComponentListener* listener, SongView& owner)
    : SmartComponent("PatternGroupView"), m_song(song), m_groupIndex(groupIndex), m_listener(listener), m_owner(owner),
      m_background(AColour::GetInstance()->GetColour("kelto-darkgrey"))
{
    for (std::int32_t pattern : m_song.GetGroupPatterns(m_groupIndex))
        AddItem(pattern, static_cast<int>(m_items.size()));
}

// The owner's pointers to these slots must go while the slots still exist, so the SongView has to
// be alive here.
PatternGroupView::~PatternGroupView()
{
    for (auto& item : m_items)
        m_owner.Forget(item.get());
}

// Puts a new slot at index at, which must lie between 0 and the current count. It neither lays out
// nor saves; a drop leaves both to EndDrop.
PatternItem& PatternGroupView::AddItem(int pattern, int at)
{
    auto item = std::make_unique<PatternItem>(std::to_string(pattern), m_listener);
    addAndMakeVisible(*item);
    return **m_items.insert(m_items.begin() + at, std::move(item));
}

PatternItem* PatternGroupView::GetItem(int index) const
{
    return index >= 0 && index < static_cast<int>(m_items.size()) ? m_items[static_cast<std::size_t>(index)].get()
                                                                    : nullptr;
}

void PatternGroupView::PaintComponent(juce::Graphics& g)
{
    g.setColour(m_dragOver ? m_background.withMultipliedAlpha(0.7f) : m_background);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 5.0f);
}

// Stacks the slots from kFirstSlotY down, leaving dragged ones out. When the pointer is over a
// slot, that slot and those below it move down by one pitch per drag source, so three dragged
// slots open a gap of three. A hover of -1, -1 matches no slot and closes the gap.
void PatternGroupView::ResizeChildren()
{
    const int sources = static_cast<int>(m_owner.GetDragSources().size());
    int y = kFirstSlotY;
    for (auto& item : m_items)
    {
        if (m_owner.IsDragSource(item.get()))
            continue;
        if (m_hover.x > 1 && m_hover.x <= 48 && m_hover.y >= y && m_hover.y < y + PatternItem::kHeight)
            y += kSlotPitch * sources;
        item->setBounds(2, y, PatternItem::kWidth, PatternItem::kHeight);
        y += kSlotPitch;
    }
}

void PatternGroupView::RemoveItem(PatternItem* item)
{
    const auto found = std::find_if(m_items.begin(), m_items.end(), [item](const auto& own) { return own.get() == item; });
    if (item == nullptr || found == m_items.end())
        return;
    // The erase below destroys the item, so the owner forgets it first.
    m_owner.Forget(item);
    removeChildComponent(item);
    m_items.erase(found);
    WriteToSong();
    ResizeChildren();
}

void PatternGroupView::WriteToSong()
{
    std::vector<std::int32_t> patterns;
    patterns.reserve(m_items.size());
    // An unreadable name is written as -1, so the other slots keep their positions in the song.
    for (const auto& item : m_items)
        patterns.push_back(ParseInt(item->GetNameUtf8()).value_or(-1));
    m_song.SetGroupPatterns(m_groupIndex, patterns);
    m_owner.SongChanged();
}

PatternItem* PatternGroupView::HighlightItem(int index)
{
    PatternItem* item = GetItem(index);
    if (item != nullptr)
    {
        item->SetCurrent(true);
        item->repaint();
    }
    return item;
}

// Compares addresses only, so a bank button or null may be passed and simply gives -1.
int PatternGroupView::IndexOfItem(const juce::Component* component) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (component != nullptr && m_items[i].get() == component)
            return static_cast<int>(i);
    return -1;
}

bool PatternGroupView::InsertFromToken(const juce::String& token, int y)
{
    // For _37-4-2 this drops the underscore and stops at the first dash, leaving 37. In _-1
    // nothing stands before the dash, so that is refused too.
    const juce::String number = token.substring(1).upToFirstOccurrenceOf("-", false, false);
    const std::optional<int> pattern = ParseInt(number.toStdString());
    // A number no pattern has would spoil the saved song: refused as an unreadable one.
    if (!pattern || *pattern < 0 || *pattern >= Song::kPatternLimit)
    {
        MORVANE_LOG("internal", kLogError, "PatternGroupView::itemDropped e.what()");
        return false;
    }
    // The new slot goes before the first one whose top is below y, or else at the end. Slots added
    // earlier in the same drop have no bounds yet and stand at 0, so several tokens keep their
    // order.
    int at = static_cast<int>(m_items.size());
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->getY() > y)
        {
            at = static_cast<int>(i);
            break;
        }
    AddItem(*pattern, at);
    // A full group loses its last slot, which is the new one itself if it was dropped below all
    // others.
    while (static_cast<int>(m_items.size()) > kMaxItems)
    {
        PatternItem* cut = m_items.back().get();
        m_owner.Forget(cut);
        removeChildComponent(cut);
        m_items.pop_back();
    }
    return true;
}

bool PatternGroupView::isInterestedInDragSource(const SourceDetails& details)
{
    const juce::String description = details.description.toString();
    return description.contains(kToolbarPattern) || description.contains(kGroupPattern);
}

void PatternGroupView::itemDragEnter(const SourceDetails&)
{
    m_dragOver = true;
    ResizeChildren();
    repaint();
}

void PatternGroupView::itemDragMove(const SourceDetails& details)
{
    m_dragOver = true;
    // The dragged slots leave the screen but stay in m_items, so AddBackSources can show them
    // again if the drag goes elsewhere.
    for (auto& item : m_items)
        if (m_owner.IsDragSource(item.get()) && item->getParentComponent() == this)
            removeChildComponent(item.get());
    m_hover = details.localPosition;
    ResizeChildren();
    repaint();
}

void PatternGroupView::AddBackSources()
{
    for (auto& item : m_items)
        if (m_owner.IsDragSource(item.get()) && item->getParentComponent() != this)
            addAndMakeVisible(*item);
}

void PatternGroupView::itemDragExit(const SourceDetails&)
{
    AddBackSources();
    m_dragOver = false;
    m_hover = { -1, -1 };
    ResizeChildren();
    repaint();
}

void PatternGroupView::itemDropped(const SourceDetails& details)
{
    // Alt is read at the moment of the drop, so it may be pressed or released during the drag.
    Drop(details.description.toString(), details.localPosition,
         juce::ModifierKeys::getCurrentModifiersRealtime().isAltDown());
}

void PatternGroupView::Drop(const juce::String& description, juce::Point<int> position, bool copy)
{
    if (description.contains(kToolbarPattern))
        InsertFromToken(description.substring(juce::String(kToolbarPattern).length()), position.y);
    else if (description.contains(kGroupPattern))
    {
        juce::String rest = description.substring(juce::String(kGroupPattern).length());
        juce::StringArray tokens;
        // The search starts at 1 to pass over a token's own underscore: _37-4-2_38-4-3 splits into
        // _37-4-2 and _38-4-3.
        while (rest.isNotEmpty())
        {
            const int next = rest.indexOf(1, "_");
            tokens.add(next < 0 ? rest : rest.substring(0, next));
            rest = next < 0 ? juce::String() : rest.substring(next);
        }
        int insert = tokens.size();
        if (!copy)
        {
            // A move never loses a pattern: only as many slots as the group has room for
            // (its own moved slots make room) leave their groups; the others stay where they are.
            std::vector<PatternItem*> moved;
            // Tokens contain positions, and removing a slot shifts those behind it, so the sources
            // are looked up before the first removal.
            for (const juce::String& token : tokens)
            {
                PatternItem* source = nullptr;
                for (const auto& [component, group] : m_owner.GetDragSources())
                    if (auto* item = dynamic_cast<PatternItem*>(component);
                        item != nullptr && group >= 0 && group < Song::kGroupCount && m_owner.MakeToken(item) == token)
                        source = item;
                moved.push_back(source);
            }
            // With a limit of eight, seven slots here and three coming from another group give
            // kept = 7 and insert = 1.
            int kept = static_cast<int>(m_items.size());
            for (PatternItem* source : moved)
                if (source != nullptr && IndexOfItem(source) >= 0)
                    --kept;
            insert = std::min(insert, std::max(0, kMaxItems - kept));
            for (int i = 0; i < insert; ++i)
                if (PatternItem* source = moved[static_cast<std::size_t>(i)])
                    if (PatternGroupView* from = m_owner.GetGroup(m_owner.GetDragRecord(source).group))
                        from->RemoveItem(source);
        }
        for (int i = 0; i < insert; ++i)
            InsertFromToken(tokens[i], position.y);
    }
    EndDrop();
}

void PatternGroupView::EndDrop()
{
    m_dragOver = false;
    m_hover = { -1, -1 };
    // The sources are cleared before the layout, since ResizeChildren skips them. Adding the
    // children afresh brings back slots hidden by itemDragMove. The song is written before
    // RefreshChains, which reads the chains from it.
    m_owner.ClearDragSources();
    removeAllChildren();
    for (auto& item : m_items)
        addAndMakeVisible(*item);
    ResizeChildren();
    WriteToSong();
    m_owner.ClearSelection();
    m_owner.RefreshChains();
}

} // namespace Morvane::Kelto
