// The "waveform_viewer" node: a folder's audio files laid out by duration as soon as the path
// arrives, the highlight and selection, the formats read (WAV and AIFF by the sample server's
// file layer, Ogg Vorbis by JUCE), reversed drawing, and the slot and signal.

#include "ui/testing/AudioFixtures.h"
#include "ui/testing/ModalRuns.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/widgets/WaveformViewer.h"

#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::Testing;
namespace fs = std::filesystem;

// The temporary folder is declared before the viewer, so the viewer is destroyed first and has let
// go of its files when the folder goes.
class WaveformViewers : public ::testing::Test
{
protected:
    WaveformViewers() { m_viewer.setSize(400, 50); }

    fs::path Folder(const std::string& name, const std::vector<std::pair<std::string, double>>& files)
    {
        const fs::path folder = m_temp.Path() / name;
        fs::create_directories(folder);
        // EXPECT and not ASSERT, because a fatal gtest assertion cannot be used in a function that
        // returns a value. The files have 1000 samples a second, so 3.0 seconds are 3000 samples.
        for (const auto& [file, seconds] : files)
            EXPECT_TRUE(WriteWav(folder / file, Level(seconds, 0.5f), 1000.0f));
        return folder;
    }

    // Returns copies in the viewer's own order, so a result can still be compared after the viewer
    // has rebuilt its waveforms.
    std::vector<juce::Rectangle<int>> Bounds() const
    {
        std::vector<juce::Rectangle<int>> bounds;
        for (const auto& waveform : m_viewer.GetWaveforms())
            bounds.push_back(waveform->getBounds());
        return bounds;
    }

    ScopedTempFolder m_temp { "kelto-waveforms" };
    WaveformViewer m_viewer { "wv" };
};

TEST_F(WaveformViewers, LaidOutByDurationWhenThePathArrives)
{
    // Four seconds over 400 pixels are 100 pixels a second: a.wav gets 100 and b.wav 300. The
    // files are listed in reverse to show that the viewer sorts them.
    m_viewer.FileChanged(Folder("two", { { "b.wav", 3.0 }, { "a.wav", 1.0 } }).string());
    EXPECT_EQ(Bounds(), (std::vector<juce::Rectangle<int>> { { 0, 0, 100, 50 }, { 100, 0, 300, 50 } }))
        << "by name; widths from the headers, before any thumbnail is read";
    EXPECT_EQ(m_viewer.GetWaveforms()[0]->GetNameUtf8(), (m_temp.Path() / "two" / "a.wav").string());

    m_viewer.setSize(100, 50);
    m_viewer.FileChanged(Folder("three", { { "x.wav", 1.0 }, { "y.wav", 1.0 }, { "z.wav", 1.0 } }).string());
    // 100 / 3 is cut to 33 for each, so the last of the 100 columns stays unused.
    EXPECT_EQ(Bounds(), (std::vector<juce::Rectangle<int>> { { 0, 0, 33, 50 }, { 33, 0, 33, 50 }, { 66, 0, 33, 50 } }));

    // The same path again rebuilds nothing, even when the folder changed.
    const Waveform* first = m_viewer.GetWaveforms()[0].get();
    // This file would sort first and make four, so a rebuild would show in both the count and the
    // first pointer.
    WriteWav(m_temp.Path() / "three" / "w.wav", Level(1.0, 0.5f), 1000.0f);
    m_viewer.FileChanged((m_temp.Path() / "three").string());
    EXPECT_EQ(m_viewer.GetWaveforms().size(), 3u);
    EXPECT_EQ(m_viewer.GetWaveforms()[0].get(), first);

    // One file; then nothing.
    m_viewer.FileChanged((m_temp.Path() / "two" / "b.wav").string());
    // A single file takes the full width, whatever its duration.
    EXPECT_EQ(Bounds(), (std::vector<juce::Rectangle<int>> { { 0, 0, 100, 50 } }));
    m_viewer.FileChanged("");
    EXPECT_TRUE(m_viewer.GetWaveforms().empty());
}

TEST_F(WaveformViewers, FormatsShownAndSkipped)
{
    const fs::path folder = Folder("mixed", { { "X.WAV", 1.0 } });
    ASSERT_TRUE(WriteAiff(folder / "b.aif", Level(1.0, 0.5f), 1000));
    ASSERT_TRUE(WriteOgg(folder / "c.ogg", Level(1.0, 0.5f, 8000), 8000));
    // Each stream is a temporary that closes at the end of its statement, so the text is on disk
    // before the viewer reads the folder.
    std::ofstream(folder / "d.txt") << "text";
    std::ofstream(folder / "e.wav") << "no RIFF here";
    std::ofstream(folder / "f.ogg") << "no Ogg here";
    WriteWav(folder / ".hidden.wav", Level(1.0, 0.5f), 1000.0f);
    m_viewer.setSize(300, 50);
    m_viewer.FileChanged(folder.string());
    std::vector<std::string> names;
    for (const auto& waveform : m_viewer.GetWaveforms())
        names.push_back(fs::path(waveform->GetNameUtf8()).filename().string());
    // Files are chosen by extension, in either case, not by content: the two fakes are listed,
    // while d.txt and the dot file are left out. Upper case sorts before lower case, which puts
    // X.WAV first.
    EXPECT_EQ(names, (std::vector<std::string> { "X.WAV", "b.aif", "c.ogg", "e.wav", "f.ogg" }));
    const auto bounds = Bounds();
    ASSERT_EQ(bounds.size(), 5u);
    for (int i = 0; i < 3; ++i)
    {
        // The two unreadable files count as zero seconds, so the three real ones share the 300
        // pixels at about 100 each.
        EXPECT_NEAR(m_viewer.GetWaveforms()[static_cast<std::size_t>(i)]->GetDuration(), 1.0, 0.01) << names[i];
        EXPECT_NEAR(bounds[static_cast<std::size_t>(i)].getWidth(), 100, 1) << names[i];
    }
    for (const std::size_t unreadable : { 3u, 4u })
    {
        EXPECT_EQ(m_viewer.GetWaveforms()[unreadable]->GetDuration(), 0.0);
        EXPECT_TRUE(bounds[unreadable].isEmpty()) << "an unreadable file gets no width";
    }
}

