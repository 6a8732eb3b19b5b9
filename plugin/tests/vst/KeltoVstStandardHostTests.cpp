// Kelto's editor opened by a plain VST2 host as any Linux host opens it: the library loaded
// with dlopen, its entry called with a host callback that answers only what every host
// answers, the effect opened, rated and resumed, the editor's rectangle asked for, an X11
// window of that size made and handed to the editor, X events pumped with editor idles and
// silent blocks, the window grabbed. The grab must look as the main page's picture.
//
// The host (namespace PlainVst2Host below) shares nothing with the project: it declares the
// part of the VST2 binary interface it uses itself and includes only the C++ library, dlfcn
// and Xlib, so that what it proves does not rest on the project's own host layer. Only the
// test around it uses the project's test kit (installed content, preferences, the picture).

#include "InstalledContent.h"

#include "interface/ParameterIds.h"
#include "model/ZRKParameterHandler.h"
#include "testing/Processes.h"
#include "testing/TestEnvironment.h"
#include "ui/testing/Painting.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

// ---------------------------------------------------------------------------------------------
// The host. Nothing of the project from here to the end of its namespace. Xlib comes after
// gtest and JUCE: its macros would clash with their names.

#include <dlfcn.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace PlainVst2Host {

// The VST 2.4 binary interface, as far as this host uses it.
using VstInt32 = std::int32_t;
using VstInt16 = std::int16_t;
using VstIntPtr = std::intptr_t;

