/*
 * Runs the controllers made by KeltoParameterControllerGenerator against a fake GUI interface and
 * a copy of the product's parameter file. Each RecordingView obtains controllers for its ids from
 * the shared generator and notes the ids it is told about, so the tests can follow a value from
 * SetValue to the interface and back to the views. The parameter loader is a singleton, so the
 * fixture destroys it before and after each test to keep one test's descriptions out of the next.
 */
#include "editor/shell/builder/KeltoParameterController.h"

#include "editor/testing/FakeGuiInterface.h"
#include "model/KeltoParameterLoader.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <utility>

namespace Morvane::Kelto {
namespace KeltoParameterControllerTests {

using Morvane::Testing::FakeGuiInterface;
using Morvane::Testing::RecordingView;

// The fake GUI interface, also keeping which (id, listener) pairs are registered.
class CountingGui : public FakeGuiInterface
{
public:
    // Both overrides forward to the base class, which still has to know the listeners to call
    // them. The set only mirrors the pairs for counting, and a pair added twice counts once.
    void AddParameterListener(ParamId id, TQParameterListener* listener) override
    {
        registered.insert({ id, listener });
        FakeGuiInterface::AddParameterListener(id, listener);
    }
    void RemoveParameterListener(ParamId id, TQParameterListener* listener) override
    {
        registered.erase({ id, listener });
        FakeGuiInterface::RemoveParameterListener(id, listener);
    }

