/*
 * Checks how EmbeddedResources finds images and bytes by id, sub id and variant, with its
 * fallbacks, sharing and rebuilding. The instance and its registration list are static state, so
 * the fixture installs the test list before each test and an empty one afterwards. Lookups create
 * the instance when there is none, which lets the tests call them without Create.
 */
#include "ui/skin/EmbeddedResources.h"

#include <gtest/gtest.h>

#include <span>

namespace Morvane::Testing {
// The registrations the build made from tests/embedded/registrations.txt.
std::span<const JuceMorvaneLib::EmbeddedResourceRegistration> TestEmbeddedResources();
} // namespace Morvane::Testing

namespace EmbeddedResourcesTests {

using Morvane::JuceMorvaneLib::EmbeddedResources;

class EmbeddedResourcesTest : public testing::Test
{
protected:
    EmbeddedResourcesTest()
    {
        // Comes before the new list is set, so the next lookup builds from that list and not from
        // an instance made earlier.
        EmbeddedResources::Destroy();
        EmbeddedResources::SetRegistrationList(Morvane::Testing::TestEmbeddedResources());
    }
    ~EmbeddedResourcesTest() override
    {
        // The destructor body runs before m_juce is destroyed, so the images held by the instance
        // are released while JUCE is still up.
        EmbeddedResources::Destroy();
        EmbeddedResources::SetRegistrationList({});
    }

    // Reduces a lookup to its first pixel. The test colours are opaque, so 0 cannot be mistaken
    // for one of them and stands for a null image.
    static juce::uint32 Colour(int id, int subId, int variant)
    {
        const juce::Image image = EmbeddedResources::GetImage(id, subId, variant);
        return image.isValid() ? image.getPixelAt(0, 0).getARGB() : 0u;
    }

    juce::ScopedJuceInitialiser_GUI m_juce;
};

constexpr juce::uint32 kRed = 0xFFFF0000;
constexpr juce::uint32 kGreen = 0xFF00FF00;
constexpr juce::uint32 kBlue = 0xFF0000FF;
constexpr juce::uint32 kYellow = 0xFFFFFF00;
constexpr juce::uint32 kMagenta = 0xFFFF00FF;

TEST_F(EmbeddedResourcesTest, KeysFallBackToTheBaseImageAndToVariantZero)
{
    struct Case
    {
        int id;
        int subId;
        int variant;
        juce::uint32 colour; // 0: a null image
    };
    const Case cases[] = {
        { 10, 0, 0, kRed },     { 10, 2, 0, kGreen }, { 10, 3, 0, kBlue },
        { 10, 1, 0, kRed },     // a missing alternative: the base image of the variant
        { 10, 2, 1, kYellow },  // variant 1 carries the id: its base image
        { 11, 0, 1, kGreen },   // variant 1 does not carry it: variant 0
        { 12, 0, 0, 0 },        // only variant 1 carries it: never a fallback
        { 12, 3, 1, kMagenta }, { 99, 0, 0, 0 },    { 99, 0, 1, 0 },
        { 13, 0, 0, 0 },        // damaged bytes
        { 10, 0, 7, kRed },     // variants other than 1 read as 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(Colour(c.id, c.subId, c.variant), c.colour) << c.id << "/" << c.subId << "/" << c.variant;
    // Id 12 does have a base image in variant 1, so its null result in the table comes from
    // variant 0 not looking there.
    EXPECT_EQ(EmbeddedResources::GetImage(12, 0, 1).getWidth(), 3);
}

TEST_F(EmbeddedResourcesTest, ImagesAreSharedAndBytesNeverCopied)
{
    const juce::Image first = EmbeddedResources::GetImage(10, 0, 0);
    // Equal pointers mean shared pixels; a second decode would give equal colours at another
    // address.
    EXPECT_EQ(EmbeddedResources::GetImage(10, 0, 0).getPixelData(), first.getPixelData());
    // One file under two keys: one decode.
    EXPECT_EQ(EmbeddedResources::GetImage(10, 2, 0).getPixelData(), EmbeddedResources::GetImage(11, 0, 0).getPixelData());

    // The bytes are the registration's own, after the same fallbacks.
    for (const auto& line : Morvane::Testing::TestEmbeddedResources())
        if (line.id == 10 && line.subId == 0 && line.variant == 0)
        {
            // Sub id 1 is not registered, so the lookup falls back to the base entry and must
            // return that entry's own pointer.
            EXPECT_EQ(EmbeddedResources::GetData(10, 1, 0), line.data);
            EXPECT_EQ(EmbeddedResources::GetSize(10, 1, 0), line.size);
        }
    EXPECT_EQ(EmbeddedResources::GetData(10, 2, 0), EmbeddedResources::GetData(11, 0, 1));
    // The second round shows that a lookup that found nothing gives the same answer when repeated.
    for (int call = 0; call < 2; ++call)
    {
        EXPECT_EQ(EmbeddedResources::GetData(99, 0, 0), nullptr);
        EXPECT_EQ(EmbeddedResources::GetSize(99, 0, 0), 0);
        EXPECT_FALSE(EmbeddedResources::GetImage(99, 0, 0).isValid());
    }
    EXPECT_NE(EmbeddedResources::GetData(13, 0, 0), nullptr); // damaged, but there
}

TEST_F(EmbeddedResourcesTest, DestroyThenLookUpRebuilds)
{
    // Setting the registration list in the fixture does not create the instance.
    EXPECT_FALSE(EmbeddedResources::Exists());
    EmbeddedResources::Create();
    EXPECT_TRUE(EmbeddedResources::Exists());
    // juce::Image counts references, so this handle keeps its pixels after Destroy and can be
    // compared below.
    const juce::Image before = EmbeddedResources::GetImage(10, 3, 0);
    EmbeddedResources::Destroy();
    EXPECT_FALSE(EmbeddedResources::Exists());
    const juce::Image after = EmbeddedResources::GetImage(10, 3, 0);
    EXPECT_TRUE(EmbeddedResources::Exists());
    ASSERT_TRUE(after.isValid());
    EXPECT_EQ(after.getBounds(), before.getBounds());
    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
            EXPECT_EQ(after.getPixelAt(x, y), before.getPixelAt(x, y));
}

} // namespace EmbeddedResourcesTests
