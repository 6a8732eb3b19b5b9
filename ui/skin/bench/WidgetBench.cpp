// The widget base's hot paths: a full repaint of a view, and a resize of a large tree, each
// beside plain JUCE components doing the same; a repaint of plain JUCE controls drawn by the
// library's look-and-feel beside JUCE's own; the heap calls of a repaint are counted ("heap
// calls" counters; JUCE's renderer allocates on its own).

#include "ui/skin/CpuMeter.h"
#include "ui/skin/LookAndFeel.h"
#include "ui/skin/SmartComponent.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/SkinText.h"
#include "ui/testing/WidgetScopes.h"
#include "ui/testing/WidgetTree.h"

#include "testing/AllocationWatch.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;

constexpr int kColumns = 20;
// Should stay a multiple of kColumns: the view's height is the whole quotient, 200 / 20 = 10 rows
// or 480 pixels, and a partly filled last row would lie outside it.
constexpr int kPaintedWidgets = 200;
constexpr int kSide = 48;

// A view of 200 image widgets of 48 x 48 pixels in a grid, each with a one-line label, every
// fourth with a rounded border, read from a skin as the builder reads it (images from a warm
// cache), painted once so that what paint prepares is there.
struct PaintedView
{
    PaintedView()
    {
        resources.WritePng("bitmap/pad.png", kSide, kSide, juce::Colours::darkgrey);
        std::string xml = "<components x=\"0\" y=\"0\" w=\"" + std::to_string(kColumns * kSide) + "\" h=\"" +
                          std::to_string(kPaintedWidgets / kColumns * kSide) + "\" bg-color=\"ff202020\">";
        for (int i = 0; i < kPaintedWidgets; ++i)
        {
            // The operators run from left to right, so the remainder or quotient is taken before
            // the multiplication: pad 47 is in column 7 and row 2, at x = 336 and y = 96.
            xml += "<label title=\"Pad" + std::to_string(i) + "\" x=\"" + std::to_string(i % kColumns * kSide) +
                   "\" y=\"" + std::to_string(i / kColumns * kSide) +
                   "\" bg-image=\"bitmap/pad.png\" text=\"Pad " + std::to_string(i) +
                   "\" fontsize=\"12\" text-color=\"ffffffff\"";
            // Fifty of the 200 pads get a border. PlainPad draws the same colour, thickness and
            // corner radius, and the two must be changed together to stay comparable.
            if (i % 4 == 0)
                xml += " border-color=\"ffffcc00\" border-thickness=\"2\" rounded-corners-size=\"6\"";
            xml += "/>";
        }
        xml += "</components>";
        skin = std::make_unique<Morvane::Testing::ParsedSkin>(xml);
        UIBuildContext context;
        root = Morvane::Testing::BuildTree(skin->Root(), context);
        image = juce::Image(juce::Image::ARGB, root->getWidth(), root->getHeight(), true);
        Paint();
    }

    void Paint()
    {
        juce::Graphics g(image);
        // The second argument tells JUCE to ignore the component's own alpha level, so the root is
        // drawn straight into the image.
        root->paintEntireComponent(g, true);
    }

    // The order of the members matters: they are destroyed from the last to the first, so the tree
    // goes before the skin it was built from, and JUCE is shut down after everything that uses it.
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    std::unique_ptr<Morvane::Testing::ParsedSkin> skin;
    std::unique_ptr<SmartComponent> root;
    juce::Image image;
};

// Heap calls of one more run of the body, outside the timing.
template <class Body>
void CountHeapCalls(benchmark::State& state, Body&& body)
{
    // The body is called directly through the template, with no std::function around it. The
    // callers time it first, so this run finds caches already filled and shows the steady state.
    Morvane::Testing::AllocationWatch watch;
    body();
    const Morvane::Testing::WatchCounts seen = watch.Seen();
    state.counters["heap calls"] = double(seen.allocations + seen.releases);
}

void BM_RepaintWidgetView(benchmark::State& state)
{
    PaintedView view;
    for (auto _ : state)
        view.Paint();
    CountHeapCalls(state, [&] { view.Paint(); });
}
BENCHMARK(BM_RepaintWidgetView)->Unit(benchmark::kMillisecond);