    std::set<std::pair<int, TQParameterListener*>> registered;
};

std::string ReadText(const std::filesystem::path& path)
{
    // Binary mode keeps the line ends as they are, so the copy has the same bytes as the source.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The parameter loader reads the product's parameter file from a private resources folder.
class KeltoParameterControllerTest : public ::testing::Test
{
protected:
    // The file is in place before the old loader is dropped, so a loader made by the next
    // GetInstance finds the copy. m_resources is already constructed when this body runs.
    KeltoParameterControllerTest()
    {
        m_resources.Write("KeltoParameters.xml", ReadText(KELTO_PARAMETER_FILE));
        KeltoParameterLoader::DestroyInstance();
    }
    // A destructor body runs before the members are destroyed, so the loader goes while its
    // resources folder still exists.
    ~KeltoParameterControllerTest() override { KeltoParameterLoader::DestroyInstance(); }

    Morvane::Testing::ScopedResourcesFolder m_resources;
    // Declared before m_generator, which is built from it. Members are destroyed in reverse, so
    // the generator goes first.
    CountingGui m_gui;
    KeltoParameterControllerGenerator m_generator { m_gui };
};

TEST_F(KeltoParameterControllerTest, AnIdWithoutDescriptionAnswersTheDefaultsAndTheProcessorsName)
{
    constexpr int kId = 4000;
    // The rest of the test depends on this id being absent from the file. If a description were
    // added for 4000, the test would stop here instead of failing on each default.
    ASSERT_FALSE(KeltoParameterLoader::GetInstance()->HasParameterDescription(ParamId{kId}));
    m_gui.SetName(ParamId{kId}, "Host Name");
    m_gui.SetText(ParamId{kId}, "42 %");
    m_gui.SetStored(ParamId{kId}, 0.25f);
    RecordingView view("view", &m_generator, { kId });
    auto* controller = view.GetParameterController(ParamId{kId});

    EXPECT_EQ(controller->GetDefaultValue(), 0.5f);
    EXPECT_EQ(controller->GetNbTexts(), 0);
    EXPECT_TRUE(controller->GetTextArray().empty());
    EXPECT_FALSE(controller->IsDiscrete());
    EXPECT_TRUE(controller->IsResetable());
    const MappingTools::Mapping mapping = controller->GetMapping();
    EXPECT_EQ(mapping.GetMin(), 0.0f);
    EXPECT_EQ(mapping.GetMax(), 1.0f);
    // With the default range of 0 to 1, the mapping leaves a position unchanged: 0.3 gives 0.3.
    EXPECT_FLOAT_EQ(mapping.PositionToValue(0.3f), 0.3f);
    EXPECT_EQ(controller->GetName(), "Host Name");
    EXPECT_EQ(controller->GetValueText(), "42 %");
    EXPECT_EQ(controller->GetValue(), 0.25f);
    EXPECT_TRUE(controller->IsValid());
    // GetRange answers an empty pair although the mapping spans 0 to 1, so the two must not be
    // taken for the same information.
    EXPECT_EQ(controller->GetRange(), std::make_pair(0.0, 0.0));
}

TEST_F(KeltoParameterControllerTest, DescribedIdsAnswerTheirFileAndTheMasterFilterTakesTheDisplaysNames)
{
    m_gui.SetName(ParamId{39}, "Host Volume");
    m_gui.SetText(ParamId{39}, "-3 db");
    RecordingView view("view", &m_generator, { 39, 7, 5 });

    // The file's name wins over the processor's; the value text stays the processor's.
    auto* volume = view.GetParameterController(ParamId{39});
    EXPECT_EQ(volume->GetName(), "Volume 1");
    EXPECT_EQ(volume->GetValueText(), "-3 db");
    // The expected default is a rounded decimal, hence the small tolerance. It is a position
    // between 0 and 1, not a value on the -60 to 6 scale of the mapping below.
    EXPECT_NEAR(volume->GetDefaultValue(), 0.78947368f, 1e-6f);
    EXPECT_EQ(volume->GetMapping().GetMin(), -60.0f);
    EXPECT_EQ(volume->GetMapping().GetMax(), 6.0f);
    EXPECT_FALSE(volume->IsDiscrete());

    auto* mute = view.GetParameterController(ParamId{7});
    EXPECT_TRUE(mute->IsDiscrete());
    EXPECT_EQ(mute->GetTextArray(), (std::vector<std::string> { "Off", "On" }));
    EXPECT_EQ(mute->GetDefaultValue(), 0.0f);

    // Parameter 5 has no entry in the file: its items are the display's filter names.
    ASSERT_FALSE(KeltoParameterLoader::GetInstance()->HasParameterDescription(ParamId::MasterFilterType));
    auto* filter = view.GetParameterController(ParamId{5});
    EXPECT_TRUE(filter->IsDiscrete());
    // The count has to agree with the list that follows, since both describe the same items.
    EXPECT_EQ(filter->GetNbTexts(), 8);
    EXPECT_EQ(filter->GetTextArray(), (std::vector<std::string> { "LPF", "BPF", "HPF", "OB-LPF", "OB-BPF", "OB-HPF",
                                                                   "MMF 1", "MMF 2" }));
}

TEST_F(KeltoParameterControllerTest, SetValueWritesWithTheControllerFlagsAndEveryViewOfTheIdHearsBeforeItReturns)
{
    RecordingView first("first", &m_generator, { 39 });
    RecordingView second("second", &m_generator, { 39 });
    RecordingView other("other", &m_generator, { 40 });

    // No message loop runs between this call and the checks, so an update posted for later
    // delivery would be missed and the test would fail.
    first.GetParameterController(ParamId{39})->SetValue(0.75, true);

    ASSERT_EQ(m_gui.Writes().size(), 1u);
    EXPECT_EQ(m_gui.Writes()[0].id, 39);
    EXPECT_EQ(m_gui.Writes()[0].value, 0.75f);
    EXPECT_EQ(m_gui.Writes()[0].flags, 31);
    // The view that made the change hears it too, and exactly once, like the second view on the
    // same id. The view on 40 hears nothing, so delivery goes by id.
    EXPECT_EQ(first.updates, std::vector<int> { 39 });
    EXPECT_EQ(second.updates, std::vector<int> { 39 });
    EXPECT_TRUE(other.updates.empty());
    EXPECT_EQ(first.GetParameterController(ParamId{39})->GetValue(), 0.75f);

    // A change from elsewhere (the host's echo) reaches them the same way.
    m_gui.PostParameterValue(ParamId{39}, 0.5f, true);
    // The counts go from one to two: one update from SetValue and one from this posted value.
    EXPECT_EQ(first.updates.size(), 2u);
    EXPECT_EQ(second.updates.size(), 2u);
}

TEST_F(KeltoParameterControllerTest, DestroyedControllersLeaveNoRegistrationBehind)
{
    {
        RecordingView first("first", &m_generator, { 39, 40 });
        RecordingView second("second", &m_generator, { 39 });
        // The listener is part of the pair, so 39 counts twice: (39, first's), (40, first's) and
        // (39, second's) make three.
        EXPECT_EQ(m_gui.registered.size(), 3u);
        // A rebind drops the old controllers' registrations with them.
        first.SetParameterIds({ ParamId{41} });
        // Two registrations go (39 and 40 of the first view) and one comes (41), so 3 - 2 + 1 = 2.
        // The second view's 39 is untouched.
        EXPECT_EQ(m_gui.registered.size(), 2u);
    }
    // Both views ended with the scope above, and their controllers had to unregister on the way
    // out.
    EXPECT_TRUE(m_gui.registered.empty());
    // Nothing is called any more (a left-over listener would be used after its deletion).
    m_gui.PostParameterValue(ParamId{39}, 1.0f, true);
    m_gui.PostParameterValue(ParamId{41}, 1.0f, true);
}

} // namespace KeltoParameterControllerTests
} // namespace Morvane::Kelto