TEST_F(WaveformViewers, HighlightAndSelection)
{
    std::vector<int> selected;
    m_viewer.m_selectSignal.connect([&](int index) { selected.push_back(index); });
    m_viewer.SelectWaveform(0, true);
    EXPECT_EQ(m_viewer.GetSelectedIndex(), -1) << "nothing to select";
    m_viewer.FileChanged(Folder("one", { { "a.wav", 1.0 }, { "b.wav", 1.0 } }).string());
    m_viewer.SelectWaveform(1, true);
    // One entry also proves that the earlier call on the empty viewer sent no signal.
    EXPECT_EQ(selected, std::vector<int> { 1 });
    m_viewer.FileChanged(Folder("two", { { "c.wav", 1.0 }, { "d.wav", 3.0 } }).string());
    EXPECT_EQ(m_viewer.GetSelectedIndex(), 1) << "kept across folders";
    juce::Image painted = PaintComponent(m_viewer);
    const juce::Colour highlight = juce::Colour::fromRGB(128, 128, 128).withAlpha(0.3f);
    // The files last 1 and 3 seconds, so in 400 pixels the selected one covers columns 100 to 399:
    // column 300 is inside it and column 50 in its neighbour. Row 1 is near the top edge, away
    // from the half-level waveform.
    EXPECT_TRUE(IsNear(painted.getPixelAt(300, 1), highlight, 4)) << painted.getPixelAt(300, 1).toString();
    EXPECT_EQ(painted.getPixelAt(50, 1).getAlpha(), 0) << "only the selected one";
    // With two files the valid indices are 0 and 1. An index out of range leaves the selection as
    // it was, while -1 clears it.
    m_viewer.SelectWaveform(2, true);
    EXPECT_EQ(m_viewer.GetSelectedIndex(), 1) << "the count is beyond the last";
    m_viewer.SelectWaveform(-1, false);
    EXPECT_EQ(m_viewer.GetSelectedIndex(), -1);

    MouseDriver mouse(m_viewer);
    Waveform& first = *m_viewer.GetWaveforms()[0];
    first.mouseDoubleClick(mouse.MakeEvent(first, { 10, 10 }, juce::ModifierKeys::leftButtonModifier));
    // The list goes straight from 1 to 0: neither the refused index, nor the clearing call with
    // false, nor the change of folder sent a signal, but the double click did.
    EXPECT_EQ(selected, (std::vector<int> { 1, 0 }));
    EXPECT_EQ(m_viewer.GetSelectedIndex(), 0);
}

TEST_F(WaveformViewers, ReversedDrawsTheStartAtTheRight)
{
    // Loud for the first half second (a square wave), silent for the second.
    std::vector<float> samples(1000, 0.0f);
    // The sign flips at every sample, so each stretch of the loud half holds both extremes and is
    // drawn as a tall solid block.
    for (std::size_t i = 0; i < 500; ++i)
        samples[i] = i % 2 == 0 ? 0.9f : -0.9f;
    const fs::path folder = m_temp.Path() / "rev";
    fs::create_directories(folder);
    ASSERT_TRUE(WriteWav(folder / "a.wav", samples, 1000.0f));
    m_viewer.setSize(200, 50);
    m_viewer.FileChanged((folder / "a.wav").string());
    Waveform& waveform = *m_viewer.GetWaveforms()[0];
    // JUCE reads thumbnails in the background, so painting has to wait until the file is fully
    // loaded; the extra dispatch lets the messages that follow be handled.
    ASSERT_TRUE(DispatchMessagesUntil([&] { return waveform.GetThumbnail().isFullyLoaded(); }));
    DispatchMessages(20);
    const auto coloured = [](juce::Colour c) { return IsNear(c, juce::Colour(Waveform::kColour), 40); };
    // The waveform is 200 pixels wide for one second, so each half second is a block of 100 by 50,
    // or 5000 pixels.
    const auto countHalves = [&] {
        const juce::Image painted = PaintComponent(waveform);
        return std::pair { CountPixels(painted, { 0, 0, 100, 50 }, coloured),
                           CountPixels(painted, { 100, 0, 100, 50 }, coloured) };
    };
    const auto [left, right] = countHalves();
    EXPECT_GT(left, 500);
    // The limit is 300 and not zero, to allow for a thin line through the silent half: three full
    // rows of 100 pixels.
    EXPECT_LT(right, 300);
    // The same loaded waveform is painted again without reading the file anew, and the two counts
    // must change places.
    m_viewer.SetWaveformDisplayFlag(0, true);
    const auto [reversedLeft, reversedRight] = countHalves();
    EXPECT_LT(reversedLeft, 300);
    EXPECT_GT(reversedRight, 500);
}

} // namespace
