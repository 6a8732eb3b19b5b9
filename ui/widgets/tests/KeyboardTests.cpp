// The "keyboard" node: keys from a folder of pictures, velocities from where a key is hit,
// the release and drags across keys, the key that shows pressed, the picture folder's rules
// and the layout with and without "fit".

#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/widgets/Keyboard.h"

#include "ActionsFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Morvane::JuceMorvaneLib;

// Builds keyboards from key pictures written to a resource folder and checks how presses become
// parameter values. Each picture's name carries its state, note and horizontal range, and the
// keyboard makes its keys from these names. A press writes a velocity taken from its height on the
// key to that key's parameter, and the parameter in turn decides whether the key shows pressed.
// Pictures and parameters must therefore exist before the skin is built.
constexpr int kFirstParameter = 10;
// Also the scale of the velocities: a press at y 63 gives 63/127. The skin writes the same height
// as a literal, so the two must change together.
constexpr int kKeyHeight = 127;

// A key picture 24 px wide: opaque but for a transparent band at its right (x 20..23) from
// the top to y 40, so a point there lies between keys.
juce::Image KeyPicture(juce::Colour colour, int width = 24, int height = kKeyHeight)
{
    // The alpha channel is needed for the band, since hits are decided by transparent pixels.
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(colour);
    // Cut out after the fill, which would otherwise cover the band again.
    image.clear({ width - 4, 0, 4, 40 });
    return image;
}

class Keyboards : public Morvane::Testing::ActionsFixture
{
protected:
    Keyboards()
    {
        // Parameters 10, 11 and 12, for the notes 36, 37 and 38.
        for (int i = 0; i < 3; ++i)
            m_parameters.Define(kFirstParameter + i, "Key " + std::to_string(i));
    }

    // Up and down pictures of the notes at the positions, and the folder's marker.
    void WriteKeys(const std::string& folder, const std::vector<std::pair<int, int>>& notesAt,
                   const std::string& separator = "_")
    {
        // The folder needs this marker: a build without it fails and names the missing info.txt.
        m_resources.Write(folder + "/info.txt", "keys");
        for (const auto& [note, x] : notesAt)
            for (const char* state : { "up", "down" })
            {
                // Note 36 at 0 gives "key_up_36_bounds_0_24.png". The second number is the right
                // edge, one past the last column, and fits only pictures 24 wide.
                const std::string name = "key" + separator + state + separator + std::to_string(note) + separator +
                                         "bounds" + separator + std::to_string(x) + separator +
                                         std::to_string(x + 24) + ".png";
                // White for up and red for down, so a painted pixel tells which picture was drawn.
                m_resources.WritePng(folder + "/" + name,
                                     KeyPicture(std::string(state) == "up" ? juce::Colours::white : juce::Colours::red));
            }
    }

    static std::string Skin(const std::string& keyboard, int width = 72)
    {
        return R"(<components x="0" y="0" w="400" h="200"><keyboard title="kbd" x="0" y="0" w=")" +
               std::to_string(width) + R"(" h="127" )" + keyboard + "/></components>";
    }

    static std::string Standard(const std::string& extra = {})
    {
        return R"(img-path="kb" midi-first="36" nb-keys="3" param="10" )" + extra;
    }

    Keyboard* BuildKeyboard(const std::string& attributes, int width = 72)
    {
        // Larger than the keyboard, which leaves room for points off the keys such as (300, 150).
        Root().setSize(400, 200);
        if (!Build(Skin(attributes, width)))
            return nullptr;
        return Widget<Keyboard>("kbd");
    }

    // Holds only for keyboards that start at note 36 with parameter 10: note 38 reads parameter
    // 12.
    float Value(int note) { return m_parameters.Value(kFirstParameter + note - 36); }
};

TEST_F(Keyboards, KeysAreNamedAndBoundInNoteOrder)
{
    WriteKeys("kb", { { 36, 0 }, { 37, 24 }, { 38, 48 } });
    Keyboard* keyboard = BuildKeyboard(Standard());
    ASSERT_NE(keyboard, nullptr);
    ASSERT_EQ(keyboard->GetKeys().size(), 3u);
    // Names join the keyboard's title and the note, as in "kbd_36", and parameters count up from
    // the first one in note order.
    for (int note = 36; note <= 38; ++note)
    {
        KeyboardKey* key = keyboard->GetKey(note);
        ASSERT_NE(key, nullptr) << note;
        EXPECT_EQ(key->GetNameUtf8(), "kbd_" + std::to_string(note));
        EXPECT_EQ(key->GetParamIdAtIndex(0), kFirstParameter + note - 36);
        EXPECT_EQ(key->getParentComponent(), keyboard);
        EXPECT_EQ(keyboard->GetChild(key->GetNameUtf8()), key) << "the keyboard owns its keys";
    }
}

