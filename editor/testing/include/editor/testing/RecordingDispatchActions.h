/*
 * Stands in for the plug-in side of the dispatch and keeps a trace of what was asked. Most
 * overrides turn their arguments into one line of text and append it to a shared list, so a test
 * can compare the calls as well as their order. Numbers go through one private helper and text
 * through another, and both leave the list alone while recording is switched off. The two methods
 * that return a value look it up in public maps, whether or not recording is on.
 */
#pragma once

// What the editor's GUI-message dispatch asks of the plug-in, recorded as text ("TriggerPad 3
// 100"), for its tests and fuzz target. The routing byte and the pack samples' lengths are
// settable answers.

#include "editor/shell/core/EditorMessageDispatch.h"

#include <map>
#include <string>
#include <vector>

namespace Morvane::Testing {

class RecordingDispatchActions : public Kelto::DispatchActions
{
public:
    // In call order. Nothing here empties the list, so a test that reuses the object clears it
    // between steps.
    std::vector<std::string> calls;
    // GetPadRoutingByte's answer by pad (-1 unless set).
    std::map<int, int> routingBytes;
    // LoadPackSample's answer by layer (1000 + layer unless set).
    std::map<int, int> packLengths;
    // Keeps only the names of the calls (no arguments) when false; the fuzz target records
    // nothing at all.
    bool record = true;

    // The message's content is left out: an entry shows that a load was asked for, not which one.
    void PerformSampleLoad(const TQGuiMessage&) override { Add("PerformSampleLoad"); }
    // The bool is written as a number, so switching id 5 on gives "SetControlState 5 1".
    void SetControlState(Kelto::ParamId id, bool on) override { Add("SetControlState", id.value, on); }
    void RefreshControlParameter(int pad, int type) override { Add("RefreshControlParameter", pad, type); }
    void TriggerPad(int pad, int velocity) override { Add("TriggerPad", pad, velocity); }
    void ReleasePad(int pad) override { Add("ReleasePad", pad); }
    void SendPadPressure(int pad, int pressure) override { Add("SendPadPressure", pad, pressure); }
    void ChangeEffectSlot(int program, int slot, int kind) override { Add("ChangeEffectSlot", program, slot, kind); }
    void WriteEffectParameter(int program, int slot, int parameter, std::int16_t value) override
    {
        Add("WriteEffectParameter", program, slot, parameter, value);
    }
    void WriteModuleParameter(int program, int position, int parameter, std::int16_t value) override
    {
        Add("WriteModuleParameter", program, position, parameter, value);
    }
    void LoadInstrumentFromSource(int source, int slot, int pad) override
    {
        Add("LoadInstrumentFromSource", source, slot, pad);
    }
    void SendTextCommand(const juce::String& text) override { AddText("SendTextCommand", text); }
    // Only the file's name is kept, so the expected text does not depend on the folder a test
    // writes to: song.wav with bank 1 and pattern 2 gives "StartAudioExport song.wav 1 2".
    void StartAudioExport(const juce::File& file, int bank, int pattern) override
    {
        AddText("StartAudioExport", file.getFileName() + " " + juce::String(bank) + " " + juce::String(pattern));
    }
    void StopAudioExport() override { Add("StopAudioExport"); }
    int GetPadRoutingByte(int pad) override
    {
        // Looked up with find because operator[] would insert a 0 for an unset pad and answer that
        // instead of -1. The question itself is not recorded.
        const auto found = routingBytes.find(pad);
        return found != routingBytes.end() ? found->second : -1;
    }
    void AddPadRoutingConnection(int pad) override { Add("AddPadRoutingConnection", pad); }
    void RemovePadRoutingConnection(int pad) override { Add("RemovePadRoutingConnection", pad); }
    void NotifyPadRouting(int pad, int mode) override { Add("NotifyPadRouting", pad, mode); }
    void RefreshLongestSample(int pad) override { Add("RefreshLongestSample", pad); }
    void MoveCopySwapInstruments(int operation, int source, int destination) override
    {
        Add("MoveCopySwapInstruments", operation, source, destination);
    }
    void LoadSampleKit(const juce::StringArray& files) override
    {
        juce::StringArray names;
        for (const juce::String& file : files)
            names.add(juce::File(file).getFileName());
        AddText("LoadSampleKit", names.joinIntoString(" "));
    }
    int LoadPackSample(int pad, int layer, const juce::File& file) override
    {
        AddText("LoadPackSample", juce::String(pad) + " " + juce::String(layer) + " " + file.getFileName());
        // The answer depends on the layer alone, not on the pad. Unset layers differ from each
        // other (layer 2 gives 1002), so a length can be traced back to its layer.
        const auto found = packLengths.find(layer);
        return found != packLengths.end() ? found->second : 1000 + layer;
    }
    void SetPadSampleLength(int pad, int milliseconds) override { Add("SetPadSampleLength", pad, milliseconds); }
    void RefreshContent() override { Add("RefreshContent"); }

private:
    // Takes whatever casts to int, such as bool or std::int16_t. Without values the fold adds
    // nothing and the entry is the bare name.
    template <class... Ints>
    void Add(const char* name, Ints... values)
    {
        if (!record)
            return;
        std::string call = name;
        ((call += " " + std::to_string(static_cast<int>(values))), ...);
        calls.push_back(call);
    }
    // Puts a space after the name even when the text is empty, so the entry for an empty text ends
    // in a space.
    void AddText(const char* name, const juce::String& text)
    {
        if (record)
            calls.push_back(std::string(name) + " " + text.toStdString());
    }
};

} // namespace Morvane::Testing
