// Random GUI messages (kind, integers, texts, files) to the editor's dispatch, as any view,
// job or dropped file list might send them, over the test kit's GUI interface, recorded
// actions, a pattern store, a kit and a scripted modal runner that answers the confirmations.
// Every message int is checked before it indexes anything; texts become files only inside the
// scratch folder or as names that do not exist.

#include "FuzzRegistry.h"
#include "GuiMessageInput.h"

#include "FuzzSupport.h"

#include "editor/shell/core/EditorMessageDispatch.h"
#include "editor/testing/FakeGuiInterface.h"
#include "editor/testing/RecordingDispatchActions.h"

#include "base/messages/TQMessage.h"
#include "interface/ParameterIds.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/preset/ZRKPreset.h"
#include "ui/testing/ScriptedModalRunner.h"

#include <memory>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Fuzzing;

constexpr int kPackPad = 0;

struct World
{
    Testing::FakeGuiInterface gui;
    Testing::RecordingDispatchActions actions;
    ZRKPatternRecallInfoReader store;
    ZRKPreset kit { nullptr, juce::File(), "Kelto" };
    EditorMessageDispatch dispatch { gui, actions, &store };
    std::filesystem::path folder;
};

World* g_world = nullptr;

juce::String TextOf(const std::string& text)
{
    // Texts of any bytes as the views' file lists hold them: plain characters.
    juce::String made;
    for (char c : text)
        if ((c & 0x7F) != 0)
            made += juce::String::charToString(static_cast<juce::juce_wchar>(c & 0x7F));
    if (made.startsWithChar('@'))
        made = juce::String(g_world->folder.string()) + "/" + made.substring(1);
    return made;
}

} // namespace

static int Initialize(int*, char***)
{
    Fuzz::InitialiseJuce();
    g_world = new World();
    g_world->actions.record = false;
    g_world->gui.SetCurrentPreset(&g_world->kit);
    // A pack folder whose files match the kit's pack values, and a sample beside it.
    g_world->folder = Fuzz::ScratchFolder() / "pack";
    Fuzz::WriteBytes(g_world->folder / "kit_001_x_001_velo_001.wav", "RIFF");
    Fuzz::WriteBytes(g_world->folder / "kit_001_x_001_velo_002.aif", "FORM");
    Fuzz::WriteBytes(g_world->folder / "notes.txt", "x");
    g_world->kit.SetInstrumentAttribute(kPackPad, "PARAM1_SAMPLE_VAL_0", "0", false);
    g_world->kit.SetInstrumentAttribute(kPackPad, "PARAM2_SAMPLE_VAL_0", "0", false);
    return 0;
}

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    World& w = *g_world;
    // The answers of this input's confirmations.
    Testing::ScriptedModalRunner runner;
    Input in(data, size);
    for (int messages = 0; messages < 16 && !in.Empty(); ++messages)
    {
        const GuiMessageRecord r = ReadGuiMessage(in);
        w.gui.SetStored(ParamId::AlertsEnabled, (r.dialogs & 1) != 0 ? 1.0f : 0.0f);
        runner.AnswerAlert((r.dialogs & 2) != 0 ? "Ok" : "Cancel");
        // Values as any host may set them, beyond the ranges included.
        w.gui.SetStored(ParamId::Bank, static_cast<float>(r.bank % 6));
        w.gui.SetStored(ParamId::Pattern, static_cast<float>(r.pattern % 18));
        w.gui.SetStored(ParamId::CopyMode, static_cast<float>(r.copyMode % 3));
        w.gui.SetStored(ParamId{1602 + kPackPad}, static_cast<float>(r.packCount % 4));
        w.gui.SetStored(ParamId{1618 + kPackPad}, static_cast<float>(r.packCount / 4 % 4));

        std::unique_ptr<TQGuiMessage> message;
        if (r.file != MessageFile::kNone)
        {
            const std::filesystem::path path = r.file == MessageFile::kPackFolder   ? w.folder
                                               : r.file == MessageFile::kSampleFile ? w.folder / "kit_001_x_001_velo_001.wav"
                                                                                    : w.folder / "missing";
            message = std::make_unique<TQGuiMessageWithFile>(r.ints, Fuzz::ToFile(path));
        }
        else if (!r.texts.empty())
        {
            juce::StringArray names;
            for (const std::string& text : r.texts)
                names.add(TextOf(text));
            if ((r.dialogs & 4) != 0)
            {
                message = std::make_unique<TQGuiMessageWithMultipleFilename>(names, r.ints);
            }
            else
            {
                auto texts = std::make_unique<TQGuiMessageWithMultipleString>(std::vector<float> {}, r.ints);
                texts->m_strings = names;
                message = std::move(texts);
            }
        }
        else if (r.kind % 2 == 0 || !r.ints.empty())
        {
            message = std::make_unique<TQGuiMessage>(std::vector<float> {}, r.ints);
        }
        w.dispatch.OnGuiMessage(r.kind % 48, message.get());
    }
    // The messages the dispatch posted are delivered.
    Fuzz::DeliverMessages();
    return 0;
}

KELTO_FUZZ_TARGET(gui_messages, TestOneInput, Initialize);