TEST_F(Keyboards, PressReleaseAndDragWriteVelocities)
{
    WriteKeys("kb", { { 36, 0 }, { 37, 24 }, { 38, 48 } });
    Keyboard* keyboard = BuildKeyboard(Standard());
    ASSERT_NE(keyboard, nullptr);
    Morvane::Testing::MouseDriver mouse(Root());
    KeyboardKey* low = keyboard->GetKey(36);

    struct Press
    {
        int y;
        float value;
    };
    // Top edge, half way, and the bottom edge (delivered straight to the key: the point lies
    // on its lower border).
    for (const Press& press : { Press { 0, 1.0f / 127 }, Press { 63, 63.0f / 127 } })
    {
        // The top edge gives 1/127 and not 0, because 0 means released and the key would not sound
        // as pressed.
        mouse.Down({ 10, press.y });
        EXPECT_NEAR(Value(36), press.value, 1e-6) << "y " << press.y;
        EXPECT_EQ(keyboard->GetCurrentKey(), 36);
        mouse.Up({ 10, press.y });
        EXPECT_EQ(Value(36), 0.0f);
        // -1 stands for no key held.
        EXPECT_EQ(keyboard->GetCurrentKey(), -1);
    }
    // The key's rows run from 0 to 126, so y 127 is just outside it. It gives 127/127, the full
    // velocity.
    low->mouseDown(mouse.MakeEvent(*low, { 10, kKeyHeight }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_NEAR(Value(36), 1.0f, 1e-6);
    low->mouseUp(mouse.MakeEvent(*low, { 10, kKeyHeight }, juce::ModifierKeys::leftButtonModifier));

    // The release writes 0 to the key held, wherever it happens.
    mouse.Down({ 10, 50 });
    mouse.Up({ 300, 150 });
    EXPECT_EQ(Value(36), 0.0f);

    // Onto another key: 0 to the first, then the new velocity to the second.
    mouse.Down({ 10, 50 });
    // Leaves only the drag's writes in the list. The press wrote 50/127, about 0.39, and that call
    // could also match the search for "SetValue(10, 0" below.
    m_parameters.ClearCalls();
    mouse.DragTo({ 58, 80 });
    EXPECT_EQ(Value(36), 0.0f);
    EXPECT_NEAR(Value(38), 80.0f / 127, 1e-6);
    const auto& calls = m_parameters.Calls();
    // Gives the index of the first call with this start, or the number of calls if there is none,
    // so a missing release to key 36 fails the comparison.
    const auto position = [&](const std::string& start) {
        return std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(start); }) -
               calls.begin();
    };
    EXPECT_LT(position("SetValue(10, 0"), position("SetValue(12,")) << ::testing::PrintToString(calls);
    mouse.Up({ 58, 80 });
    EXPECT_EQ(Value(38), 0.0f);

    // Into a gap (transparent pixels) or off the keyboard: the key stays held. Inside one key
    // the velocity follows.
    mouse.Down({ 10, 50 });
    // x 22, y 20 lies in key 36's transparent band. The value stays at 50/127 and does not become
    // 20/127.
    mouse.DragTo({ 22, 20 });
    EXPECT_NEAR(Value(36), 50.0f / 127, 1e-6);
    mouse.DragTo({ 300, 50 });
    EXPECT_NEAR(Value(36), 50.0f / 127, 1e-6);
    EXPECT_EQ(keyboard->GetCurrentKey(), 36);
    // Back on the held key the velocity is taken anew from the height, with no second press.
    mouse.DragTo({ 10, 100 });
    EXPECT_NEAR(Value(36), 100.0f / 127, 1e-6);
    mouse.Up({ 300, 50 });
    EXPECT_EQ(Value(36), 0.0f);
    EXPECT_EQ(Value(37), 0.0f);
}