// A parameter-bound widget's update and repaint: the CPU meter of a skin (50 x 30 with its
// background image) told of a new load, then painted.
void BM_CpuMeterUpdateAndRepaint(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    resources.WritePng("bitmap/cpu.png", 50, 30, juce::Colours::darkgrey);
    Morvane::Testing::ParsedSkin skin(R"(<cpumeter x="0" y="0" bg-image="bitmap/cpu.png"/>)");
    Morvane::Testing::RecordingControllerGenerator parameters;
    SmartComponent root("Root");
    root.setSize(100, 40);
    UIBuildContext context;
    ResetMacros(context);
    // The cast is unchecked and relies on the helper returning the very widget it was handed. The
    // unique_ptr is moved into the call, so from here on the meter is reached through this plain
    // pointer.
    auto* meter = static_cast<CpuMeter*>(Morvane::Testing::AddConfiguredChild(
        root, std::make_unique<CpuMeter>("Cpu", &parameters, ParamId{7}), skin.Root(), context));
    // Sized after the meter has been configured, because its width and height are known only then:
    // the skin text gives no size.
    juce::Image image(juce::Image::ARGB, meter->getWidth(), meter->getHeight(), true);
    int load = 0;
    const auto update = [&] {
        // Steps of 7 modulo 120 visit all 120 values before repeating (0, 7, ... 119, then 6), so
        // each update brings a load different from the last. The values run from 0.00 to 1.19, so
        // the meter is also given loads above 1.
        load = (load + 7) % 120;
        // The value must be stored before the meter is told, as the call below passes only the id.
        // That id must be the 7 the meter was created with.
        parameters.Parameter(7).value = float(load) / 100.0f;
        meter->UpdateFromParameter(ParamId{7});
        juce::Graphics g(image);
        meter->paintEntireComponent(g, true);
    };
    for (auto _ : state)
        update();
    // The lambda keeps stepping the same load, so the counted run is also a real change, not a
    // repeat of the last value.
    CountHeapCalls(state, update);
}
BENCHMARK(BM_CpuMeterUpdateAndRepaint)->Unit(benchmark::kMicrosecond);

// The same pictures drawn by plain JUCE components: image, label, rounded border.
class PlainPad : public juce::Component
{
public:
    // A juce::Image is a counted reference to its pixels, so the 200 pads passed the same picture
    // share one bitmap.
    PlainPad(juce::Image image, juce::String text, bool rounded)
        : m_image(std::move(image)), m_text(std::move(text)), m_rounded(rounded)
    {
    }

    void paint(juce::Graphics& g) override
    {
        // The whole picture is fitted to the component; here both are 48 x 48, so nothing is
        // scaled.
        g.drawImage(m_image, 0, 0, getWidth(), getHeight(), 0, 0, m_image.getWidth(), m_image.getHeight());
        if (m_rounded)
        {
            g.setColour(juce::Colour(0xFFFFCC00u));
            g.drawRoundedRectangle(getLocalBounds().toFloat().reduced(1.0f), 6.0f, 2.0f);
        }
        g.setColour(juce::Colours::white);
        g.setFont(12.0f);
        g.drawText(m_text, getLocalBounds(), juce::Justification::centred, false);
    }

private:
    juce::Image m_image;
    juce::String m_text;
    bool m_rounded;
};

void BM_RepaintPlainJuceView(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::Image pad(juce::Image::ARGB, kSide, kSide, true);
    // Filled in memory with the same grey that PaintedView writes to its image file, so no file or
    // image cache is involved.
    pad.clear(pad.getBounds(), juce::Colours::darkgrey);
    juce::Component root;
    root.setSize(kColumns * kSide, kPaintedWidgets / kColumns * kSide);
    std::vector<std::unique_ptr<PlainPad>> pads;
    for (int i = 0; i < kPaintedWidgets; ++i)
    {
        pads.push_back(std::make_unique<PlainPad>(pad, "Pad " + juce::String(i), i % 4 == 0));
        // JUCE does not take ownership when given a pointer: the vector keeps the pads alive. As
        // it is declared after the root, it is destroyed first, and each pad then takes itself off
        // its parent.
        root.addAndMakeVisible(pads.back().get());
        pads.back()->setBounds(i % kColumns * kSide, i / kColumns * kSide, kSide, kSide);
    }
    juce::Image image(juce::Image::ARGB, root.getWidth(), root.getHeight(), true);
    const auto paint = [&] {
        juce::Graphics g(image);
        // A bare juce::Component paints nothing, so the background that the skin's root draws for
        // itself is filled in here, in the same colour.
        g.fillAll(juce::Colour(0xFF202020u));
        root.paintEntireComponent(g, true);
    };
    for (auto _ : state)
        paint();
    CountHeapCalls(state, paint);
}
BENCHMARK(BM_RepaintPlainJuceView)->Unit(benchmark::kMillisecond);

