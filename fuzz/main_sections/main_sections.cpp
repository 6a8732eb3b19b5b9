// Arbitrary controller LED words, display texts, GUI messages, parameter values and MIDI
// notes at both editions' whole main panels (pads, knob blocks, wheel, main, transport,
// sequencer, step row, pattern recall, live pad and display): nothing may read or write out
// of range, crash or throw.

#include "FuzzRegistry.h"
#include "FuzzInput.h"
#include "FuzzSupport.h"
#include "MainSectionsInput.h"

#include "editor/sequencer/main/EditionFactory.h"
#include "editor/sequencer/main/InstrumentSelectSection.h"
#include "editor/sequencer/main/MainPanel.h"
#include "editor/testing/FakeGuiInterface.h"
#include "ui/skin/EmbeddedResources.h"
#include "ui/skin/ProductEmbeddedResources.h"
#include "ui/testing/ScriptedModalRunner.h"

#include <bit>
#include <cstring>
#include <memory>
#include <string>

using Morvane::Quillax::Fuzzing::Input;
using namespace Morvane;
using namespace Morvane::Kelto;

namespace {

// Reads an input as a run of records and replays them on two main panels that share one fake GUI
// interface. LED words, display texts, pad and GUI messages and parameter values go through that
// interface, while notes are handed straight to each panel's instrument section. The panels are
// built once and kept for the whole process, so what one input changes is still there for the
// next. There are no explicit checks on the results: a failure shows as a crash, an escaping
// exception or a sanitizer report.
struct Area
{
    // Members are destroyed in reverse order, so the interface, declared first, outlasts the
    // panels built on it.
    Testing::FakeGuiInterface gui;
    std::unique_ptr<ZRKMainPanel> kelto;
    std::unique_ptr<ZRKMainPanel> keltoLE;
};

Area& TheArea()
{
    // The static pointer runs the lambda on the first call only, and the Area is never deleted, so
    // no panel destructor runs during process exit.
    static Area* area = [] {
        Morvane::Fuzz::InitialiseJuce();
        JuceMorvaneLib::EmbeddedResources::SetRegistrationList(JuceMorvaneLib::ProductEmbeddedResources());
        // Static so that it outlives the lambda and still answers menus opened by later inputs.
        static Testing::ScriptedModalRunner menus; // every menu dismissed
        auto* made = new Area();
        // The two creation calls are identical, so the value stored just before each one is what
        // tells the editions apart: 0 for kelto, 1 for keltoLE. Keep each store directly ahead of
        // its call.
        made->gui.SetStored(Kelto::ParamId{4533}, 0.0f);
        made->kelto = CreateMainPanel(made->gui, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        made->gui.SetStored(Kelto::ParamId{4533}, 1.0f);
        made->keltoLE = CreateMainPanel(made->gui, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        return made;
    }();
    return *area;
}

std::vector<std::int32_t> Ints(Input& input)
{
    // Modulo 9 keeps the count within 0..8, so a byte of 20 asks for 2 ints. The loop also stops
    // when the input runs out, so fewer may come back.
    const int count = static_cast<int>(input.Number(1) % (MainSectionsFuzz::kMaxWords + 1));
    std::vector<std::int32_t> ints;
    for (int i = 0; i < count && !input.Empty(); ++i)
        ints.push_back(input.Int32());
    return ints;
}

} // namespace

// The two panels are built before the first input (building them is no input's cost).
static int Initialize(int*, char***)
{
    TheArea();
    return 0;
}

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Area& area = TheArea();
    Input input(data, size);
    while (!input.Empty())
    {
        switch (input.Number(1))
        {
            case MainSectionsFuzz::kLed:
            {
                const auto words = Ints(input);
                area.gui.DispatchKernelMessage(ToInt(Morvane::Kelto::KernelShortEvent::ControllerValue), TQGuiMessage({}, words));
                break;
            }
            case MainSectionsFuzz::kPadMessage:
                area.gui.SendGuiMessage(ToInt(Morvane::GuiMessageKind::PlayPad), std::make_unique<TQGuiMessage>(std::vector<float> {}, Ints(input)), true);
                break;
            case MainSectionsFuzz::kParameter:
            {
                // The modulo keeps any byte inside the table of 49: byte 50 picks index 1,
                // parameter 3130.
                const auto index = input.Number(1) % MainSectionsFuzz::kParameters.size();
                // The four bytes are taken as the float's bit pattern, not converted as a number,
                // so NaN, infinities and huge or negative values reach the panels too.
                const float value = std::bit_cast<float>(static_cast<std::uint32_t>(input.Number(4)));
                area.gui.SetParameterValue(ParamId{MainSectionsFuzz::kParameters[index]}, value, TQGuiInterface::kRefresh);
                break;
            }
            case MainSectionsFuzz::kNote:
            {
                const int note = static_cast<int>(input.Number(1));
                const bool on = input.Number(1) != 0;
                for (auto* panel : { area.kelto.get(), area.keltoLE.get() })
                    if (auto* section = dynamic_cast<ZRKInstrumentSelectSection*>(panel->GetInstrumentSelectSection()))
                        section->OnNote(note, on);
                break;
            }
            case MainSectionsFuzz::kDisplay:
            {
                const int count = static_cast<int>(input.Number(2) % (MainSectionsFuzz::kMaxDisplayBytes + 1));
                std::vector<std::uint8_t> bytes;
                for (int i = 0; i < count && !input.Empty(); ++i)
                    bytes.push_back(static_cast<std::uint8_t>(input.Number(1)));
                // Rounds up to whole words: 6 bytes give (6 + 3) / 4 = 2 words, and the zero fill
                // leaves the last two bytes defined.
                std::vector<std::int32_t> words((bytes.size() + 3) / 4, 0);
                // An empty vector's data() may be null, which memcpy must not be given even for a
                // length of zero.
                if (!bytes.empty())
                    std::memcpy(words.data(), bytes.data(), bytes.size());
                area.gui.DispatchKernelMessage(ToInt(Morvane::Kelto::KernelShortEvent::DisplayText), TQGuiMessage({}, words));
                break;
            }
            case MainSectionsFuzz::kGuiMessage:
            {
                const int kind = MainSectionsFuzz::kGuiKinds[input.Number(1) % MainSectionsFuzz::kGuiKinds.size()];
                // The ints are consumed here, before the string count is read below; the record
                // layout depends on that order.
                auto message = std::make_unique<TQGuiMessageWithMultipleString>(std::vector<float> {}, Ints(input));
                const int strings = static_cast<int>(input.Number(1) % (MainSectionsFuzz::kMaxStrings + 1));
                for (int k = 0; k < strings && !input.Empty(); ++k)
                {
                    const int length = static_cast<int>(input.Number(1));
                    std::string text;
                    for (int i = 0; i < length && !input.Empty(); ++i)
                        text.push_back(static_cast<char>(input.Number(1)));
                    message->m_strings.add(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
                }
                area.gui.SendGuiMessage(kind, std::move(message), true);
                break;
            }
            // Records before the unknown kind byte have already been applied and stay in effect.
            default: return 0;
        }
    }
    return 0;
}

KELTO_FUZZ_TARGET(main_sections, TestOneInput, Initialize);