TEST_F(Keyboards, AKeyShowsPressedWhileItsParameterIsAboveZero)
{
    WriteKeys("kb", { { 36, 0 }, { 37, 24 }, { 38, 48 } });
    Keyboard* keyboard = BuildKeyboard(Standard());
    ASSERT_NE(keyboard, nullptr);
    KeyboardKey* key = keyboard->GetKey(37);
    // 1/127 is the smallest velocity a press gives and must already show as pressed, so the limit
    // is above zero and not at one half. The zeros check that the key comes up again.
    for (const float value : { 0.5f, 1.0f / 127, 0.0f, 1.0f, 0.0f })
    {
        m_parameters.Write(11, value);
        EXPECT_EQ(key->GetButtonState(), value > 0.0f ? 1 : 0) << value;
        EXPECT_EQ(key->getBounds(), juce::Rectangle<int>(24, 0, 24, kKeyHeight));
    }
    // Painted: the down picture (red) while held.
    m_parameters.Write(11, 0.7f);
    const juce::Image painted = Morvane::Testing::PaintComponent(*keyboard);
    // x 30 falls on key 37 and x 5 on key 36, which is not held. y 100 is well below the
    // transparent band.
    EXPECT_TRUE(Morvane::Testing::IsNear(painted.getPixelAt(30, 100), juce::Colours::red));
    EXPECT_TRUE(Morvane::Testing::IsNear(painted.getPixelAt(5, 100), juce::Colours::white));
}

TEST_F(Keyboards, PictureFolderRules)
{
    // A row describes the folder to write, the skin's attributes and the expected outcome. "error"
    // needs to be only a part of the message, and "keys" counts only for rows that build.
    struct Case
    {
        std::vector<std::pair<int, int>> notes;
        std::string separator;
        std::string stray;
        std::string attributes;
        std::string error; // empty: builds
        int keys = 3;
    };
    const std::string wellFormed = "Keyboard bitmap name not well formed : key_up_MIDI_bounds_POSXSTART_POSXEND ";
    // Pictures of notes outside the range are ignored, as 40 is in the first row, but a gap inside
    // it counts as a missing key: 36 and 38 make two files for three keys. Hidden files and names
    // that begin with "info" may lie beside the pictures, while another stray name stops the
    // build. The picture path must stay inside the resources, so "../kb" and "/tmp" are refused.
    const Case cases[] = {
        { { { 36, 0 }, { 37, 24 }, { 38, 48 }, { 40, 96 } }, "_", "", Standard(), "" },
        { { { 36, 0 }, { 38, 48 } }, "_", "", Standard(), "Nb keys in xml (3) is different of nb resources files (2)" },
        { { { 36, 0 }, { 37, 24 }, { 38, 48 } }, "_", "Thumbs.db", Standard(), wellFormed },
        { { { 36, 0 }, { 37, 24 }, { 38, 48 } }, "_", "info_more.txt", Standard(), "" },
        { { { 36, 0 }, { 37, 24 }, { 38, 48 } }, "_", ".hidden", Standard(), "" },
        { { { 60, 0 } }, "__", "", R"(img-path="kb" midi-first="60" nb-keys="1" param="10")", "", 1 },
        { { { 36, 0 } }, "_", "", R"(midi-first="36" nb-keys="1" param="10")",
          "Attribute (img-path) required not defined" },
        { { { 36, 0 } }, "_", "", R"(img-path="kb" nb-keys="1" param="10")",
          "Attribute (midi-first) required not defined" },
        { { { 36, 0 } }, "_", "", R"(img-path="kb" midi-first="36" param="10")",
          "Attribute (nb-keys) required not defined" },
        { { { 36, 0 } }, "_", "", R"(img-path="../kb" midi-first="36" nb-keys="1" param="10")", "img-path" },
        { { { 36, 0 } }, "_", "", R"(img-path="/tmp" midi-first="36" nb-keys="1" param="10")", "img-path" },
        { { { 36, 0 } }, "_", "", R"(img-path="nowhere" midi-first="36" nb-keys="1" param="10")", "nowhere/info.txt" },
    };
    for (const Case& c : cases)
    {
        Reset();
        // Pictures of the row before must go: with note 37 left over, the second row would find
        // three keys and build.
        std::filesystem::remove_all(m_resources.Resources() / "kb");
        WriteKeys("kb", c.notes, c.separator);
        if (!c.stray.empty())
            m_resources.Write("kb/" + c.stray, "x");
        Root().setSize(400, 200);
        const std::string error = BuildError(Skin(c.attributes));
        if (c.error.empty())
        {
            EXPECT_EQ(error, "nothing thrown") << c.attributes << " " << c.stray;
            ASSERT_NE(Widget<Keyboard>("kbd"), nullptr);
            EXPECT_EQ(static_cast<int>(Widget<Keyboard>("kbd")->GetKeys().size()), c.keys);
        }
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // The message must also name the file that broke the rule, since the format text alone
        // does not say which one it was.
        if (c.stray == "Thumbs.db")
            EXPECT_NE(error.find("kb/Thumbs.db"), std::string::npos) << error;
    }

    // A discrete parameter on a key, and a note that is no number.
    Reset();
    // Two texts make parameter 11 discrete, the one of key 37. One such key is enough to refuse
    // the whole keyboard.
    m_parameters.Parameter(11).texts = { "off", "on" };
    WriteKeys("kb", { { 36, 0 }, { 37, 24 }, { 38, 48 } });
    EXPECT_NE(BuildError(Skin(Standard())).find("Do not use a discrete parameter for Keyboard keys - it makes the "
                                                 "top part of the keys inactive due to a velocity < 0.5"),
              std::string::npos);
    m_parameters.Parameter(11).texts.clear();
    Reset();
    m_resources.Write("kb/key_up_C4_bounds_0_24.png", "x");
    EXPECT_NE(BuildError(Skin(Standard())), "");
}