// What JUCE's own walk of the same 200 components costs, with nothing drawn.
void BM_RepaintEmptyJuceView(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::Component root;
    root.setSize(kColumns * kSide, kPaintedWidgets / kColumns * kSide);
    std::vector<std::unique_ptr<juce::Component>> children;
    for (int i = 0; i < kPaintedWidgets; ++i)
    {
        children.push_back(std::make_unique<juce::Component>());
        root.addAndMakeVisible(children.back().get());
        children.back()->setBounds(i % kColumns * kSide, i / kColumns * kSide, kSide, kSide);
    }
    juce::Image image(juce::Image::ARGB, root.getWidth(), root.getHeight(), true);
    const auto paint = [&] {
        juce::Graphics g(image);
        // There is no background fill, unlike in the plain view above: it would add drawing to
        // what should be the cost of the walk alone.
        root.paintEntireComponent(g, true);
    };
    for (auto _ : state)
        paint();
    CountHeapCalls(state, paint);
}
BENCHMARK(BM_RepaintEmptyJuceView)->Unit(benchmark::kMillisecond);

// A panel of plain JUCE controls the library's look-and-feel draws (combo boxes, custom
// toggle buttons, text buttons, scroll bars, bar sliders), 40 of each kind; Arg(1) with the
// library's look-and-feel, Arg(0) with JUCE's own.
void BM_RepaintJuceControls(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedSkinSingletons singletons;
    // Both look-and-feels are created whichever argument is given, and declared before the
    // components, so they outlive them.
    ALookAndFeel library;
    juce::LookAndFeel_V4 juces;
    Morvane::Testing::ParsedSkin skin(R"(<lookandfeel><user_togglebutton/>
        <constants name="combo-two-triangles" value="1"/></lookandfeel>)");
    library.InitFromXML(skin.Root());
    // The cast gives both branches a common base type, so the result is a reference to one of the
    // two objects and no copy is made.
    juce::LookAndFeel& lookAndFeel = state.range(0) != 0 ? static_cast<juce::LookAndFeel&>(library) : juces;

    constexpr int kEach = 40;
    constexpr int kRowHeight = 24;
    juce::Component root;
    // Setting it on the root is enough: a JUCE component with no look-and-feel of its own takes
    // its parent's.
    root.setLookAndFeel(&lookAndFeel);
    root.setSize(5 * 120, kEach * kRowHeight);
    std::vector<std::unique_ptr<juce::Component>> controls;
    for (int i = 0; i < kEach; ++i)
    {
        auto box = std::make_unique<juce::ComboBox>();
        box->addItem("Item " + juce::String(i), 1);
        // Changes made without notification call no listeners, so setting up the controls triggers
        // nothing else.
        box->setSelectedId(1, juce::dontSendNotification);
        auto toggle = std::make_unique<juce::ToggleButton>("Toggle " + juce::String(i));
        toggle->setToggleState(i % 2 == 0, juce::dontSendNotification);
        auto button = std::make_unique<juce::TextButton>("Button " + juce::String(i));
        auto bar = std::make_unique<juce::ScrollBar>(false);
        // With auto-hide off, a bar does not hide itself depending on its range, so the number of
        // controls drawn stays the same.
        bar->setAutoHide(false);
        bar->setRangeLimits(0.0, 100.0);
        // The visible part starts at 0 to 39 and is 20 long, so it ends at 59 at most and is not
        // clamped by the limits of 0 to 100.
        bar->setCurrentRange(double(i), 20.0);
        auto slider = std::make_unique<juce::Slider>(juce::Slider::LinearBar, juce::Slider::NoTextBox);
        // A JUCE slider goes from 0 to 10 unless told otherwise; dividing as a double spreads the
        // bars from 0 to 9.75.
        slider->setValue(double(i) / kEach * 10.0, juce::dontSendNotification);
        // The order of these five pushes decides the column of each kind, as the placement below
        // relies on i % 5.
        controls.push_back(std::move(box));
        controls.push_back(std::move(toggle));
        controls.push_back(std::move(button));
        controls.push_back(std::move(bar));
        controls.push_back(std::move(slider));
    }
    for (std::size_t i = 0; i < controls.size(); ++i)
    {
        root.addAndMakeVisible(controls[i].get());
        // Control 7, for example, is in column 2 and row 1: a text button at x = 240 and y = 24.
        // Its size of 116 x 22 leaves gaps of 4 and 2 pixels, so neighbours do not overlap.
        controls[i]->setBounds(int(i % 5) * 120, int(i / 5) * kRowHeight, 116, kRowHeight - 2);
    }
    juce::Image image(juce::Image::ARGB, root.getWidth(), root.getHeight(), true);
    const auto paint = [&] {
        juce::Graphics g(image);
        g.fillAll(juce::Colour(0xFF202020u));
        root.paintEntireComponent(g, true);
    };
    // Painted once untimed, so neither look-and-feel is charged for what only a first paint does.
    paint();
    for (auto _ : state)
        paint();
    CountHeapCalls(state, paint);
    // Detaches the look-and-feel before the locals are destroyed, so the components no longer
    // refer to it during the tear-down.
    root.setLookAndFeel(nullptr);
}
BENCHMARK(BM_RepaintJuceControls)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A tree of 1,000 widgets: 20 panels of 49 labels each under a root, recorded as the builder
// records them.
struct ResizedTree
{
    static constexpr int kPanels = 20;
    // Each panel counts itself and its 49 labels, so 20 panels make 20 * 50 = 1000 widgets below
    // the root.
    static constexpr int kPerPanel = 49;