struct AEffect;
using HostCallbackFn = VstIntPtr (*)(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
using DispatcherFn = VstIntPtr (*)(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
using ProcessFn = void (*)(AEffect*, float** inputs, float** outputs, VstInt32 frames);
using ProcessDoubleFn = void (*)(AEffect*, double** inputs, double** outputs, VstInt32 frames);
using SetParameterFn = void (*)(AEffect*, VstInt32 index, float value);
using GetParameterFn = float (*)(AEffect*, VstInt32 index);
using EntryFn = AEffect* (*)(HostCallbackFn);

struct AEffect
{
    VstInt32 magic;
    DispatcherFn dispatcher;
    ProcessFn process;
    SetParameterFn setParameter;
    GetParameterFn getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;
    VstIntPtr reserved1;
    VstIntPtr reserved2;
    VstInt32 initialDelay;
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    void* object;
    void* user;
    VstInt32 uniqueID;
    VstInt32 version;
    ProcessFn processReplacing;
    ProcessDoubleFn processDoubleReplacing;
    char future[56];
};
static_assert(sizeof(AEffect) == 192, "the effect record of a 64-bit VST2 plug-in");

struct ERect
{
    VstInt16 top;
    VstInt16 left;
    VstInt16 bottom;
    VstInt16 right;
};

constexpr VstInt32 kEffectMagic = ('V' << 24) | ('s' << 16) | ('t' << 8) | 'P';
constexpr VstInt32 kFlagHasEditor = 1 << 0;

enum : VstInt32
{
    effOpen = 0,
    effClose = 1,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
};

enum : VstInt32
{
    audioMasterVersion = 1,
    audioMasterIdle = 3,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
};

// Calls between this host and the plug-in cross two separately built binaries, each with its
// own declaration of the interface: the sanitizer's check that a function is called through
// its own type cannot hold there (a type's identity is its name), so it is off at these calls
// and in the callback, as in any host built apart from its plug-ins.
#if defined(__clang__)
#define PLAIN_HOST_ACROSS_BINARIES __attribute__((no_sanitize("function")))
#else
#define PLAIN_HOST_ACROSS_BINARIES
#endif

constexpr float kSampleRate = 44100.0f;
constexpr VstInt32 kBlock = 512;

// Sizes the plug-in asked for, applied by the host's thread (Xlib is not called from the
// plug-in's threads). One host at a time per process.
std::atomic<int> gAskedWidth { 0 };
std::atomic<int> gAskedHeight { 0 };
// Set while the host's own thread is inside processReplacing.
thread_local bool tInProcess = false;

PLAIN_HOST_ACROSS_BINARIES VstIntPtr HostCallback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void*, float)
{
    switch (opcode)
    {
        case audioMasterVersion: return 2400;
        case audioMasterIdle: return 1;
        case audioMasterGetSampleRate: return static_cast<VstIntPtr>(kSampleRate);
        case audioMasterGetBlockSize: return kBlock;
        // 1: a user (GUI) thread, 2: the realtime (audio) thread.
        case audioMasterGetCurrentProcessLevel: return tInProcess ? 2 : 1;
        case audioMasterSizeWindow:
            if (index > 0 && value > 0)
            {
                gAskedWidth = index;
                gAskedHeight = static_cast<int>(value);
            }
            return 1;
        default: return 0;
    }
}

// One plug-in library loaded, its effect opened and resumed; its editor in a window of this
// host's own on the display DISPLAY names.
class Host
{
public:
    PLAIN_HOST_ACROSS_BINARIES explicit Host(const std::string& library)
    {
        XInitThreads();
        m_library = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_library == nullptr)
        {
            const char* reason = dlerror();
            m_error = std::string("dlopen: ") + (reason != nullptr ? reason : "?");
            return;
        }
        auto entry = reinterpret_cast<EntryFn>(dlsym(m_library, "VSTPluginMain"));
        if (entry == nullptr)
            entry = reinterpret_cast<EntryFn>(dlsym(m_library, "main"));
        if (entry == nullptr)
        {
            m_error = "no VSTPluginMain";
            return;
        }
        AEffect* effect = entry(&HostCallback);
        if (effect == nullptr || effect->magic != kEffectMagic)
        {
            m_error = "the entry gave no effect";
            return;
        }
        m_effect = effect;
        Dispatch(effOpen);
        Dispatch(effSetSampleRate, 0, 0, nullptr, kSampleRate);
        Dispatch(effSetBlockSize, 0, kBlock);
        Dispatch(effMainsChanged, 0, 1);
        m_inputs.assign(static_cast<std::size_t>(std::max(0, m_effect->numInputs)), std::vector<float>(kBlock, 0.0f));
        m_outputs.assign(static_cast<std::size_t>(std::max(0, m_effect->numOutputs)), std::vector<float>(kBlock, 0.0f));
        for (auto& channel : m_inputs)
            m_inputPointers.push_back(channel.data());
        for (auto& channel : m_outputs)
            m_outputPointers.push_back(channel.data());
    }

    ~Host()
    {
        CloseEditor();
        if (m_display != nullptr)
        {
            XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
        }
        if (m_effect != nullptr)
        {
            Dispatch(effMainsChanged, 0, 0);
            Dispatch(effClose);
        }
        if (m_library != nullptr)
            dlclose(m_library);
    }

    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    bool Loaded() const { return m_effect != nullptr; }
    const std::string& Error() const { return m_error; }
    bool HasEditor() const { return m_effect != nullptr && (m_effect->flags & kFlagHasEditor) != 0; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // The editor's rectangle asked for, a window of that size made on the display and shown,
    // the editor opened in it.
    bool OpenEditor()
    {
        if (!HasEditor())
            return Fail("no editor");
        ERect* rect = nullptr;
        if (Dispatch(effEditGetRect, 0, 0, &rect) == 0 || rect == nullptr)
            return Fail("effEditGetRect gave no rectangle");
        m_width = rect->right - rect->left;
        m_height = rect->bottom - rect->top;
        if (m_width <= 0 || m_height <= 0)
            return Fail("an empty editor rectangle");
        m_display = XOpenDisplay(nullptr);
        if (m_display == nullptr)
            return Fail("no X display");
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, static_cast<unsigned>(m_width),
                                       static_cast<unsigned>(m_height), 0, 0, 0);
        XStoreName(m_display, m_window, "plain VST2 host");
        XSelectInput(m_display, m_window, ExposureMask | StructureNotifyMask);
        XMapWindow(m_display, m_window);
        // Mapped before the editor goes in, as hosts do.
        XEvent mapped;
        for (int i = 0; i < 400 && !XCheckTypedWindowEvent(m_display, m_window, MapNotify, &mapped); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_window))) == 0)
            return Fail("effEditOpen refused the window");
        m_editorOpen = true;
        return true;
    }

    // For the time given: X events handled, the editor idled and silent blocks processed about
    // every 20 ms, sizes the plug-in asked for applied to the window.
    PLAIN_HOST_ACROSS_BINARIES void Pump(std::chrono::milliseconds time)
    {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end)
        {
            if (m_display != nullptr)
            {
                while (XPending(m_display) > 0)
                {
                    XEvent event;
                    XNextEvent(m_display, &event);
                }
                const int w = gAskedWidth.exchange(0);
                const int h = gAskedHeight.exchange(0);
                if (w > 0 && h > 0)
                {
                    m_width = w;
                    m_height = h;
                    XResizeWindow(m_display, m_window, static_cast<unsigned>(w), static_cast<unsigned>(h));
                    XFlush(m_display);
                }
            }
            if (m_editorOpen)
                Dispatch(effEditIdle);
            if (m_effect != nullptr && m_effect->processReplacing != nullptr)
            {
                tInProcess = true;
                m_effect->processReplacing(m_effect, m_inputPointers.data(), m_outputPointers.data(), kBlock);
                tInProcess = false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The window's area as the screen shows it, 0xRRGGBB row by row (empty when it cannot be
    // read). Read from the root: the editor's own window may be of another depth than this
    // host's, whose image then leaves it undefined.
    std::vector<std::uint32_t> Grab()
    {
        std::vector<std::uint32_t> pixels;
        if (m_display == nullptr)
            return pixels;
        XSync(m_display, False);
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, static_cast<unsigned>(m_width),
                                  static_cast<unsigned>(m_height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return pixels;
        pixels.reserve(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height));
        for (int j = 0; j < m_height; ++j)
            for (int i = 0; i < m_width; ++i)
                pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, i, j) & 0xFFFFFFul));
        XDestroyImage(image);
        return pixels;
    }

    // The children of the host's window (the editor's own window while it is open).
    unsigned int Children()
    {
        if (m_display == nullptr)
            return 0;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(m_display, m_window, &root, &parent, &children, &count) != 0 && children != nullptr)
            XFree(children);
        return count;
    }

    // The editor closed; the host's window stays until the host goes.
    void CloseEditor()
    {
        if (m_editorOpen)
            Dispatch(effEditClose);
        m_editorOpen = false;
    }

