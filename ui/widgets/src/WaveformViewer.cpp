/*
 * Shows one audio file, or the audio files of a folder, as waveforms side by side, each as wide as
 * its share of the total duration. A new path reaches the viewer through its slot; it drops the
 * old waveforms and makes one per file, and each opens a reader and hands it to a JUCE thumbnail.
 * The thumbnail is filled on the cache's thread and reports by change messages, upon which the
 * waveform redraws its cached image. Waveforms know the viewer only by reference and their own
 * index, which is also what the selection and the outgoing signal carry.
 */
#include "ui/widgets/WaveformViewer.h"

#include "ui/skin/UIBuilder.h"

#include "base/core/Log.h"
#include "sampleserver/AudioFile.h"
#include "sampleserver/FileLayer.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

// The most frames one pass of readSamples handles, which bounds its buffers: a request for 10000
// frames is served as 4096, 4096 and 1808.
constexpr int kChunkFrames = 4096;

// A sample file of the sample server as JUCE's reader: floats, mono or stereo.
class SampleFileReader final : public juce::AudioFormatReader
{
public:
    // Takes over the open file, which the destructor closes, so the caller must not close it
    // afterwards. The base class gets a null stream because the data comes through m_helper.
    SampleFileReader(std::FILE* file, const StreamingService::AudioFileHeader& header)
        : AudioFormatReader(nullptr, "Sample file"), m_helper(file, header)
    {
        sampleRate = header.sampleRate;
        // Together with usesFloatingPointData this tells JUCE that the 32-bit values readSamples
        // leaves in the int buffers are floats.
        bitsPerSample = 32;
        lengthInSamples = header.frames;
        numChannels = static_cast<unsigned int>(header.channels);
        usesFloatingPointData = true;
        m_bytesPerFrame = static_cast<std::size_t>(header.BytesPerFrame());
    }

    ~SampleFileReader() override { StreamingService::CloseFileCounted(m_helper.file); }

    // Copies the wanted frames chunk by chunk into the destination channels. JUCE may pass null
    // for a channel it does not want, and such a channel is skipped.
    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        // The chunk buffers are made by the first read, on the thumbnail's thread: a folder's
        // readers cost the message thread only their headers.
        if (m_left.empty())
        {
            // The three buffers are sized together and once, so an empty m_left stands for all of
            // them. This one holds a chunk as it lies in the file.
            m_bytes.resize(static_cast<std::size_t>(kChunkFrames) * m_bytesPerFrame);
            m_left.resize(kChunkFrames);
            m_right.resize(kChunkFrames);
        }
        int done = 0;
        while (done < numSamples)
        {
            const int n = std::min(kChunkFrames, numSamples - done);
            // A mono file has no second channel to fill, hence the null pointer.
            m_helper.ReadFrames(m_left.data(), numChannels > 1 ? m_right.data() : nullptr, m_bytes.data(), n,
                                startSampleInFile + done);
            for (int channel = 0; channel < numDestChannels; ++channel)
                if (destChannels[channel] != nullptr)
                {
                    // Every destination channel but the second of a stereo file takes the left
                    // data, so a mono file asked for two channels gives the same signal on both.
                    const std::vector<float>& source = channel == 1 && numChannels > 1 ? m_right : m_left;
                    // The int pointers really address floats. The offset into the destination
                    // moves on by done, in step with the position in the file.
                    auto* target = reinterpret_cast<float*>(destChannels[channel]) + startOffsetInDestBuffer + done;
                    std::copy_n(source.data(), n, target);
                }
            done += n;
        }
        return true;
    }

private:
    StreamingService::AudioFileHelper m_helper;
    std::size_t m_bytesPerFrame;
    std::vector<std::uint8_t> m_bytes;
    std::vector<float> m_left;
    std::vector<float> m_right;
};

// Compares exactly, so callers pass the extension in lower case and with its dot.
bool IsSampleFileExtension(const juce::String& extension)
{
    return extension == ".wav" || extension == ".aif" || extension == ".aiff" || extension == ".aifc";
}

} // namespace

// Judges by the extension alone and opens nothing: a file accepted here may still get no reader
// from CreateWaveformReader.
bool IsWaveformFile(const juce::File& file)
{
    const juce::String extension = file.getFileExtension().toLowerCase();
    return IsSampleFileExtension(extension) || extension == ".ogg";
}

