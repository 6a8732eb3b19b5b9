/*
 * Gives the pattern editor tests a fixture whose constructor writes placeholder pictures to disk,
 * connects the undo manager and initialises the pattern store, so a derived fixture can build
 * views on m_gui and m_store straight away. Show selects what those views will read. A test then
 * acts on a view and checks the store, the fake GUI's list of writes, or the messages a
 * MessageRecorder has copied. Where a view posts its work to the message loop, DeliverPending has
 * to run before the check.
 */
#pragma once

// What the pattern editor's tests stand on: a fake GUI interface over a real pattern store and
// undo manager, the editor's pictures as plain colours in a private resources folder, and a
// recorder of the GUI messages the views send.

#include "editor/testing/FakeGuiInterface.h"
#include "interface/ParameterIds.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::Kelto::PatternTesting {

// Every GUI message of the kinds it listens to: the kind and its integers (or "none" for a
// message without a record).
class MessageRecorder : public TQGuiMessageListener
{
public:
    // A copy of one message, so it stays readable after the sender's object is gone. hasRecord
    // tells a null message from one that merely carries no integers, because ints is empty in both
    // cases.
    struct Sent
    {
        int kind;
        std::vector<std::int32_t> ints;
        juce::StringArray files;
        bool hasRecord;
    };

    // The loop walks m_kinds and not the parameter, which has been moved from by then. The GUI is
    // held by reference and must outlive the recorder.
    MessageRecorder(TQGuiInterface& gui, std::vector<int> kinds) : m_gui(gui), m_kinds(std::move(kinds))
    {
        for (int kind : m_kinds)
            m_gui.AddGuiMessageListener(kind, this);
    }
    // Unregisters the same kinds that were registered, so the GUI keeps no pointer to a dead
    // recorder. A recorder that is local to a test goes before the fixture's m_gui.
    ~MessageRecorder() override
    {
        for (int kind : m_kinds)
            m_gui.RemoveGuiMessageListener(kind, this);
    }

    void OnGuiMessage(int kind, TQGuiMessage* message) override
    {
        Sent sent { kind, {}, {}, message != nullptr };
        if (message != nullptr)
        {
            sent.ints = message->m_ints;
            // File names exist in the multiple-filename message type alone; for other messages the
            // cast gives null and files stays empty.
            if (auto* files = dynamic_cast<TQGuiMessageWithMultipleFilename*>(message))
                sent.files = files->m_fileNames;
        }
        messages.push_back(sent);
    }

    // Returns copies in the order of arrival, and an empty vector if no message of that kind came.
    std::vector<Sent> OfKind(int kind) const
    {
        std::vector<Sent> found;
        for (const Sent& sent : messages)
            if (sent.kind == kind)
                found.push_back(sent);
        return found;
    }

    std::vector<Sent> messages;

private:
    TQGuiInterface& m_gui;
    std::vector<int> m_kinds;
};

// Runs the message loop until what was posted so far has been delivered.
inline void DeliverPending()
{
    // A marker is posted behind whatever is already queued, and the loop runs in 1 ms slices until
    // the marker has fired. Work that a callback posts while this runs may land behind the marker
    // and is not waited for, so a chain of posts can need a second call. The flag is shared so
    // that it lives as long as the posted lambda.
    auto delivered = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([delivered] { *delivered = true; });
    while (!*delivered)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}

