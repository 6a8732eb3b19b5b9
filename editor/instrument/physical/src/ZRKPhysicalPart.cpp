/*
 * Shows and edits the recorded sample values of one instrument. The data lives in two places: the
 * counts are parameters, one per instrument for each of the two rows, and the values are text
 * attributes of the filter manager's current preset. Refresh copies both into the sliders without
 * notifying, and the slider callbacks carry edits the other way, a count at once and a value when
 * its drag ends. The instrument must be set before SetPreset or Refresh, because SetInstrument by
 * itself redraws nothing.
 */
#include "editor/instrument/physical/ZRKPhysicalPart.h"

#include "base/messages/EditorMessages.h"
#include "base/messages/TQGuiInterface.h"
#include "base/messages/TQMessage.h"
#include "interface/ParameterIds.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "ui/skin/ModalRunner.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Morvane::Kelto {

namespace {

constexpr int kInstruments = 16;
constexpr int kMaxRecorded = 127;
// Sliders show the stored value plus one, so 0-127 appears as 1-128.
constexpr int kSliderMaximum = kMaxRecorded + 1;
constexpr float kLabelFontHeight = 14.0f;

// A count parameter as the panel takes it: a whole number of recorded values, 0-6.
int CountOf(float value)
{
    // NaN and infinity have no defined conversion to int, so they count as no values. Otherwise
    // the cast cuts the fraction, 2.9 to 2, and the clamp turns 9 into 6 and -1 into 0.
    if (!std::isfinite(value))
        return 0;
    return std::clamp(static_cast<int>(value), 0, ZRKPhysicalPart::kValues);
}

// A recorded value as stored: its decimal text read as a number, held to 0-127.
int RecordedValueOf(const juce::String& text)
{
    // Text that does not start with a number reads as 0, so "abc" and an empty string give 0,
    // while "200" is held to 127.
    return std::clamp(text.trim().getIntValue(), 0, kMaxRecorded);
}

juce::String AttributeKey(int parameter, int k)
{
    // Parameter 1 with k 2 gives "PARAM2_SAMPLE_VAL_2"; k counts from 0 here, unlike in the place
    // names of resized.
    return juce::String(parameter == 0 ? ZRKPhysicalPart::kFirstKey : ZRKPhysicalPart::kSecondKey) + "_" +
           juce::String(k);
}

void SetUpSlider(juce::Slider& slider, double minimum, double maximum)
{
    slider.setSliderStyle(juce::Slider::IncDecButtons);
    slider.setIncDecButtonsMode(juce::Slider::incDecButtonsDraggable_Vertical);
    slider.setRange(minimum, maximum, 1.0);
}

} // namespace

ZRKPhysicalPart::ZRKPhysicalPart(TQGuiInterface& gui, ZRKPresetFilterManager* filterManager)
    : m_gui(gui), m_filterManager(filterManager), m_places(ShippedPlaces(kStudioSkinName, "physical-part"))
{
    addAndMakeVisible(m_selectRoot);
    m_selectRoot.addListener(this);
    for (juce::Label* label : {&m_firstLabel, &m_secondLabel})
    {
        label->setFont(juce::Font(kLabelFontHeight));
        addAndMakeVisible(*label);
    }
    for (juce::Slider* count : {&m_firstCount, &m_secondCount})
    {
        SetUpSlider(*count, 0.0, kValues);
        count->addListener(this);
        addAndMakeVisible(*count);
    }
    for (int k = 0; k < kValues; ++k)
    {
        const auto index = static_cast<std::size_t>(k);
        m_firstValues[index] = std::make_unique<juce::Slider>("select_first_param_val" + juce::String(k));
        m_secondValues[index] = std::make_unique<juce::Slider>("select_second_param_val" + juce::String(k));
        for (juce::Slider* value : {m_firstValues[index].get(), m_secondValues[index].get()})
        {
            SetUpSlider(*value, 1.0, kSliderMaximum);
            value->addListener(this);
            addAndMakeVisible(*value);
        }
    }
    // The listeners are already attached, so a notification here would write the count back as a
    // user edit. m_instrument is still 0, so these are the first instrument's counts, and with no
    // preset yet the Refresh below leaves the value sliders alone.
    m_firstCount.setValue(CountOf(m_gui.GetParameterValue(ParamId::FirstParamValueCount1)), juce::dontSendNotification);
    m_secondCount.setValue(CountOf(m_gui.GetParameterValue(ParamId::SecondParamValueCount1)), juce::dontSendNotification);
    Refresh();
}