TEST_F(Keyboards, LayoutWithAndWithoutFit)
{
    // Positions count from the lowest key's left edge: 100 becomes 0 and 148 becomes 48, so a
    // folder cut from a wider keyboard starts at the left.
    WriteKeys("kb", { { 36, 100 }, { 37, 124 }, { 38, 148 } });
    Keyboard* keyboard = BuildKeyboard(Standard());
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard->GetKey(36)->getBounds(), juce::Rectangle<int>(0, 0, 24, kKeyHeight));
    EXPECT_EQ(keyboard->GetKey(38)->getBounds(), juce::Rectangle<int>(48, 0, 24, kKeyHeight));

    Reset();
    // The position is part of the file name, so the new pictures would lie beside the old ones
    // instead of replacing them.
    std::filesystem::remove_all(m_resources.Resources() / "kb");
    WriteKeys("kb", { { 36, 0 }, { 37, 24 }, { 38, 48 } });
    // Three pictures of 24 make 72, and 144 / 72 = 2, so each key becomes 48 wide. The height is
    // already that of the keyboard and stays.
    keyboard = BuildKeyboard(Standard(R"(fit="1")"), 144);
    ASSERT_NE(keyboard, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(keyboard->GetKey(36 + i)->getBounds(), juce::Rectangle<int>(48 * i, 0, 48, kKeyHeight)) << i;
}

TEST_F(Keyboards, OverlappingKeysPassClicksByAlphaWithTheLowerNoteInFront)
{
    // Note 37 lies over the right half of 36; 36's transparent band (x 20..23, y < 40) lets
    // 37 take clicks there.
    WriteKeys("kb", { { 36, 0 }, { 37, 12 }, { 38, 36 } });
    Keyboard* keyboard = BuildKeyboard(Standard(), 60);
    ASSERT_NE(keyboard, nullptr);
    Morvane::Testing::MouseDriver mouse(Root());
    // x 16 lies on both keys: 36 covers 0 to 23 and 37 covers 12 to 35. Key 36 is opaque at y 60
    // and takes the click.
    EXPECT_EQ(mouse.Down({ 16, 60 }), keyboard->GetKey(36)) << "the lower note lies in front";
    mouse.Up({ 16, 60 });
    // The same point is x 9 on key 37, left of that key's own band, so the click stops there.
    EXPECT_EQ(mouse.Down({ 21, 10 }), keyboard->GetKey(37)) << "through 36's transparent pixels";
    EXPECT_GT(Value(37), 0.0f);
    mouse.Up({ 21, 10 });
}

TEST_F(Keyboards, FitWithAPictureOfNoWidthChangesNothing)
{
    // Only down pictures, the highest note's up picture missing: the complete up picture is
    // 0 wide.
    m_resources.Write("kb/info.txt", "keys");
    // With no up picture there is no width to scale from: a factor of 144 over 0 must not be used,
    // and the build must still succeed.
    m_resources.WritePng("kb/key_down_36_bounds_0_24.png", KeyPicture(juce::Colours::red));
    // Set here because this test calls BuildError itself and not BuildKeyboard, which would do it.
    Root().setSize(400, 200);
    ASSERT_EQ(BuildError(Skin(R"(img-path="kb" midi-first="36" nb-keys="1" param="10" fit="1")", 144)), "nothing thrown");
    Keyboard* keyboard = Widget<Keyboard>("kbd");
    ASSERT_NE(keyboard, nullptr);
    // The down picture is scaled by its own width, from 24 to 144. The keys are looked up by note,
    // not by position.
    EXPECT_EQ(keyboard->GetKeys().at(36).downImage.getWidth(), 144) << "the down pictures still scale";
}

} // namespace