class PatternEditorTest : public ::testing::Test
{
protected:
    PatternEditorTest()
    {
        // The editor's pictures, sized as the product's.
        const std::map<std::string, std::pair<int, int>> sizes {
            { "sequencer/StepOn.png", { 18, 24 } },       { "sequencer/StepOff.png", { 18, 24 } },
            { "sequencer/StepCurrentOn.png", { 18, 24 } }, { "sequencer/StepCurrentOff.png", { 18, 24 } },
            { "sequencer/SmallDialsFilm.png", { 22, 24 * 65 } },
            { "General/MuteButtonOff.png", { 19, 21 } },  { "General/MuteButtonOn.png", { 19, 21 } },
            { "General/SoloButtonOff.png", { 19, 21 } },  { "General/SoloButtonOn.png", { 19, 21 } },
            { "sequencer/ParameterPowerOff.png", { 10, 10 } }, { "sequencer/ParameterPowerOn.png", { 10, 10 } },
            { "sequencer/ParameterCloseOff.png", { 10, 10 } }, { "sequencer/ParameterCloseOn.png", { 10, 10 } },
            { "sequencer/AudioOff.png", { 30, 14 } },     { "sequencer/AudioOn.png", { 30, 14 } },
            { "sequencer/MidiOff.png", { 30, 14 } },      { "sequencer/MidiOn.png", { 30, 14 } },
            { "song/DeleteOff.png", { 14, 14 } },         { "song/DeleteOn.png", { 14, 14 } },
            { "sequencer/1-32Off.png", { 40, 14 } },      { "sequencer/1-32On.png", { 40, 14 } },
            { "sequencer/33-64Off.png", { 40, 14 } },     { "sequencer/33-64On.png", { 40, 14 } },
            { "sequencer/SelectedSteps.png", { 612, 28 } },
        };
        // Names containing "On.png" become blue and the rest grey: "StepCurrentOn.png" is blue,
        // while "StepCurrentOff.png" and "SelectedSteps.png" are grey. The search is
        // case-sensitive.
        for (const auto& [name, size] : sizes)
        {
            const bool on = name.find("On.png") != std::string::npos;
            m_resources.WritePng("Resources/GUI/Images/" + name, size.first, size.second,
                                 on ? juce::Colour(0xFF3080F0) : juce::Colour(0xFF404040));
        }
        for (const char* tool : { "Draw", "Line", "Eraser", "Move", "Arrow" })
        {
            m_resources.WritePng(std::string("Resources/GUI/Images/sequencer/") + tool + "Off.png", 19, 18,
                                 juce::Colour(0xFF505050));
            m_resources.WritePng(std::string("Resources/GUI/Images/sequencer/") + tool + "On.png", 19, 18,
                                 juce::Colour(0xFF00A0FF));
        }
        // These file names count from 1, while the track indices used by the tests count from 0.
        for (int i = 1; i <= 16; ++i)
            m_resources.WritePng("Resources/GUI/Images/sequencer/Track" + std::to_string(i) + ".png", 870, 42,
                                 juce::Colour(0xFF202226));
        for (const char* name : { "SelectedTrack1.png", "SelectedTrack16.png", "SelectedTrack.png" })
            m_resources.WritePng(std::string("Resources/GUI/Images/sequencer/") + name, 870, 42,
                                 juce::Colour(0xFF283848));
        m_gui.SetUndoManager(&m_undo);
        m_gui.SetStored(ParamId::PadVelocity, 1.0f);
        m_store.InitPatternStore();
    }

    // The current bank, pattern and shown page.
    void Show(int bank, int pattern, int page)
    {
        // Parameters are floats, so the zero-based indices are cast: bank 1 and pattern 2 appear
        // in the toolbar as "B" and "3". SetStored adds nothing to Writes(), which lets a test
        // count writes from zero after calling this.
        m_gui.SetStored(ParamId::Bank, static_cast<float>(bank));
        m_gui.SetStored(ParamId::Pattern, static_cast<float>(pattern));
        m_gui.SetStored(ParamId::CurrentSteps, static_cast<float>(page));
    }

    // Members are destroyed in reverse order, so the folder with the pictures is declared first
    // and outlives the skin, the GUI and the store.
    Morvane::Testing::ScopedResourcesFolder m_resources;
    Morvane::Testing::ScopedSkinSingletons m_skin;
    Morvane::Testing::FakeGuiInterface m_gui;
    juce::UndoManager m_undo;
    ZRKPatternRecallInfoReader m_store;
};

} // namespace Morvane::Kelto::PatternTesting