ZRKPhysicalPart::~ZRKPhysicalPart() = default;

juce::Slider& ZRKPhysicalPart::GetValueSlider(int parameter, int k)
{
    auto& row = parameter == 0 ? m_firstValues : m_secondValues;
    // k is held to 0-5, so 9 returns the last slider instead of reading past the array.
    return *row[static_cast<std::size_t>(std::clamp(k, 0, kValues - 1))];
}

ZRKPreset* ZRKPhysicalPart::AttributePreset() const
{
    // Asked for at each use rather than kept, so the panel follows the filter manager when its
    // current preset changes.
    return m_filterManager != nullptr ? m_filterManager->GetCurrentProductPreset() : nullptr;
}

bool ZRKPhysicalPart::HasInstrument() const
{
    // Parameter ids are formed by adding m_instrument, so a number outside 0-15 would address
    // something other than this instrument's count.
    return m_instrument >= 0 && m_instrument < kInstruments;
}

void ZRKPhysicalPart::SetPreset(MorvanePreset* preset)
{
    m_preset = preset;
    // A null preset or one of another type casts to null and clears the tooltip. Only the tooltip
    // comes from this preset; the values come from AttributePreset.
    auto* kit = dynamic_cast<ZRKPreset*>(preset);
    m_selectRoot.setTooltip(kit != nullptr && HasInstrument() ? kit->GetInstrumentAttribute(m_instrument, kRootKey)
                                                              : juce::String());
    Refresh();
}

void ZRKPhysicalPart::Refresh()
{
    if (!HasInstrument())
        return;
    const int counts[2] = {CountOf(m_gui.GetParameterValue(ParamId::FirstParamValueCount1 + m_instrument)),
                           CountOf(m_gui.GetParameterValue(ParamId::SecondParamValueCount1 + m_instrument))};
    // A notification here would lead into sliderValueChanged, which writes the parameter and calls
    // Refresh again.
    m_firstCount.setValue(counts[0], juce::dontSendNotification);
    m_secondCount.setValue(counts[1], juce::dontSendNotification);
    if (m_preset == nullptr)
        return;
    ZRKPreset* attributes = AttributePreset();
    for (int parameter = 0; parameter < 2; ++parameter)
        for (int k = 0; k < kValues; ++k)
        {
            juce::Slider& slider = GetValueSlider(parameter, k);
            if (k >= counts[parameter])
            {
                // The slider's range starts at 1, so 0 is held to 1 and the old value does not
                // linger behind the hidden slider.
                slider.setValue(0.0, juce::dontSendNotification);
                slider.setVisible(false);
                continue;
            }
            int value = 0;
            if (attributes != nullptr)
            {
                const juce::String key = AttributeKey(parameter, k);
                const juce::String text = attributes->GetInstrumentAttribute(m_instrument, key);
                // text stays empty after this write and reads as 0, so the slider shows 1,
                // matching the "0" just stored. Without a current preset the slider shows 1 as
                // well, but nothing is written.
                if (text.isEmpty())
                    attributes->SetInstrumentAttribute(m_instrument, key, "0", true);
                value = RecordedValueOf(text);
            }
            // Shown plus one on the slider's 1-128, so that an untouched 127 is kept by a drag end.
            slider.setValue(value + 1, juce::dontSendNotification);
            slider.setVisible(true);
        }
}