// Gives a reader owned by the caller, or null for another extension, a file that does not open or
// a header that is refused.
std::unique_ptr<juce::AudioFormatReader> CreateWaveformReader(const juce::File& file)
{
    const juce::String extension = file.getFileExtension().toLowerCase();
    if (IsSampleFileExtension(extension))
    {
        std::FILE* opened = StreamingService::OpenFileRetrying(file.getFullPathName().toRawUTF8(), "rb");
        if (opened == nullptr)
            return nullptr;
        StreamingService::AudioFileHeader header;
        // SampleFileReader has buffers for two channels, and the duration is later divided by the
        // rate, so other channel counts and a rate of zero are refused here.
        if (StreamingService::ReadAudioFileHeader(opened, &header) != 0 || header.sampleRate <= 0.0f ||
            header.channels < 1 || header.channels > 2)
        {
            // No reader has taken the file yet, so it has to be closed on this path.
            StreamingService::CloseFileCounted(opened);
            return nullptr;
        }
        return std::make_unique<SampleFileReader>(opened, header);
    }
    if (extension == ".ogg")
    {
        auto stream = std::make_unique<juce::FileInputStream>(file);
        if (!stream->openedOk())
            return nullptr;
        juce::OggVorbisAudioFormat ogg;
        // The stream stays ours when the reader refuses it, and becomes the reader's when taken.
        std::unique_ptr<juce::AudioFormatReader> reader(ogg.createReaderFor(stream.get(), false));
        if (reader != nullptr)
            (void)stream.release();
        return reader;
    }
    return nullptr;
}

// The path serves as the component's name and as the file to open. Without a reader the thumbnail
// gets no source, and the waveform still takes its place in the viewer.
Waveform::Waveform(const std::string& path, WaveformViewer& viewer, int index, juce::AudioFormatManager& formats,
                   juce::AudioThumbnailCache& cache)
    : SmartComponent(path),
      m_thumbnail(std::make_unique<juce::AudioThumbnail>(kSourceSamplesPerThumbnailSample, formats, cache)),
      m_viewer(viewer),
      m_index(index)
{
    const juce::File file(juce::String::fromUTF8(path.c_str()));
    if (std::unique_ptr<juce::AudioFormatReader> reader = CreateWaveformReader(file))
    {
        // Keeps the division valid and the duration positive: 96000 frames at 48000 Hz give 2.0
        // seconds.
        if (reader->sampleRate > 0.0 && reader->lengthInSamples > 0)
            m_duration = static_cast<double>(reader->lengthInSamples) / reader->sampleRate;
        // The cache's thread reads the file from here on; the thumbnail owns the reader.
        m_thumbnail->setReader(reader.release(), file.hashCode64());
    }
    // The thumbnail sends its changes while the file is being read, so the picture fills in
    // gradually.
    m_thumbnail->addChangeListener(this);
}

Waveform::~Waveform()
{
    // The thumbnail goes first, here in the body, while the members it might still reach are
    // alive.
    m_thumbnail->removeChangeListener(this);
    m_thumbnail.reset();
}

// Draws the thumbnail into the cache image. Besides a new size, fresh thumbnail data and a change
// of direction also come through here.
void Waveform::ResizeChildren()
{
    if (m_duration <= 0.0 || getWidth() <= 0)
        return;
    CreateCacheImage();
    juce::Graphics* g = CreateCacheGraphics();
    if (g == nullptr)
        return;
    g->setColour(juce::Colour(kColour));
    // Mirrors the drawing for reversed playback: x becomes -x and is then moved right by the
    // width, so at a width of 200 the point 50 lands on 150.
    if (m_reversed)
        g->addTransform(juce::AffineTransform::scale(-1.0f, 1.0f).translated(static_cast<float>(getWidth()), 0.0f));
    // Draws the whole duration of channel 0; a stereo file is shown by its first channel.
    m_thumbnail->drawChannel(*g, getLocalBounds(), 0.0, m_duration, 0, 1.0f);
    repaint();
}

void Waveform::changeListenerCallback(juce::ChangeBroadcaster*)
{
    RunGuarded("changeListenerCallback", [this] { ResizeChildren(); });
}

void Waveform::mouseDoubleClick(const juce::MouseEvent&)
{
    RunGuarded("mouseDoubleClick", [this] { m_viewer.OnDoubleClick(m_index); });
}

// The format manager owns the format it is given. WAV and AIFF files need no entry, as
// CreateWaveformReader builds their reader itself.
WaveformViewer::WaveformViewer(const std::string& name) : SmartComponent(name)
{
    m_formats.registerFormat(new juce::OggVorbisAudioFormat(), false);
    RegisterSignal<void(int)>("SelectWaveform", kSignalInt, &m_selectSignal);
    RegisterSlot<void(const std::string&)>("FileChanged", kSignalString, [this](const std::string& path) {
        RunGuarded("FileChanged", [this, &path] { FileChanged(path); });
    });
}

WaveformViewer::~WaveformViewer()
{
    // The children are detached and destroyed in the body, before the cache and the formats that
    // their thumbnails refer to, whatever the order of the members.
    for (const auto& waveform : m_waveforms)
        removeChildComponent(waveform.get());
    m_waveforms.clear();
}

std::unique_ptr<SmartComponent> WaveformViewer::Create(XmlNode*, const std::string& name, UIBuilder&)
{
    return std::make_unique<WaveformViewer>(name);
}