    ResizedTree()
    {
        root = std::make_unique<SmartComponent>("Root");
        root->setSize(1000, 800);
        for (int p = 0; p < kPanels; ++p)
        {
            // Five columns and four rows of 200-pixel panels fill the 1000 x 800 root exactly;
            // panel 7 lies at x = 400 and y = 200. The labels inside form a 7 x 7 grid whose last
            // one ends at 168 + 24 = 192, within its panel. Label names repeat from panel to
            // panel.
            SmartComponent* panel = Add(*root, "Panel" + std::to_string(p), { p % 5 * 200, p / 5 * 200, 200, 200 });
            for (int i = 0; i < kPerPanel; ++i)
                Add(*panel, "Label" + std::to_string(i), { i % 7 * 28, i / 7 * 28, 24, 24 });
        }
    }

    static SmartComponent* Add(SmartComponent& parent, const std::string& name, juce::Rectangle<int> bounds)
    {
        auto child = std::make_unique<SmartComponent>(name);
        // This makes the child visible under its parent but transfers no ownership; that is handed
        // over by AddChildComponent below.
        parent.addAndMakeVisible(child.get());
        child->setBounds(bounds);
        child->SetText(name);
        // Taken before the move empties the unique_ptr. The constructor needs it to add the labels
        // to a panel that has already been handed over.
        SmartComponent* raw = child.get();
        (void)parent.AddChildComponent(std::move(child));
        return raw;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedSkinSingletons singletons;
    std::unique_ptr<SmartComponent> root;
};

void BM_ResizeWidgetTree(benchmark::State& state)
{
    ResizedTree tree;
    bool large = false;
    for (auto _ : state)
    {
        // The size has to change on each pass: JUCE does nothing when a component is given the
        // size it already has, so a constant size would time an empty call.
        large = !large;
        tree.root->setSize(large ? 1200 : 1000, large ? 960 : 800);
    }
    // The root is counted too: 1 + 20 * 50 = 1001.
    state.counters["widgets"] = 1 + ResizedTree::kPanels * (1 + ResizedTree::kPerPanel);
}
BENCHMARK(BM_ResizeWidgetTree)->Unit(benchmark::kMicrosecond);

// JUCE's own setBounds of 1,000 children of one component.
void BM_ResizeJuceChildren(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::Component root;
    root.setSize(1000, 800);
    // Declared after the root, so the children are destroyed first, while their parent still
    // exists.
    std::vector<std::unique_ptr<juce::Component>> children;
    for (int i = 0; i < 1000; ++i)
    {
        children.push_back(std::make_unique<juce::Component>());
        root.addAndMakeVisible(children.back().get());
    }
    bool large = false;
    for (auto _ : state)
    {
        large = !large;
        // Forty columns 25 pixels wide and 25 rows 32 pixels high cover the 1000 x 800 root; child
        // 999 lies at x = 975 and y = 768. Only the size alternates, between 24 x 30 and 20 x 25,
        // except on the first pass, which also moves the children from the origin.
        for (int i = 0; i < 1000; ++i)
            children[std::size_t(i)]->setBounds(i % 40 * 25, i / 40 * 32, large ? 24 : 20, large ? 30 : 25);
    }
}
BENCHMARK(BM_ResizeJuceChildren)->Unit(benchmark::kMicrosecond);

} // namespace
