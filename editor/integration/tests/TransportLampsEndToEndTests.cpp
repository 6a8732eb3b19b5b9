// The transport lamps of the product editor on the real processor (factory demo installed)
// while a host starts, stops and moves its transport as hosts do (a move to the start in the
// block before it rolls, a stop and a move back to the start in two blocks running): the
// toolbar's START and STOP and the main page's PLAY and STOP show the transport that plays,
// with the host's sync on and off.

#include "HostTransport.h"

#include "editor/sequencer/main/MainSection.h"
#include "editor/shell/core/ZRKContentComponent.h"
#include "editor/shell/core/ZRKEditorComponent.h"
#include "interface/ParameterIds.h"
#include "ui/widgets/Button.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace Morvane::Kelto::Testing {
namespace {

template <class T>
T* FindDescendant(juce::Component& root)
{
    if (auto* found = dynamic_cast<T*>(&root))
        return found;
    for (juce::Component* child : root.getChildren())
        if (T* found = FindDescendant<T>(*child))
            return found;
    return nullptr;
}

struct Lamps
{
    bool start = false; // the toolbar's
    bool stop = false;
    bool play = false; // the main page's
    bool mainStop = false;
    bool operator==(const Lamps&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Lamps& lamps)
{
    return out << "toolbar START " << lamps.start << " STOP " << lamps.stop << ", main PLAY " << lamps.play << " STOP "
               << lamps.mainStop;
}

constexpr Lamps kPlaying { true, false, true, false };
constexpr Lamps kStopped { false, true, false, true };

class TransportLampsEndToEnd : public HostTransportTest
{
protected:
    void SetUp() override
    {
        HostTransportTest::SetUp();
        if (m_processor == nullptr)
            return;
        m_created.reset(m_processor->createEditor());
        m_editor = dynamic_cast<ZRKEditorComponent*>(m_created.get());
        ASSERT_NE(m_editor, nullptr);
        ASSERT_TRUE(Find().has_value());
    }
    void TearDown() override
    {
        m_created.reset();
        HostTransportTest::TearDown();
    }

    void Block() { HostBlock(m_rendered); }

    // Blocks over the seconds: whether the pattern was heard in them.
    bool Heard(double seconds)
    {
        m_rendered.clear();
        for (int b = 0; b < static_cast<int>(seconds * kRate / kKitBlock); ++b)
            Block();
        return !Morvane::Testing::AttackOnsets(m_rendered, static_cast<int>(kRate)).empty();
    }

    struct Widgets
    {
        JuceMorvaneLib::Button& start;
        JuceMorvaneLib::Button& stop;
        ZRKTransportSection& transport;
    };

    // Looked up at each read: the main panel may be built again after the editor opened (a
    // machine under load meets that inside a test), and pointers kept from before would dangle.
    std::optional<Widgets> Find() const
    {
        ZRKContentComponent& content = *m_editor->GetContentComponent();
        auto* start = dynamic_cast<JuceMorvaneLib::Button*>(content.FindBuilt("START_BUTTON"));
        auto* stop = dynamic_cast<JuceMorvaneLib::Button*>(content.FindBuilt("STOP_BUTTON"));
        auto* transport = FindDescendant<ZRKTransportSection>(*content.GetPanel(ContentSlot::Main));
        if (start == nullptr || stop == nullptr || transport == nullptr)
            return std::nullopt;
        return Widgets { *start, *stop, *transport };
    }

    Lamps Shown() const
    {
        const std::optional<Widgets> widgets = Find();
        if (!widgets.has_value())
        {
            ADD_FAILURE() << "the transport's buttons are not built";
            return {};
        }
        return { widgets->start.GetButtonState() != 0, widgets->stop.GetButtonState() != 0,
                 widgets->transport.GetPlayButton().getToggleState(),
                 widgets->transport.GetStopButton().getToggleState() };
    }

    std::unique_ptr<juce::AudioProcessorEditor> m_created;
    ZRKEditorComponent* m_editor = nullptr;
    std::vector<float> m_rendered;
};

// In sync, the host leads: its starts play, its stops with a move back to the start stop, and
// the lamps follow each, however close the host's moves come.
TEST_F(TransportLampsEndToEnd, InSyncTheLampsFollowTheHostsStartsAndStops)
{
    m_processor->SetParameter(ParamId::HostSync, 1.0f, ParameterChanges::kModelOnly);
    EXPECT_FALSE(Heard(0.3));
    EXPECT_EQ(Shown(), kStopped);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        // The host moves to the start, and rolls from the next block on.
        m_host.ppq = 4.0 + round;
        Block();
        m_host.ppq = 0.0;
        Block();
        m_host.playing = true;
        EXPECT_TRUE(Heard(1.5)) << "the host's start plays the pattern";
        EXPECT_EQ(Shown(), kPlaying);

        // The host stops, and moves back to the start in the next block.
        m_host.playing = false;
        Block();
        m_host.ppq = 0.0;
        Block();
        EXPECT_FALSE(Heard(0.5)) << "stopped";
        EXPECT_EQ(m_processor->GetParameter(ParamId::PlayState), 0.0f);
        EXPECT_EQ(Shown(), kStopped);
    }

    // Stopped where it is, the host leaves the transport paused: silent, neither STOP lit and
    // the toolbar's START dark (the main page's PLAY keeps its state while paused).
    m_host.playing = true;
    EXPECT_TRUE(Heard(1.0));
    m_host.playing = false;
    EXPECT_FALSE(Heard(0.5));
    EXPECT_EQ(m_processor->GetParameter(ParamId::PlayState), 2.0f);
    const Lamps paused = Shown();
    EXPECT_FALSE(paused.start);
    EXPECT_FALSE(paused.stop);
    EXPECT_FALSE(paused.mainStop);
}

// Out of sync, the host's starts and stops leave the sequencer as the user set it, and the
// lamps show that: playing from START through the host's moves, stopped from STOP on.
TEST_F(TransportLampsEndToEnd, OutOfSyncTheLampsShowTheEditorsTransportWhateverTheHostDoes)
{
    m_processor->SetParameter(ParamId::HostSync, 0.0f, ParameterChanges::kModelOnly);
    m_host.playing = true;
    EXPECT_FALSE(Heard(0.5)) << "the host's transport does not start the sequencer";
    EXPECT_EQ(Shown(), kStopped);

    m_editor->SetParameterValue(ParamId::PlayState, 1.0f, TQGuiInterface::kUserEdit);
    EXPECT_TRUE(Heard(1.0));
    EXPECT_EQ(Shown(), kPlaying);
    m_host.playing = false;
    Block();
    m_host.ppq = 0.0;
    EXPECT_TRUE(Heard(1.0)) << "the host's stop does not stop it";
    EXPECT_EQ(Shown(), kPlaying);
    m_host.playing = true;
    EXPECT_TRUE(Heard(1.0));
    EXPECT_EQ(Shown(), kPlaying);

    m_editor->SetParameterValue(ParamId::PlayState, 0.0f, TQGuiInterface::kUserEdit);
    // The notes struck before the stop ring out first.
    Heard(0.3);
    EXPECT_FALSE(Heard(0.5));
    EXPECT_EQ(Shown(), kStopped);
}

} // namespace
} // namespace Morvane::Kelto::Testing
