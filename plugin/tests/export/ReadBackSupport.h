#pragma once

// Reading back what the plug-in writes with programs and libraries other than its own:
// libsndfile and the sox command for audio files, libsmf for Standard MIDI Files.

#include <juce_core/juce_core.h>

#include <sndfile.h>
#include <smf.h>

#include <vector>

namespace Morvane::Kelto::Testing {

// An audio file as libsndfile reads it; `opened` false when it cannot.
struct SndfileAudio
{
    bool opened = false;
    int format = 0; // SF_FORMAT_* type | subtype
    int channels = 0;
    int rate = 0;
    long long frames = 0;
    std::vector<float> left; // the first channel
};

inline SndfileAudio ReadWithSndfile(const juce::File& file)
{
    SndfileAudio audio;
    SF_INFO info {};
    SNDFILE* handle = sf_open(file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (handle == nullptr)
        return audio;
    audio.opened = true;
    audio.format = info.format;
    audio.channels = info.channels;
    audio.rate = info.samplerate;
    audio.frames = info.frames;
    std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(handle, frames.data(), info.frames);
    sf_close(handle);
    for (std::size_t i = 0; i < frames.size(); i += static_cast<std::size_t>(info.channels))
        audio.left.push_back(frames[i]);
    return audio;
}

// One field of "sox --info" (-t type, -r rate, -c channels, -s samples, -e encoding, -b bits),
// trimmed; empty when sox cannot read the file.
inline juce::String SoxInfo(const juce::File& file, const char* field)
{
    juce::ChildProcess sox;
    if (!sox.start(juce::StringArray { "sox", "--info", field, file.getFullPathName() }))
        return {};
    const juce::String output = sox.readAllProcessOutput();
    if (!sox.waitForProcessToFinish(30000) || sox.getExitCode() != 0)
        return {};
    return output.trim();
}

// A note-on as libsmf reads it.
struct SmfNote
{
    int track = 0;
    int pulses = 0;
    int channel = 0; // 1-16
    int note = 0;
    int velocity = 0;
};

struct SmfContents
{
    bool opened = false;
    int ppqn = 0;
    std::vector<SmfNote> notes;
};

inline SmfContents ReadWithSmf(const juce::File& file)
{
    SmfContents contents;
    smf_t* smf = smf_load(file.getFullPathName().toRawUTF8());
    if (smf == nullptr)
        return contents;
    contents.opened = true;
    contents.ppqn = smf->ppqn;
    while (smf_event_t* event = smf_get_next_event(smf))
    {
        if (smf_event_is_metadata(event) || event->midi_buffer_length < 3)
            continue;
        const unsigned char status = event->midi_buffer[0];
        if ((status & 0xF0) == 0x90 && event->midi_buffer[2] != 0)
            contents.notes.push_back({ event->track_number, event->time_pulses, (status & 0x0F) + 1,
                                       event->midi_buffer[1], event->midi_buffer[2] });
    }
    smf_delete(smf);
    return contents;
}

} // namespace Morvane::Kelto::Testing
