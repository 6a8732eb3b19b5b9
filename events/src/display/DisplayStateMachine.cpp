/*
 * Drives the text dialogue for copying, erasing and setting pattern length on a controller
 * display. Request methods such as AddCopyEraseSelection store their data and the wanted state in
 * m_nextState; Step then makes that state current, sends its text and stores the state that
 * follows. An erase goes from prompt to waiting, list, commit and idle, while a copy returns to
 * waiting until its selections make a whole source and destination. Commits post an event through
 * the kernel proxy and then clear the selections. Idle steps replace an old message with the
 * resting text and set CopyMode back to 0 after a commit.
 */
#include "events/display/DisplayStateMachine.h"

#include "events/display/ControllerDisplayServices.h"
#include "engine/product/ParameterTranslation.h"

#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/KernelMessage.h"
#include "engine/plumbing/KernelProtocol.h"
#include "interface/AudioProcessorInterface.h"
#include "model/ZRKParameterHandler.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "interface/ParameterIds.h"

#include <juce_core/juce_core.h>

#include <cstdarg>
#include <cstdio>

namespace Morvane::Kelto {

namespace {

// The constructor puts this behind m_clock. Its values are positive, which leaves -1 free to mean
// that no message is waiting to expire.
std::int64_t WallClockMilliseconds()
{
    return juce::Time::currentTimeMillis();
}

// States of the dialogue.
enum State : std::int32_t
{
    kIdle = 0,
    kPrompt = 1,
    kWaitingForSelection = 2,
    kEraseList = 3,
    kWaitingForCopySelection = 4,
    kEraseCommit = 5,
    kCancel = 6,
    kPromptAgain = 7,
    kCopyList = 8,
    kCopyCommit = 9,
    kPerformanceText = 10,
    kShowLength = 12,
    kShowingLength = 13,
    kShowNewLength = 14,
    kShowingNewLength = 15,
    kCommitLength = 16,
};

// Kernel events of the commits: code 83 with the erase (40) or copy (41) sub-kind.
constexpr std::int64_t kCommitSettleMilliseconds = 100;

constexpr const char* kMasterFilterTexts[8] = {"LPF", "BPF", "HPF", "OB-LPF", "OB-BPF", "OB-HPF",
                                                "Multi Mode 1", "Multi Mode 2"};

char BankLetter(int bank)
{
    return static_cast<char>('A' + (bank & 0x3F));
}

// A 1-based number of a 0-based index, whatever the index.
long long Ordinal(std::int32_t index)
{
    return static_cast<long long>(index) + 1;
}

// Controller elements are numbered 0-127; an index beyond them lights nothing.
int Element(int first, std::int32_t index)
{
    // The sum is made in 64 bits so that a huge index fails the range test instead of overflowing.
    // With first 16, pattern index 3 gives 19, while index 112 gives 128 and so -1.
    const long long element = static_cast<long long>(first) + index;
    return element >= 0 && element <= 127 ? static_cast<int>(element) : -1;
}

} // namespace

// Maps a selection to the controller element that stands for it. An automation or an empty place
// has none and gives -1, which callers test before they send anything.
int DisplayStateMachine::ElementOf(const CopyEraseSelection& selection)
{
    switch (selection.kind)
    {
        // Pads repeat in groups of eight, so index 9 lights 54. Adding 8 before the second
        // remainder brings a negative index into 0-7 as well: -1 becomes 7 and lights 60.
        case kPadSelection: return 53 + ((selection.index % 8) + 8) % 8;
        case kPatternSelection: return Element(16, selection.index);
        case kBankSelection: return Element(32, selection.index);
        default: return -1;
    }
}

DisplayStateMachine::DisplayStateMachine(AudioProcessorInterface* processor)
    : m_processor(processor)
    , m_clock(&WallClockMilliseconds)
{
}

float DisplayStateMachine::Parameter(ParamId id) const
{
    return m_processor != nullptr ? m_processor->GetParameter(id) : 0.0f;
}

void DisplayStateMachine::SetParameter(ParamId id, float value)
{
    if (m_processor != nullptr)
        m_processor->SetParameter(id, value, ParameterChanges::kKernelOnly);
}

void DisplayStateMachine::Touch()
{
    m_messageStamp.store(m_clock(), std::memory_order_relaxed);
}

DisplayStateMachine::CopyEraseSelection DisplayStateMachine::SelectionAt(int i) const
{
    const Selection& s = m_selections[static_cast<std::size_t>(i)];
    return {s.kind.load(std::memory_order_relaxed), s.index.load(std::memory_order_relaxed)};
}

std::array<DisplayStateMachine::CopyEraseSelection, DisplayStateMachine::kSelectionCount>
DisplayStateMachine::GetSelections() const
{
    std::array<CopyEraseSelection, kSelectionCount> out;
    for (int i = 0; i < kSelectionCount; ++i)
        out[static_cast<std::size_t>(i)] = SelectionAt(i);
    return out;
}

void DisplayStateMachine::ClearSelections()
{
    for (Selection& s : m_selections)
    {
        s.kind.store(kNoSelection, std::memory_order_relaxed);
        s.index.store(-1, std::memory_order_relaxed);
    }
}

// Mode 0 ends the dialogue, 2 starts a copy and any other value starts an erase. The choice rests
// on m_currentState, the state of the last Step, and only requests a new state, so the text
// appears at the next Step.
void DisplayStateMachine::SetCopyEraseMode(int mode)
{
    for (int i = 0; i < kSelectionCount; ++i)
        SetParameter(ParamId::SubModeElement1 + i, 0.0f);
    const std::int32_t current = m_currentState.load(std::memory_order_relaxed);
    if (mode == 0)
    {
        if (current != kIdle)
            m_nextState.store(kCancel, std::memory_order_relaxed);
        return;
    }
    // A new mode drops the reset left over from an earlier commit. Otherwise AddCopyEraseSelection
    // would go on refusing selections, and the next idle step could set the new CopyMode back to
    // 0.
    m_pendingReset.store(false, std::memory_order_relaxed);
    m_copyMode.store(mode == 2, std::memory_order_relaxed);
    if (current == kIdle)
        m_nextState.store(kPrompt, std::memory_order_relaxed);
    else if (current == kWaitingForSelection)
        m_nextState.store(kPromptAgain, std::memory_order_relaxed);
}

// Takes one press into the first free place, mirrors its element in the matching SubModeElement
// parameter and asks for the list to be shown. When the places are full the press is dropped
// without a state change.
void DisplayStateMachine::AddCopyEraseSelection(std::int32_t kind, std::int32_t index)
{
    // A reset is pending from the moment a selection is complete, so a late press cannot join a
    // set that is about to be committed or start another before CopyMode has returned to 0.
    if (m_pendingReset.load(std::memory_order_relaxed))
        return;
    const bool copy = m_copyMode.load(std::memory_order_relaxed);
    if (kind < kPadSelection || kind > kAutomationSelection)
        return;
    if (copy && (kind == kPadSelection || kind == kAutomationSelection))
        return;
    int slot = -1;
    for (int i = 0; i < kSelectionCount; ++i)
    {
        // With bank A, pattern 3 and bank B held, pressing bank C finds places 0 and 1 taken and
        // overwrites place 2, so the copy now goes to C.
        const std::int32_t held = m_selections[static_cast<std::size_t>(i)].kind.load(std::memory_order_relaxed);
        // A later bank replaces the destination bank in the third place.
        if (held == kNoSelection || (i == 2 && held == kBankSelection && kind == kBankSelection))
        {
            slot = i;
            break;
        }
    }
    if (slot < 0)
        return;
    Selection& s = m_selections[static_cast<std::size_t>(slot)];
    s.index.store(index, std::memory_order_relaxed);
    s.kind.store(kind, std::memory_order_relaxed);
    const int element = ElementOf({kind, index});
    if (element >= 0)
        SetParameter(ParamId::SubModeElement1 + slot, static_cast<float>(element));
    m_nextState.store(copy ? kCopyList : kEraseList, std::memory_order_relaxed);
}

// A press in idle reads the stored length of the current pattern and shows it. A release, or a
// press in another state, asks for a commit, which writes whatever m_patternLength then holds: the
// length read here or a newer one from ShowNewPatternLength.
void DisplayStateMachine::ShowPatternLength(int pressed)
{
    if (pressed != 0 && m_currentState.load(std::memory_order_relaxed) == kIdle)
    {
        ZRKPresetChunkManager* model = m_model.load(std::memory_order_relaxed);
        const int length = model != nullptr ? model->GetPatternInfoReader().GetPatternLength(
                                                  SaturatingInt(Parameter(ParamId::Bank)),
                                                  SaturatingInt(Parameter(ParamId::Pattern)))
                                            : 0;
        m_patternLength.store(length, std::memory_order_relaxed);
        m_nextState.store(kShowLength, std::memory_order_relaxed);
        return;
    }
    m_nextState.store(kCommitLength, std::memory_order_relaxed);
}

void DisplayStateMachine::ShowNewPatternLength(int steps)
{
    m_patternLength.store(steps, std::memory_order_relaxed);
    m_nextState.store(kShowNewLength, std::memory_order_relaxed);
}

// --- texts -----------------------------------------------------------------------------------

void DisplayStateMachine::Append(int& length, const char* format, ...)
{
    if (length >= kTextBytes - 1)
        return;
    std::va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole text would have had, which is why length is clamped
    // below: at 120 with 20 more characters it becomes 127, not 140.
    const int n = std::vsnprintf(m_text + length, static_cast<std::size_t>(kTextBytes - length), format, args);
    va_end(args);
    // A text longer than the buffer is cut at 127 characters.
    if (n > 0)
        length = length + n < kTextBytes - 1 ? length + n : kTextBytes - 1;
}

// Replaces the whole of m_text and sends it. The arguments must not point into m_text, as
// vsnprintf is undefined when source and destination overlap.
void DisplayStateMachine::SendText(bool touch, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(m_text, sizeof(m_text), format, args);
    va_end(args);
    Send(n < 0 ? 0 : (n < kTextBytes - 1 ? n : kTextBytes - 1), touch);
}

// Expects length in 0 to kTextBytes - 1, since the terminator is written at that place. The text
// stays in m_text even with no services attached, and ShowPerformanceMode may send it again.
void DisplayStateMachine::Send(int length, bool touch)
{
    m_text[length] = '\0';
    if (ControllerDisplayServices* services = m_services.load(std::memory_order_relaxed))
        services->SendDisplayText(m_text, length, true, touch);
}

void DisplayStateMachine::Highlight(int element)
{
    m_highlightedElement.store(element, std::memory_order_relaxed);
    if (element < 0)
        return;
    if (ControllerDisplayServices* services = m_services.load(std::memory_order_relaxed))
        services->SendControllerValue(element, 1, true);
}

// --- the step --------------------------------------------------------------------------------

void DisplayStateMachine::Step()
{
    // Only one state is handled per call. A case that moves on stores its successor in
    // m_nextState, so a list and its commit fall in two successive steps, and a state without a
    // successor is entered again at the next call.
    const std::int32_t state = m_nextState.load(std::memory_order_relaxed);
    m_currentState.store(state, std::memory_order_relaxed);
    switch (state)
    {
        case kIdle: Expire(); break;
        case kPrompt:
            if (Parameter(ParamId::CopyMode) == 2.0f)
                SendText(true, "Copy: Press\nPattern or Bank");
            else
                SendText(true, "Erase: Press\nPad, Pattern or Bank");
            m_nextState.store(kWaitingForSelection, std::memory_order_relaxed);
            break;
        case kEraseList: ShowEraseList(); break;
        case kEraseCommit: CommitErase(); break;
        case kCancel:
            ClearSelections();
            // The text depends on m_copyMode, so it must be chosen before the flag is cleared.
            SendText(true, m_copyMode.load(std::memory_order_relaxed) ? "Copy cancelled" : "Erase cancelled");
            m_copyMode.store(false, std::memory_order_relaxed);
            m_nextState.store(kIdle, std::memory_order_relaxed);
            break;
        case kPromptAgain: m_nextState.store(kWaitingForSelection, std::memory_order_relaxed); break;
        case kCopyList: ShowCopyList(); break;
        case kCopyCommit:
            CommitCopy();
            ShowPerformanceMode();
            break;
        case kPerformanceText: ShowPerformanceMode(); break;
        case kShowLength:
        case kShowNewLength:
            SendText(true, "Pattern Length\n   %i Step(s)", m_patternLength.load(std::memory_order_relaxed));
            m_nextState.store(state == kShowLength ? kShowingLength : kShowingNewLength, std::memory_order_relaxed);
            break;
        case kCommitLength: CommitPatternLength(); break;
        default: break; // waiting states
    }
}

// Runs in idle only, so an open dialogue does not time out. Two paths set CopyMode back to 0 after
// a commit: the message grows old, or it was touched again long enough after the commit.
void DisplayStateMachine::Expire()
{
    const std::int64_t stamp = m_messageStamp.load(std::memory_order_relaxed);
    const std::int64_t now = m_clock();
    if (stamp >= 0 && now >= stamp + kMessageMilliseconds)
    {
        ControllerDisplayServices* services = m_services.load(std::memory_order_relaxed);
        if (services != nullptr)
        {
            char resting[256];
            int length = static_cast<int>(sizeof(resting));
            services->GetPresetDisplayText(resting, length);
            if (length > 0)
                services->SendDisplayText(resting, length < 256 ? length : 256, true, false);
        }
        // A Touch since the load keeps its newer stamp.
        std::int64_t expected = stamp;
        m_messageStamp.compare_exchange_strong(expected, -1, std::memory_order_relaxed);
        m_modeTextShown.store(false, std::memory_order_relaxed);
        if (m_pendingReset.exchange(false, std::memory_order_relaxed))
            SetParameter(ParamId::CopyMode, 0.0f);
        return;
    }
    // Compares the last Touch with the commit, not the present time: after a commit at 5000, a
    // stamp of 5099 changes nothing, while 5100 resets CopyMode without waiting for the message to
    // expire.
    if (m_pendingReset.load(std::memory_order_relaxed) && stamp >= 0 &&
        stamp >= m_commitStamp.load(std::memory_order_relaxed) + kCommitSettleMilliseconds &&
        m_commitStamp.load(std::memory_order_relaxed) >= 0)
    {
        m_pendingReset.store(false, std::memory_order_relaxed);
        SetParameter(ParamId::CopyMode, 0.0f);
    }
}

void DisplayStateMachine::ShowEraseList()
{
    int length = 0;
    Append(length, "Erasing\n");
    const char bank = BankLetter(SaturatingInt(Parameter(ParamId::Bank)));
    ZRKPresetChunkManager* model = m_model.load(std::memory_order_relaxed);
    ZRKParameterHandler* names = model != nullptr ? model->GetParameterHandler() : nullptr;
    for (int i = 0; i < kSelectionCount; ++i)
    {
        const CopyEraseSelection s = SelectionAt(i);
        switch (s.kind)
        {
            case kPadSelection: Append(length, "Pad %lld ", Ordinal(s.index)); break;
            case kPatternSelection: Append(length, "Pattern %c%lld ", bank, Ordinal(s.index)); break;
            case kBankSelection: Append(length, "Bank %c", BankLetter(s.index)); break;
            case kAutomationSelection:
            {
                char name[ZRKParameterHandler::kNameBytes] = {};
                int nameLength = 0;
                if (names != nullptr)
                    names->FormatParameterName(ParamId{s.index}, name, nameLength);
                Append(length, "Automation %s", name);
                break;
            }
            default: break;
        }
    }
    Send(length, true);
    Highlight(ElementOf(SelectionAt(0)));
    m_pendingReset.store(true, std::memory_order_relaxed);
    m_nextState.store(kEraseCommit, std::memory_order_relaxed);
}

void DisplayStateMachine::CommitErase()
{
    // Idle is stored first, so a request that arrives during the rest of the commit replaces it
    // and is not overwritten at the end.
    m_nextState.store(kIdle, std::memory_order_relaxed);
    const CopyEraseSelection first = SelectionAt(0);
    if (AudioKernelProxy* kernel = m_kernel.load(std::memory_order_relaxed))
    {
        KernelMessage message;
        message.Clear();
        Encode(EraseEvent { first.kind, first.index }, message.words);
        kernel->PostKernelToGui(message); // a full queue drops it
    }
    ClearSelections();
    m_commitStamp.store(m_clock(), std::memory_order_relaxed);
}

// Rebuilds the text from the places held after each press and decides whether the copy is
// complete. Pressing bank A, pattern index 2, bank B and pattern index 4 shows in turn A, A3, A3
// to B and A3 to B5, and only the last is complete.
void DisplayStateMachine::ShowCopyList()
{
    CopyEraseSelection s[4];
    for (int i = 0; i < 4; ++i)
        s[i] = SelectionAt(i);
    const int k0 = s[0].kind, k1 = s[1].kind, k2 = s[2].kind, k3 = s[3].kind;
    const bool rest = [&] {
        for (int i = 4; i < kSelectionCount; ++i)
            if (SelectionAt(i).kind != kNoSelection)
                return false;
        return true;
    }();
    const bool bankToBank = k0 == kBankSelection && k1 == kBankSelection && k2 == kNoSelection && k3 == kNoSelection;
    const bool patternToPattern =
        k0 == kPatternSelection && k1 == kPatternSelection && k2 == kNoSelection && k3 == kNoSelection;
    const bool bankPatternToPattern =
        k0 == kBankSelection && k1 == kPatternSelection && k2 == kPatternSelection && k3 == kNoSelection;
    const bool heading = ((bankToBank || patternToPattern || bankPatternToPattern) && rest) || k3 == kPatternSelection;

    int length = 0;
    Append(length, heading ? "Copying " : "Copy ");
    const char bank = BankLetter(SaturatingInt(Parameter(ParamId::Bank)));
    int element = -1;
    bool complete = false;
    // A pattern pressed first belongs to the current bank: with bank B current, indices 0 and 4
    // give B1 to B5. A bank pressed second names another destination and still needs its pattern.
    if (k0 == kPatternSelection)
    {
        Append(length, "Pattern\n%c%lld", bank, Ordinal(s[0].index));
        element = Element(16, s[0].index);
        if (k1 == kPatternSelection)
        {
            Append(length, " to %c%lld", bank, Ordinal(s[1].index));
            element = Element(16, s[1].index);
            complete = true;
        }
        else if (k1 == kBankSelection)
        {
            Append(length, " to %c", BankLetter(s[1].index));
            element = Element(32, s[1].index);
            if (k2 == kPatternSelection)
            {
                Append(length, "%lld", Ordinal(s[2].index));
                element = Element(16, s[2].index);
                complete = true;
            }
        }
    }
    else if (k0 == kBankSelection && k1 == kBankSelection)
    {
        // Two banks in a row are already a whole copy, so copying one pattern into another bank
        // needs its source pattern before the second bank.
        Append(length, "Bank\n%c", BankLetter(s[0].index));
        Append(length, " to %c", BankLetter(s[1].index));
        element = Element(32, s[1].index);
        complete = true;
    }
    else if (k0 == kBankSelection)
    {
        Append(length, k1 != kNoSelection ? "Pattern\n%c" : "Bank\n%c", BankLetter(s[0].index));
        element = Element(32, s[0].index);
        if (k1 == kPatternSelection)
        {
            Append(length, "%lld", Ordinal(s[1].index));
            element = Element(16, s[1].index);
        }
        if (k2 == kPatternSelection)
        {
            Append(length, " to %c%lld", BankLetter(s[0].index), Ordinal(s[2].index));
            element = Element(16, s[2].index);
            complete = true;
        }
        else if (k2 == kBankSelection)
        {
            Append(length, " to %c", BankLetter(s[2].index));
            element = Element(32, s[2].index);
            if (k3 == kPatternSelection)
            {
                Append(length, "%lld", Ordinal(s[3].index));
                element = Element(16, s[3].index);
                complete = true;
            }
        }
    }
    // From here on further presses are refused and the next Step commits; an incomplete copy
    // leaves the flag alone and waits.
    if (complete)
        m_pendingReset.store(true, std::memory_order_relaxed);
    Send(length, true);
    Highlight(element);
    m_nextState.store(complete ? kCopyCommit : kWaitingForCopySelection, std::memory_order_relaxed);
}

void DisplayStateMachine::CommitCopy()
{
    m_nextState.store(kIdle, std::memory_order_relaxed);
    if (AudioKernelProxy* kernel = m_kernel.load(std::memory_order_relaxed))
    {
        KernelMessage message;
        message.Clear();
        CopyEvent copy;
        // Empty places are sent as well, as kNoSelection and -1. SelectionAt checks no bounds, so
        // CopyEvent::kSelections must not exceed kSelectionCount.
        for (int i = 0; i < CopyEvent::kSelections; ++i)
        {
            const CopyEraseSelection s = SelectionAt(i);
            copy.selections[static_cast<std::size_t>(i)] = { s.kind, s.index };
        }
        Encode(copy, message.words);
        kernel->PostKernelToGui(message); // a full queue drops it
    }
    ClearSelections();
    m_commitStamp.store(m_clock(), std::memory_order_relaxed);
}

void DisplayStateMachine::ShowPerformanceMode()
{
    m_modeTextShown.store(true, std::memory_order_relaxed);
    int length = -1;
    switch (SaturatingInt(Parameter(ParamId::PerformanceMode)))
    {
        case 0:
        {
            // Adding 0.5 rounds to the nearest entry: a parameter of 0.5 gives 4 and OB-BPF. An
            // index outside 0-7 shows an empty name.
            const int type = SaturatingInt(7.0 * static_cast<double>(Parameter(ParamId::MasterFilterType)) + 0.5);
            length = 0;
            Append(length, "Master Filter\n%s", type >= 0 && type <= 7 ? kMasterFilterTexts[type] : "");
            break;
        }
        case 1:
        {
            // The lowest bit set wins: 0.375 gives 12, which is bits 4 and 8, and shows Strobe.
            // With no bit set the name stays Repeat.
            const int bits = SaturatingInt(32.0 * static_cast<double>(Parameter(ParamId::SlicerEffect)));
            const char* name = "Repeat";
            constexpr const char* kNames[6] = {"Tape", "Reverse", "Strobe", "Pan", "Repeat mixed", "Bit Crusher"};
            for (int k = 0; k < 6; ++k)
                if ((bits & (1 << k)) != 0)
                {
                    name = kNames[k];
                    break;
                }
            length = 0;
            Append(length, "Slicer\n%s", name);
            break;
        }
        case 2:
            length = 0;
            Append(length, "Roller\n%i", SaturatingInt(3.0 * static_cast<double>(Parameter(ParamId::RollerEffect)) + 0.5));
            break;
        default: break;
    }
    // Any other mode shows the text as it was.
    if (length < 0)
    {
        length = 0;
        while (length < kTextBytes - 1 && m_text[length] != '\0')
            ++length;
    }
    Send(length, true);
    m_nextState.store(kIdle, std::memory_order_relaxed);
}

void DisplayStateMachine::CommitPatternLength()
{
    const std::int32_t steps = m_patternLength.load(std::memory_order_relaxed);
    SendText(true, "New Length Set\n   %i Step(s)", steps);
    m_nextState.store(kIdle, std::memory_order_relaxed);
    // Bank and pattern are read now, so the length goes to the pattern current at the commit.
    // Without a model only the parameter is set.
    if (ZRKPresetChunkManager* model = m_model.load(std::memory_order_relaxed))
        model->GetPatternInfoReader().SetPatternLength(SaturatingInt(Parameter(ParamId::Bank)),
                                                       SaturatingInt(Parameter(ParamId::Pattern)), steps);
    SetParameter(ParamId::PatternLength, static_cast<float>(steps));
    m_patternLength.store(-1, std::memory_order_relaxed);
}

} // namespace Morvane::Kelto
