/*
 * Exercises both outcomes of the dynamic_cast in ServicesOf: an object that is no EditorServices
 * gets the shared default one, and an editor gets itself back.
 */
#include "editor/shell/services/EditorServices.h"

#include "base/messages/TQGuiInterface.h"
#include "base/song/Song.h"
#include "editor/testing/FakeGuiInterface.h"

#include <gtest/gtest.h>

#include <memory>

namespace Morvane::Kelto {
namespace {

// The GUI interface of a headless owner (a model job's host): the parameter slots only.
class HeadlessGui : public TQGuiInterface
{
public:
    // The message is taken by value, so it is destroyed when the call ends.
    void SendGuiMessage(int, std::unique_ptr<TQGuiMessage>, bool) override {}
    void SetParameterValue(ParamId, float, int) override {}
    float GetParameterValue(ParamId) override { return 0.0f; }
};

TEST(EditorServices, AGuiInterfaceThatIsNoEditorGetsServicesThatAnswerNothing)
{
    HeadlessGui gui;
    EditorServices& services = ServicesOf(gui);
    EXPECT_EQ(services.GetSampleEditorListener(), nullptr);
    EXPECT_EQ(services.GetPresetChunkInterface(), nullptr);
    EXPECT_EQ(services.GetUIEventManager(), nullptr);
    EXPECT_EQ(services.GetPresetFilterManager(), nullptr);
    EXPECT_EQ(services.GetPresetManager(), nullptr);
    EXPECT_EQ(services.GetSong(), nullptr);
    EXPECT_EQ(services.GetValueDisplayState(), nullptr);
    EXPECT_EQ(services.GetUIBuilder(), nullptr);
    // The default ignores its argument, so the id is arbitrary; true is its neutral answer, as
    // null is for the getters.
    EXPECT_TRUE(services.HasNoPhysicalModelInstrument("any kit"));
}

TEST(EditorServices, AnEditorHandsOutItsOwnThroughItsGuiInterface)
{
    Testing::FakeGuiInterface editor;
    Song song;
    editor.SetSong(&song);
    // Seen only as a TQGuiInterface, the editor's other base has to be found at run time.
    TQGuiInterface& gui = editor;
    // Cast first, because the EditorServices base may lie at a different address than the editor
    // itself.
    EXPECT_EQ(&ServicesOf(gui), static_cast<EditorServices*>(&editor));
    EXPECT_EQ(ServicesOf(gui).GetSong(), &song);
}

} // namespace
} // namespace Morvane::Kelto