private:
    PLAIN_HOST_ACROSS_BINARIES VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt);
    }

    bool Fail(const char* reason)
    {
        m_error = reason;
        return false;
    }

    void* m_library = nullptr;
    AEffect* m_effect = nullptr;
    std::string m_error;
    std::vector<std::vector<float>> m_inputs;
    std::vector<std::vector<float>> m_outputs;
    std::vector<float*> m_inputPointers;
    std::vector<float*> m_outputPointers;
    Display* m_display = nullptr;
    Window m_window = 0;
    bool m_editorOpen = false;
    int m_width = 0;
    int m_height = 0;
};

} // namespace PlainVst2Host

// ---------------------------------------------------------------------------------------------
// The test.

namespace KeltoVstStandardHostTests {

using namespace Morvane::Kelto;

// The same bounds as the window tests of kelto-host: text and anti-aliased edges may move by
// a pixel between the window's renderer and an image's.
constexpr int kTolerance = 24;
// How long the editor may take to look as it stays (the pads' icons shown at opening fade).
constexpr auto kShowBound = std::chrono::seconds(15);

juce::Image ToImage(const std::vector<std::uint32_t>& pixels, int w, int h)
{
    if (w <= 0 || h <= 0 || pixels.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
        return {};
    juce::Image image(juce::Image::ARGB, w, h, false);
    // One view for the whole image: a view a pixel costs seconds under the sanitizers.
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            data.setPixelColour(x, y, juce::Colour(0xFF000000u | pixels[static_cast<std::size_t>(y * w + x)]));
    return image;
}

int CountPixelsUnlike(const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData first(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData second(b, juce::Image::BitmapData::readOnly);
    int unlike = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            unlike += Morvane::Testing::IsNear(first.getPixelColour(x, y), second.getPixelColour(x, y), kTolerance) ? 0 : 1;
    return unlike;
}

TEST(KeltoVstStandardHost, OpensTheEditorInItsOwnWindowLookingAsTheMainPage)
{
    // The pointer starts at the screen's centre: on this screen it is off the window at the
    // corner, so no pad of the editor shows itself under the mouse.
    Morvane::Testing::PrivateXServer server { "1920x1200x24" };
    if (!server.Started())
        GTEST_SKIP() << "Xvfb cannot be run";
    Morvane::Testing::ScopedEnvironment environment;
    environment.Unset("WAYLAND_DISPLAY");
    environment.Set("DISPLAY", server.Display());

    Testing::InstallContent();
    if (HasFatalFailure())
        return;
    {
        // As the pictures were made: no start screen, the sequencer following the host.
        ZRKParameterHandler preferences(0);
        preferences.SetParameter(ParamId::ShowStartScreen, 0.0f);
        preferences.SetParameter(ParamId::HostSync, 1.0f);
    }
    const juce::Image reference = juce::ImageFileFormat::loadFrom(
        juce::File(KELTO_SOURCE_DIR).getChildFile("editor/integration/tests/reference/editor-main.png"));
    ASSERT_TRUE(reference.isValid());

    PlainVst2Host::Host host(KELTO_VST_LIBRARY);
    ASSERT_TRUE(host.Loaded()) << host.Error();
    ASSERT_TRUE(host.OpenEditor()) << host.Error();
    EXPECT_EQ(host.Width(), reference.getWidth());
    EXPECT_EQ(host.Height(), reference.getHeight());
    host.Pump(std::chrono::milliseconds(100));
    EXPECT_EQ(host.Children(), 1u) << "the editor's window in the host's";

    const int mostUnlike = reference.getWidth() * reference.getHeight() / 50;
    juce::Image seen;
    int unlike = reference.getWidth() * reference.getHeight();
    const auto deadline = std::chrono::steady_clock::now() + kShowBound;
    do
    {
        host.Pump(std::chrono::milliseconds(300));
        seen = ToImage(host.Grab(), host.Width(), host.Height());
        if (seen.isValid() && seen.getWidth() == reference.getWidth() && seen.getHeight() == reference.getHeight())
            unlike = CountPixelsUnlike(seen, reference);
    } while (unlike > mostUnlike && std::chrono::steady_clock::now() < deadline);

    RecordProperty("pixels_unlike_the_picture", unlike);
    if (unlike > mostUnlike && seen.isValid())
    {
        // Kept in the build tree to be looked at: the test's own folders go with it.
        const juce::File written =
            juce::File(KELTO_BUILD_LIBRARY_DIR).getSiblingFile("test-grabs").getChildFile("plain-host-editor-main.png");
        written.getParentDirectory().createDirectory();
        written.deleteFile();
        juce::FileOutputStream out(written);
        juce::PNGImageFormat().writeImageToStream(seen, out);
        ADD_FAILURE() << "grabbed into " << written.getFullPathName();
    }
    EXPECT_LE(unlike, mostUnlike);

    host.CloseEditor();
    host.Pump(std::chrono::milliseconds(100));
    EXPECT_EQ(host.Children(), 0u) << "the editor's window left after effEditClose";
}

} // namespace KeltoVstStandardHostTests