// Replaces the waveforms by those of the new path; an empty path just clears the viewer. A path
// equal to the present one changes nothing, so an empty path sent in between forces a reload.
void WaveformViewer::FileChanged(const std::string& path)
{
    if (path == m_sourcePath)
        return;
    m_sourcePath = path;
    for (const auto& waveform : m_waveforms)
        removeChildComponent(waveform.get());
    m_waveforms.clear();
    repaint();
    if (path.empty())
        return;
    // With an error code the call does not throw, and a path that cannot be examined counts as a
    // single file.
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
    {
        std::vector<std::filesystem::path> files;
        std::filesystem::directory_iterator it(path, error);
        // An error ends the listing, but the files gathered up to then are still shown.
        for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error))
        {
            // Kept apart from the loop's error, so that one entry whose type cannot be read does
            // not end the listing.
            std::error_code typeError;
            if (!it->is_directory(typeError) && !it->path().filename().string().starts_with("."))
                files.push_back(it->path());
        }
        if (error)
            CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, LogFileBaseName(__FILE__), ':', __LINE__,
                                                     " [ Morvane::JuceMorvaneLib::WaveformViewer::FileChanged ] ",
                                                     "an error occured while trying to iter through the path: ", path);
        // Name order, whatever order the file system lists them in.
        std::sort(files.begin(), files.end(),
                  [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
        // The names compare character by character, so "10.wav" comes before "2.wav". Files of
        // other kinds are turned away by AddWaveform and use up no index.
        for (const std::filesystem::path& file : files)
            AddWaveform(file.string());
    }
    else
        AddWaveform(path);
    // The viewer's own size has not changed, so the new children must be given their bounds from
    // here.
    if (!m_waveforms.empty())
        ResizeChildren();
}

bool WaveformViewer::AddWaveform(const std::string& path)
{
    if (!IsWaveformFile(juce::File(juce::String::fromUTF8(path.c_str()))))
        return false;
    // Made with the first waveform, as the cache runs a thread that an empty viewer does not need.
    if (m_cache == nullptr)
        m_cache = std::make_unique<juce::AudioThumbnailCache>(kThumbnailCacheSize);
    // The count before the insertion is the new waveform's index. It stays right because the list
    // is only appended to or cleared as a whole.
    auto waveform =
        std::make_unique<Waveform>(path, *this, static_cast<int>(m_waveforms.size()), m_formats, *m_cache);
    addAndMakeVisible(*waveform);
    m_waveforms.push_back(std::move(waveform));
    return true;
}

// Shares the width by duration: in a viewer 300 wide, files of 1 and 2 seconds get 100 and 200
// pixels.
void WaveformViewer::ResizeChildren()
{
    if (m_waveforms.empty())
        return;
    double total = 0.0;
    for (const auto& waveform : m_waveforms)
        total += waveform->GetDuration();
    // Written as a negation so that a total that is not a number is turned away as well as zero.
    if (!(total > 0.0))
        return;
    int x = 0;
    for (const auto& waveform : m_waveforms)
    {
        // Truncation keeps the sum within the viewer: three equal files in 100 pixels get 33 each,
        // and one pixel stays free at the right.
        const int w = static_cast<int>(getWidth() * waveform->GetDuration() / total);
        if (w > 0)
            waveform->setBounds(x, 0, w, getHeight());
        x += w;
    }
}

// Finds the positions by adding up the children's widths, as ResizeChildren laid them out. The
// selected one gets a grey field, and a line closes each.
void WaveformViewer::PaintComponent(juce::Graphics& g)
{
    int x = 0;
    for (std::size_t i = 0; i < m_waveforms.size(); ++i)
    {
        const int w = m_waveforms[i]->getWidth();
        if (static_cast<int>(i) == m_selectedIndex)
        {
            g.setColour(juce::Colour::fromRGB(128, 128, 128).withAlpha(0.3f));
            g.fillRect(x, 0, w, getHeight());
        }
        x += w;
        g.setColour(juce::Colour::fromRGB(128, 128, 128));
        g.drawVerticalLine(x, 0.0f, static_cast<float>(getHeight()));
    }
}

// A negative index passes the check and clears the selection, since no waveform matches it when
// painting. With notify set, listeners receive that negative index too.
void WaveformViewer::SelectWaveform(int index, bool notify)
{
    if (m_waveforms.empty() || index >= static_cast<int>(m_waveforms.size()))
        return;
    m_selectedIndex = index;
    repaint();
    if (notify)
        m_selectSignal(index);
}

void WaveformViewer::SetWaveformDisplayFlag(int index, bool reversed)
{
    // Unlike in SelectWaveform, the index is used to reach an element, so negative values must be
    // refused.
    if (index < 0 || index >= static_cast<int>(m_waveforms.size()))
        return;
    Waveform& waveform = *m_waveforms[static_cast<std::size_t>(index)];
    waveform.SetReversed(reversed);
    waveform.ResizeChildren();
}

// Called by a Waveform with its own index, which starts at 0, so only the upper bound is checked.
// The signal goes out even if that waveform was already selected.
void WaveformViewer::OnDoubleClick(int index)
{
    if (index >= static_cast<int>(m_waveforms.size()))
        return;
    m_selectedIndex = index;
    repaint();
    m_selectSignal(index);
}

} // namespace Morvane::JuceMorvaneLib