void ZRKPhysicalPart::buttonClicked(juce::Button* button)
{
    if (button != &m_selectRoot || !HasInstrument())
        return;
    JuceMorvaneLib::FileChoice choice;
    choice.kind = JuceMorvaneLib::FileChoice::Kind::kFolder;
    choice.title = kChooserTitle;
    const juce::File folder = JuceMorvaneLib::ModalRunner::Get().ChooseFile(choice);
    // An empty File means the choice was cancelled: the tooltip stays and no message goes out.
    if (folder == juce::File())
        return;
    m_selectRoot.setTooltip(folder.getFullPathName());
    // The root attribute is not written in this method; the chosen folder leaves the panel through
    // this message.
    SendEditorMessage(m_gui, SamplePackFolderMessage { m_instrument, folder }, false);
}

void ZRKPhysicalPart::sliderValueChanged(juce::Slider* slider)
{
    // The value sliders report here too and give -1, so their changes wait until sliderDragEnded
    // stores them.
    const int parameter = slider == &m_firstCount ? 0 : slider == &m_secondCount ? 1 : -1;
    if (parameter < 0 || !HasInstrument())
        return;
    const int count = CountOf(static_cast<float>(slider->getValue()));
    const ParamId first = parameter == 0 ? ParamId::FirstParamValueCount1 : ParamId::SecondParamValueCount1;
    m_gui.SetParameterValue(first + m_instrument, static_cast<float>(count), TQGuiInterface::kUserEdit);
    // Reads the count back from the parameter, so the write has to come first. Raising the count
    // also fills missing values below it with "0".
    Refresh();
    // Values from the new count up are forgotten: lowering 6 to 2 removes keys 2 to 5, for this
    // parameter only.
    if (ZRKPreset* attributes = AttributePreset())
        for (int k = count; k < kValues; ++k)
        {
            const juce::String key = AttributeKey(parameter, k);
            if (attributes->GetInstrumentAttribute(m_instrument, key).isNotEmpty())
                attributes->RemoveInstrumentAttribute(m_instrument, key, {}, false);
        }
}

void ZRKPhysicalPart::sliderDragEnded(juce::Slider* slider)
{
    if (!HasInstrument())
        return;
    for (int parameter = 0; parameter < 2; ++parameter)
        for (int k = 0; k < kValues; ++k)
        {
            // The slider is found by its address; a count slider matches none of the twelve, so
            // its drag end does nothing.
            if (slider != &GetValueSlider(parameter, k))
                continue;
            // Undoes the plus one of Refresh: 128 is stored as 127 and 1 as 0.
            const int value = std::clamp(static_cast<int>(slider->getValue()) - 1, 0, kMaxRecorded);
            if (ZRKPreset* attributes = AttributePreset())
                attributes->SetInstrumentAttribute(m_instrument, AttributeKey(parameter, k), juce::String(value), true);
            // Sent even when there is no current preset to store in. The numbers are the
            // instrument, the parameter, k from 0 and the stored value, not the shown one.
            m_gui.SendGuiMessage(ToInt(GuiMessageKind::PhysicalValue),
                                 std::make_unique<TQGuiMessage>(std::vector<float>{},
                                                                std::vector<std::int32_t>{m_instrument, parameter, k, value}),
                                 false);
            return;
        }
}

void ZRKPhysicalPart::SetPlaces(std::shared_ptr<const SkinPlaces> places)
{
    // Null keeps the places in use, so resized can dereference m_places without a check.
    if (places == nullptr)
        return;
    m_places = std::move(places);
    resized();
}

void ZRKPhysicalPart::resized()
{
    const SkinPlaces& places = *m_places;
    places.Place(m_selectRoot, "root", *this);
    places.Place(m_firstCount, "first-count", *this);
    places.Place(m_secondCount, "second-count", *this);
    places.Place(m_firstLabel, "first-label", *this);
    places.Place(m_secondLabel, "second-label", *this);
    // Place names count from 1: parameter 1 with k 4 is "second-value5".
    for (int parameter = 0; parameter < 2; ++parameter)
        for (int k = 0; k < kValues; ++k)
            places.Place(GetValueSlider(parameter, k),
                         (parameter == 0 ? "first-value" : "second-value") + std::to_string(k + 1), *this);
}

} // namespace Morvane::Kelto
