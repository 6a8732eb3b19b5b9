// What the host learns before any instance exists: the one effect, its component's fields,
// stems and properties, and what is set when the host gives no descriptor.

#include "QuillaxTestSupport.h"

#include "LogCapture.h"
#include "LogTestSupport.h"

#include "quillax/guest/AlgorithmContext.h"
#include "quillax/CWrapperGUI.h"

#include <gtest/gtest.h>

#include <fstream>

namespace Morvane::Quillax::Testing {
namespace {

using QuillaxHost::Component;
using QuillaxHost::Description;
using QuillaxHost::DescribeOptions;
using QuillaxHost::Field;
using QuillaxHost::FieldKind;
using QuillaxHost::Property;

// Runs the plug-in's description entry against a test host that records what it is told, then
// compares the record with literal values. Two tests read the ready-made description and
// component; the others describe afresh, because they vary which objects the host gives, capture
// standard output or put a log.conf in place. Sizes are asserted before elements are indexed, so a
// wrong count ends the test instead of reading past the end of a list.
TEST(Description, OneInstrumentWithItsCodesAndProcedures)
{
    const Description& description = OwnDescription();
    EXPECT_EQ(description.result, AAX_SUCCESS);
    // gtest evaluates the streamed message only when the check fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(description.refusals.empty()) << description.refusals.front();
    EXPECT_EQ(description.manufacturer, "Morvane");
    EXPECT_EQ(description.packages, std::vector<std::string>{"Kelto"});
    EXPECT_EQ(description.packageVersion, 1u);
    ASSERT_EQ(description.effects.size(), 1u);

    const QuillaxHost::Effect& effect = description.effects[0];
    EXPECT_EQ(effect.identifier, kBundleIdentifier);
    EXPECT_TRUE(effect.identifier.ends_with(".aax.Kelto")) << effect.identifier;
    EXPECT_EQ(effect.names, std::vector<std::string>{"Kelto"});
    EXPECT_EQ(effect.categories, std::vector<std::uint32_t>{2048});
    ASSERT_EQ(effect.procedures.size(), 2u);
    // The id decides which factory the host gets. Swapped procedures would still pass the count
    // above, so both ids are compared with their functions.
    EXPECT_EQ(effect.FindProcedure(0), Aax::AAX_ProcPtr(&Quillax_Parameters::Create));
    EXPECT_EQ(effect.FindProcedure(1), Aax::AAX_ProcPtr(&CWrapperGUI::Create));
    ASSERT_EQ(effect.components.size(), 1u);
    EXPECT_EQ(effect.components[0].processProc, &Quillax_AlgorithmProcessFunction);

    // The codes read back as four characters.
    EXPECT_EQ(Aax::AAX_FourCharCode("Mrvn"), 1299347054u);
    // The first character lands in the highest byte: "MvZK" is 0x4D765A4B, which is 1299601995.
    // The same number comes back as properties 12 and 13 of the component below.
    EXPECT_EQ(Aax::AAX_FourCharCode("MvZK"), 1299601995u);
}

TEST(Description, ComponentFieldsStemsAndPropertiesInOrder)
{
    const Component& component = OwnComponent();
    // Members left at zero are expectations too: apart from the node type, they are compared for
    // every field, so a size or port type that turns up on the wrong kind of field fails.
    struct Expected
    {
        int index;
        FieldKind kind;
        std::int32_t nodeType = 0;
        std::uint32_t packetSize = 0;
        std::int32_t portType = 0;
        std::int32_t dataSize = 0;
    };
    const Expected expected[] = {
        {0, FieldKind::DataInPort, 0, 4, 1},    {1, FieldKind::SampleRate},
        {2, FieldKind::MidiNode, 0},             {3, FieldKind::MidiNode, 1},
        {4, FieldKind::MidiNode, 3},             {5, FieldKind::AudioIn},
        {6, FieldKind::AudioOut},                {7, FieldKind::AudioBufferLength},
        {8, FieldKind::PrivateData, 0, 0, 0, 8},
    };
    // The lookups below go by index and would not notice an extra field; this count does.
    ASSERT_EQ(component.fields.size(), std::size(expected));
    for (const Expected& want : expected)
    {
        SCOPED_TRACE(want.index);
        const Field* field = component.FindField(want.index);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->kind, want.kind);
        // Node type, name and channel mask are compared for MIDI nodes only, so the table leaves
        // the node type of other kinds at zero without claiming anything about it.
        if (want.kind == FieldKind::MidiNode)
        {
            EXPECT_EQ(field->nodeType, want.nodeType);
            EXPECT_EQ(field->name, "Kelto");
            EXPECT_EQ(field->channelMask, 0xFFFFu);
        }
        EXPECT_EQ(field->packetSize, want.packetSize);
        EXPECT_EQ(field->portType, want.portType);
        EXPECT_EQ(field->dataSize, want.dataSize);
        EXPECT_EQ(field->options, 0);
    }
    EXPECT_EQ(component.ContextFields(), kContextFields);

