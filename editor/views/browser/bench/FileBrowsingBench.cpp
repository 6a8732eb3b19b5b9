// The disk browser's file list: reading a folder of 10,000 files up to the list's last change
// message, and a repaint of the visible rows of a folder of 1,000 in the product's dialog look (the heap calls of
// one repaint counted; JUCE's renderer and its file list allocate on their own).

#include "editor/views/browser/FileList.h"

#include "editor/shell/look/ZRKLookAndFeel.h"
#include "ui/testing/WidgetScopes.h"

#include "RepaintBench.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Morvane::Kelto;

class IgnoringBrowser final : public ZRKFileBrowserListener
{
public:
    void SelectionChanged(const juce::File&, juce::Component*, bool, bool) override {}
    void FileClicked(const juce::File&, juce::Component*) override {}
    void FileDoubleClicked(const juce::File&, juce::Component*) override {}
    void AddToFavorites(const juce::File&) override {}
};

// A temporary folder of audio file names, made once and removed at exit.
struct FilesFolder
{
    explicit FilesFolder(int count)
    {
        file.createDirectory();
        for (int i = 0; i < count; ++i)
            file.getChildFile("sample-" + juce::String(i).paddedLeft('0', 5) + ".wav").create();
    }
    ~FilesFolder() { file.deleteRecursively(); }
    juce::File file = juce::File::createTempFile("views-bench-files");
};

const juce::File& TenThousandFiles()
{
    static const FilesFolder folder(10000);
    return folder.file;
}

// Enough for every visible row and a scroll bar, quick to list.
const juce::File& ThousandFiles()
{
    static const FilesFolder folder(1000);
    return folder.file;
}

void AwaitListing(ZRKFolderContents& list)
{
    while (list.IsStillLoading())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    // The last change message.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}

void BM_ListTenThousandFiles(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    const juce::File& folder = TenThousandFiles();
    IgnoringBrowser browser;
    for (auto _ : state)
    {
        ZRKFileListComponent list(browser, nullptr, folder.getFullPathName());
        AwaitListing(list.GetContents());
        if (list.GetContents().GetNumFiles() != 10000)
            state.SkipWithError("not every file listed");
    }
}
BENCHMARK(BM_ListTenThousandFiles)->Unit(benchmark::kMillisecond);

void BM_RepaintFileListRows(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Morvane::Testing::ScopedSkinSingletons singletons;
    CreateZRKDialogLookAndFeel();
    {
        IgnoringBrowser browser;
        ZRKFileListComponent list(browser, nullptr, ThousandFiles().getFullPathName());
        list.setBounds(0, 0, 420, 400);
        list.setVisible(true);
        AwaitListing(list.GetContents());
        list.GetList().selectRow(3);
        state.counters["rows"] = double(list.GetList().getNumRowsOnScreen());
        Morvane::Testing::BenchmarkRepaint(state, list);
    }
    DeleteZRKDialogLookAndFeel();
}
BENCHMARK(BM_RepaintFileListRows)->Unit(benchmark::kMicrosecond);

} // namespace
