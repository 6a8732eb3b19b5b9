// The assignable knob with its name: the name read from the instrument's attributes (a
// default without one), a rename stored with capitals, an empty rename refused, and the knob
// of the shown instrument.

#include "editor/instrument/assign/ZRKParamAssignComp.h"

#include "support/InstrumentViewsFixture.h"

#include "editor/shell/widgets/SliderAutomatableAndMIDIAssinable.h"
#include "editor/shell/widgets/ZRKAssignedParameterKnob.h"

namespace Morvane::Kelto {
namespace {

class ParamAssignCompTest : public Testing::InstrumentViewsFixture
{
protected:
    std::unique_ptr<ZRKParamAssignComp> Make(int instrument, int knob)
    {
        auto comp = std::make_unique<ZRKParamAssignComp>(&m_gui, m_chunks.get(), &m_filters, instrument, knob,
                                                         &m_controllers, Testing::kDialFilm, 65);
        comp->setBounds(0, 0, 50, 49);
        return comp;
    }

    static void Rename(ZRKParamAssignComp& comp, const juce::String& name)
    {
        comp.GetLabel().setText(name, juce::dontSendNotification);
        comp.labelTextChanged(&comp.GetLabel());
    }
};

TEST_F(ParamAssignCompTest, NamesComeFromTheInstrumentsAttributesWithADefault)
{
    m_preset.SetInstrumentAttribute(kInstrument, "AssignParameter_2", "wide tone", false);
    auto comp = Make(kInstrument, 2);
    EXPECT_EQ(comp->GetLabel().getName(), "ZRKParamAssignComp_label_2");
    EXPECT_EQ(comp->GetLabel().getText(), "Wide Tone");
    comp->SetInstrument(3);
    EXPECT_EQ(comp->GetLabel().getText(), "Parameter 3");
    EXPECT_EQ(comp->GetKnob().GetShownInstrument(), 3);
    comp->SetInstrument(16);
    EXPECT_EQ(comp->GetInstrument(), 3);

    EXPECT_EQ(comp->GetLabel().getBounds(), juce::Rectangle<int>(0, 34, 50, 15));
    EXPECT_EQ(comp->GetKnob().getBounds(), juce::Rectangle<int>(5, 0, 39, 49));

    // The default name is shown whole under the knob, as the label lays it out when it paints.
    const juce::Label& label = comp->GetLabel();
    const auto area = label.getBorderSize().subtractedFrom(label.getLocalBounds());
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText(label.getFont(), label.getText(), float(area.getX()), float(area.getY()),
                         float(area.getWidth()), float(area.getHeight()), label.getJustificationType(), 1,
                         label.getMinimumHorizontalScale());
    juce::String laid;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        laid += glyphs.getGlyph(i).getCharacter();
    EXPECT_EQ(laid.removeCharacters(" "), label.getText().removeCharacters(" "));
}

TEST_F(ParamAssignCompTest, RenamingStoresCapitalsAndAnEmptyNameBringsTheStoredOneBack)
{
    auto comp = Make(kInstrument, 2);
    Rename(*comp, "deep kick");
    EXPECT_EQ(m_preset.GetInstrumentAttribute(kInstrument, "AssignParameter_2"), "Deep Kick");
    Rename(*comp, "");
    EXPECT_EQ(comp->GetLabel().getText(), "Deep Kick");
    EXPECT_EQ(m_preset.GetInstrumentAttribute(kInstrument, "AssignParameter_2"), "Deep Kick");

    // A changed preset shows what it stores.
    m_preset.SetInstrumentAttribute(kInstrument, "AssignParameter_2", "other", false);
    comp->OnFilterManagerNotification(ZRKParamAssignComp::kPresetChangedNotice, 0, 0, nullptr);
    EXPECT_EQ(comp->GetLabel().getText(), "other");
}

} // namespace
} // namespace Morvane::Kelto