    ASSERT_EQ(component.auxOutputStems.size(), 16u);
    for (std::size_t i = 0; i < component.auxOutputStems.size(); ++i)
    {
        EXPECT_EQ(component.auxOutputStems[i].name, "OutputStem_" + std::to_string(i));
        EXPECT_EQ(component.auxOutputStems[i].format, 65538);
    }
    EXPECT_EQ(component.InputChannels(), 2);
    // 34 fits one main pair and sixteen auxiliary pairs: 2 + 16 * 2.
    EXPECT_EQ(component.OutputChannels(), 34);

    // Compared as a whole list, so the order in which the properties were added counts as well as
    // their values.
    const std::vector<Property> properties{{11, 1299347054}, {12, 1299601995}, {60, 1},  {151, 0},
                                           {51, 65538},      {52, 65538},      {13, 1299601995},
                                           {58, 2147483647}};
    EXPECT_EQ(component.processProperties, properties);
}

// A missing effect or component descriptor fails the description and adds no effect, yet the
// manufacturer, package name and version are recorded in every case. A missing property map still
// answers success, with an effect whose component has no algorithm to run.
TEST(Description, ObjectsTheHostDoesNotGive)
{
    struct Case
    {
        const char* name;
        DescribeOptions options;
        AAX_Result result;
        bool effectAdded;
    };
    const Case cases[] = {
        {"no effect descriptor", {false, true, true}, Aax::AAX_ERROR_NULL_OBJECT, false},
        {"no component descriptor", {true, false, true}, Aax::AAX_ERROR_NULL_OBJECT, false},
        {"no property map", {true, true, false}, AAX_SUCCESS, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Description description = QuillaxHost::Describe(&Aax::GetEffectDescriptions, c.options);
        EXPECT_EQ(description.result, c.result);
        EXPECT_EQ(description.manufacturer, "Morvane");
        EXPECT_EQ(description.packages, std::vector<std::string>{"Kelto"});
        EXPECT_EQ(description.packageVersion, 1u);
        ASSERT_EQ(description.effects.size(), c.effectAdded ? 1u : 0u);
        if (c.effectAdded)
        {
            // Fields and stems, but no process procedure and no properties.
            const Component& component = description.effects[0].components.at(0);
            EXPECT_EQ(component.fields.size(), 9u);
            EXPECT_EQ(component.auxOutputStems.size(), 16u);
            EXPECT_EQ(component.processProc, nullptr);
            EXPECT_TRUE(component.processProperties.empty());
        }
    }
}

TEST(Description, PrintsItsEntriesOnStandardOutput)
{
    Morvane::Testing::StdoutCapture capture;
    QuillaxHost::Describe(&Aax::GetEffectDescriptions);
    const std::string printed = capture.Finish();
    const std::string lines[] = {" Entry point on our plugin Kelto \n", " Quillax_GetPlugInDescription Kelto \n",
                                 " Quillax_DescribeAlgorithmComponent Kelto \n"};
    // Each search starts where the previous line was found, so a line printed too early counts as
    // missing. The hit itself is not skipped, which does no harm because the three texts differ.
    std::size_t at = 0;
    for (const std::string& line : lines)
    {
        at = printed.find(line, at);
        ASSERT_NE(at, std::string::npos) << "missing in order: " << line << "in\n" << printed;
    }
}

TEST(Description, LoadsTheLogConfigurationOfItsResourceFolders)
{
    // The first half holds only while no log.conf lies in the folders the description looks in,
    // which is why the second half removes the file it writes.
    Morvane::Testing::LogCapture lines({});
    QuillaxHost::Describe(&Aax::GetEffectDescriptions);
    EXPECT_EQ(lines.Count(), 0u) << "without log.conf nothing is logged";

    const auto conf = ModuleFolder() / "log.conf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the next description reads it.
    std::ofstream(conf) << "description info\n";
    QuillaxHost::Describe(&Aax::GetEffectDescriptions);
    std::filesystem::remove(conf);
    EXPECT_NE(lines.LineWith(LogTail("description", kLogInfo, "GetEffectDescriptions")), "");
    EXPECT_NE(lines.LineWith("Private data added"), "");
}

} // namespace
} // namespace Morvane::Quillax::Testing
