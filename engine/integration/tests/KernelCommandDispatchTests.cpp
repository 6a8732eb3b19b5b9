// The product kernel's requests from the editor (command 83 and its sub-kinds): pad presses
// and releases reach the processor as control events, the parameter check answers with a
// settled or a changed event, unknown sub-kinds are dropped and counted.

#include "KitKernel.h"

#include "engine/plumbing/KernelMessage.h"
#include "testing/AllocationWatch.h"
#include "testing/ThreadWatch.h"

#include <gtest/gtest.h>

#include "engine/modules/ModuleSlotTable.h"
#include "engine/product/KernelSampleBank.h"
#include "engine/product/PatternPlayer.h"
#include "engine/product/ParameterTranslation.h"
#include "engine/product/SampleEditorListener.h"
#include "engine/product/SamplePreviewSource.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace Morvane::Kelto {
namespace {

using Testing::KitKernel;

std::uint32_t Command83(int subKind, int b2 = 0, int b3 = 0)
{
    return 83u | static_cast<std::uint32_t>(subKind) << 8 | static_cast<std::uint32_t>(b2) << 16 |
           static_cast<std::uint32_t>(b3) << 24;
}

TEST(KernelCommandDispatch, PadPressAndReleaseBecomeControlEventsOfTheirPad)
{
    auto kit = std::make_unique<KitKernel>();
    EXPECT_EQ(kit->DispatchCommand(Command83(31, 63, 100), {}), 0);
    EXPECT_EQ(kit->DispatchCommand(Command83(32, 63, 0), {}), 0);
    ASSERT_EQ(kit->processor.controlEvents.size(), 2u);
    const auto& press = kit->processor.controlEvents[0];
    const auto& release = kit->processor.controlEvents[1];
    EXPECT_EQ(press.id, 3049);
    EXPECT_EQ(press.status, 0x90);
    EXPECT_EQ(press.velocity, 100);
    EXPECT_EQ(press.source, 2);
    EXPECT_EQ(release.id, 3049);
    EXPECT_EQ(release.status, 0x80);
}

// The kernel's start names each part's four sample records for the modules; a part's record
// lives in that part's own program, so a mix-up of the part numbering shows here.
TEST(KernelCommandDispatch, TheStartNamesEachPartsSampleRecords)
{
    auto kit = std::make_unique<KitKernel>();
    const KernelGlobals* globals = kit->Globals();
    ASSERT_NE(globals, nullptr);
    for (int p = 0; p < KernelGlobals::kPartCount; ++p)
    {
        const PartSampleRecords& records = globals->partRecords[p];
        EXPECT_EQ(records.instrument, kit->GetModuleRecord(p + 1, kSampleInstrumentSlot)) << p;
        EXPECT_EQ(records.zoneGroup, kit->GetModuleRecord(p + 1, kFirstSampleZoneGroupSlot)) << p;
        EXPECT_EQ(records.zone, kit->GetModuleRecord(p + 1, kFirstSampleZoneSlot)) << p;
        EXPECT_EQ(records.sample, kit->GetModuleRecord(p + 1, kFirstSampleSlot)) << p;
        EXPECT_NE(records.sample, nullptr) << p;
    }
    EXPECT_NE(globals->partRecords[0].sample, globals->partRecords[1].sample);
}

TEST(KernelCommandDispatch, ParameterCheckAnswersSettledOrChanged)
{
    auto kit = std::make_unique<KitKernel>();
    kit->parameters.values[40] = 0.25f;
    const std::uint32_t same[] = {40, std::bit_cast<std::uint32_t>(0.25f)};
    const std::uint32_t other[] = {40, std::bit_cast<std::uint32_t>(0.5f)};
    EXPECT_EQ(kit->DispatchCommand(Command83(36), same), 0);
    EXPECT_EQ(kit->DispatchCommand(Command83(36), other), 0);
    EXPECT_EQ(kit->DispatchCommand(Command83(36), std::span<const std::uint32_t>(same, 1)), 0) << "cut short";
    kit->Block();

    std::vector<KernelMessage> events;
    KernelMessage message;
    while (kit->Proxy().PopKernelEvent(message))
        if (message.GetByte(0) == 83 && (message.GetByte(1) == 34 || message.GetByte(1) == 35))
            events.push_back(message);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].words[0], 16);
    EXPECT_EQ(events[0].GetByte(1), 35);
    EXPECT_EQ(events[0].words[2], 40);
    EXPECT_EQ(std::bit_cast<float>(events[0].words[3]), 0.25f);
    EXPECT_EQ(events[1].words[0], 20);
    EXPECT_EQ(events[1].GetByte(1), 34);
    EXPECT_EQ(std::bit_cast<float>(events[1].words[3]), 0.25f);
    EXPECT_EQ(events[1].words[4], 0);
}

// Leaving mute mode saves the mutes and clears them. A mute edited just before is a change
// still open: it ends at the edited value before the clear starts a change of its own, so
// the edit is not lost in a change that ends where it began. Values the switch keeps end
// nothing.
TEST(KernelCommandDispatch, AModeSwitchEndsTheOpenChangesOfTheValuesItRewrites)
{
    auto kit = std::make_unique<KitKernel>();
    constexpr int kMute1 = ParamId::MixerInstTrack1Mute;
    constexpr int kSolo3 = ParamId::MixerInstTrack1Solo + 2;
    kit->parameters.values[ParamId::PadMode] = 2.0f;
    kit->OnParameterChanged(ParamId::PadMode, 2.0f, false);
    kit->parameters.values[kMute1] = 1.0f; // the pad click of mute mode
    kit->services.calls.clear();
    kit->processor.writes.clear();
    kit->parameters.values[ParamId::PadMode] = 0.0f;
    kit->OnParameterChanged(ParamId::PadMode, 0.0f, false);
    kit->Block();

    std::vector<KernelMessage> ended;
    KernelMessage message;
    while (kit->Proxy().PopKernelEvent(message))
        if (message.GetByte(0) == 83 && message.GetByte(1) == 35)
            ended.push_back(message);
    ASSERT_EQ(ended.size(), 1u) << "only the mute the switch clears";
    EXPECT_EQ(ended[0].words[2], kMute1);
    EXPECT_EQ(std::bit_cast<float>(ended[0].words[3]), 1.0f) << "ends at the edited value";
    EXPECT_EQ(kit->services.calls, std::vector<std::string> { "Settled " + std::to_string(kMute1) });
    EXPECT_EQ(kit->parameters.values[kMute1], 0.0f);

    // Back into mute mode: the saved mute returns and a solo is cleared, each ending what was
    // open for it, in the order of the writes.
    kit->parameters.values[kSolo3] = 1.0f;
    kit->services.calls.clear();
    kit->parameters.values[ParamId::PadMode] = 2.0f;
    kit->OnParameterChanged(ParamId::PadMode, 2.0f, false);
    EXPECT_EQ(kit->parameters.values[kMute1], 1.0f);
    EXPECT_EQ(kit->parameters.values[kSolo3], 0.0f);
    EXPECT_EQ(kit->services.calls, (std::vector<std::string> { "Settled " + std::to_string(kMute1),
                                                               "Settled " + std::to_string(kSolo3) }));
}

TEST(KernelCommandDispatch, UnknownSubKindsAreDroppedAndCountedNotFatal)
{
    auto kit = std::make_unique<KitKernel>();
    for (int subKind : {4, 9, 16, 34, 35, 46, 127})
        EXPECT_EQ(kit->DispatchCommand(Command83(subKind), {}), 0) << subKind;
    for (int subKind : {2, 3, 10, 11, 12, 13, 14, 15, 17, 30, 33, 44, 45})
        EXPECT_EQ(kit->DispatchCommand(Command83(subKind), {}), 0) << subKind;
    EXPECT_EQ(kit->GetDroppedCommandCount(), 7);
    EXPECT_EQ(kit->DispatchCommand(84, {}), -1) << "other commands are not the product's";
}

// Sub-kind 45 follows a whole-project transfer: every value of the state's parameter list and
// the tempo, as the store holds them when the kernel gets there, goes through the translation into the
// modules; the pattern and bank knobs queue nothing, the master filter type picks its chain.
TEST(KernelCommandDispatch, StoredParameterValuesAreTranslatedIntoTheModulesAsTheStoreHoldsThem)
{
    class Recorder : public KernelParameterTranslator
    {
    public:
        void Translate(ParamId id, float value, ModuleParamWrites&, int&, float&, int&) override
        {
            seen.push_back({id, value});
        }
        void StoreDisplay(ParamId, float, int) override {}
        void SetCurrentInstrument(int) override {}
        std::vector<std::pair<int, float>> seen;
    };
    constexpr int kMasterFilterType = 5;
    constexpr int kPatternKnob = 767;
    constexpr int kBankKnob = 768;
    auto kit = std::make_unique<KitKernel>();
    Recorder recorder;
    kit->SetParameterTranslator(&recorder);
    for (int id = 0; id < ZRKSoftwareKernel::kStoredParameterCount; ++id)
        kit->parameters.values[static_cast<std::size_t>(id)] = static_cast<float>(id % 7) / 7.0f;
    kit->parameters.values[kMasterFilterType] = 3.0f / 7.0f;
    kit->parameters.values[kPatternKnob] = 5.0f / 15.0f;
    kit->parameters.values[kBankKnob] = 2.0f / 3.0f;
    ASSERT_EQ(kit->MasterChainSelect(), 0);

    EXPECT_EQ(kit->DispatchCommand(Command83(45), {}), 0);
    EXPECT_EQ(kit->GetDroppedCommandCount(), 0);
    // The list without the two knobs, then the tempo, stored past it.
    ASSERT_EQ(recorder.seen.size(), static_cast<std::size_t>(ZRKSoftwareKernel::kStoredParameterCount - 1));
    for (const auto& [id, value] : recorder.seen)
    {
        EXPECT_NE(id, kPatternKnob);
        EXPECT_NE(id, kBankKnob);
        EXPECT_EQ(value, kit->parameters.values[static_cast<std::size_t>(id)]) << id;
    }
    EXPECT_EQ(recorder.seen.front().first, 0);
    EXPECT_EQ(recorder.seen[recorder.seen.size() - 2].first, ZRKSoftwareKernel::kStoredParameterCount - 1);
    EXPECT_EQ(recorder.seen.back().first, ParamId::MasterTempo);
    EXPECT_EQ(kit->MasterChainSelect(), 1);
    EXPECT_TRUE(kit->processor.writes.empty()) << "nothing queued, nothing set back";
    kit->SetParameterTranslator(nullptr);
}

// A layer's gain is a typed field of its Sample record. After a transfer the loaded record
// holds it: sub-kind 45 leaves it alone, whatever the store says, while a change of the
// parameter writes it and hands the same field to the model's side (whoever changed it: the
// model's record is what a saved project keeps); neither allocates, locks or opens a file.
TEST(KernelCommandDispatch, StoredValuesLeaveTypedFieldsToTheLoadedRecordsAChangeWritesThem)
{
    // What the model's side heard, kept without allocating.
    class FieldSink : public SampleEditorListener
    {
    public:
        void SetSampleInstrumentItemValue(int, const SampleInstrumentItem&, int, ModuleFieldValue&) override
        {
            ++itemEdits;
        }
        void SetTypedFieldFromParameter(int program, int slot, int parameter, const ModuleParamValue& value) override
        {
            ++fields;
            last = { program, slot, parameter, value.valueKind };
            std::memcpy(&lastValue, value.value.bytes, sizeof(lastValue));
        }
        int fields = 0;
        int itemEdits = 0;
        std::array<int, 4> last {};
        float lastValue = 0.0f;
    };
    class SinkOnly : public TranslationContext
    {
    public:
        explicit SinkOnly(SampleEditorListener& sink) : m_sink(sink) {}
        int GetCurrentInstrument() const override { return 0; }
        void SetCurrentInstrument(int) override {}
        float ReadParameterValue(ParamId) const override { return 0.0f; }
        const std::int16_t* ReadModuleRecord(int, int, int&) const override { return nullptr; }
        float ReadKnobAssignedValue(int, int, int) const override { return 0.0f; }
        const std::int16_t* ReadEffectSlotRecord(int, int) const override { return nullptr; }
        SampleEditorListener* GetModelEditSink() const override { return &m_sink; }
        void StoreValue(ParamId, float, int) override {}

    private:
        SampleEditorListener& m_sink;
    };

    static constexpr ParamId kLayerGain = ParamId::Pad1Layer1Gain;
    constexpr int kGainField = 10;
    constexpr int kGainByte = 24 + 40;
    class LayerGain : public KernelParameterTranslator
    {
    public:
        void Translate(ParamId id, float value, ModuleParamWrites& writes, int&, float&, int&) override
        {
            if (id != kLayerGain)
                return;
            ModuleParamWrite& w = writes[0];
            w.kind = kWriteTypedField;
            w.program = 1;
            w.slot = kFirstSampleSlot;
            w.parameter = kGainField;
            w.value = -1;
            w.fieldValue.valueKind = 8;
            std::memcpy(w.fieldValue.value.bytes, &value, sizeof(value));
        }
        void StoreDisplay(ParamId, float, int) override {}
        void SetCurrentInstrument(int) override {}
    };
    auto kit = std::make_unique<KitKernel>();
    LayerGain translator;
    kit->SetParameterTranslator(&translator);
    FieldSink sink;
    SinkOnly context(sink);
    kit->SetTranslationContext(&context);
    int length = 0;
    std::uint8_t* record = kit->GetModuleRecord(1, kFirstSampleSlot, &length);
    ASSERT_NE(record, nullptr);
    ASSERT_GE(length, kGainByte + 4);
    const auto gain = [&] {
        float g = 0.0f;
        std::memcpy(&g, record + kGainByte, sizeof(g));
        return g;
    };
    const float loaded = 1.0f;
    std::memcpy(record + kGainByte, &loaded, sizeof(loaded));
    kit->parameters.values[kLayerGain] = 0.5f; // a kit's stored value its record never took

    Morvane::Testing::AllocationWatch watch;
    EXPECT_EQ(kit->DispatchCommand(Command83(45), {}), 0);
    const float afterTransfer = gain();
    const int fieldsAfterTransfer = sink.fields;
    kit->OnParameterChanged(kLayerGain, 0.25f, false);
    watch.Stop();
    EXPECT_EQ(afterTransfer, loaded);
    EXPECT_EQ(fieldsAfterTransfer, 0) << "the loaded records are the model's already";
    EXPECT_EQ(gain(), 0.25f);
    EXPECT_EQ(sink.fields, 1);
    EXPECT_EQ(sink.last, (std::array<int, 4> { 1, kFirstSampleSlot, kGainField, 8 }));
    EXPECT_EQ(sink.lastValue, 0.25f);
    EXPECT_EQ(sink.itemEdits, 0);
    EXPECT_EQ(watch.Seen().Total(), 0) << watch.Seen();
    kit->SetTranslationContext(nullptr);
    kit->SetParameterTranslator(nullptr);
}

TEST(KernelCommandDispatch, ControllerSubKindsReachTheProcessorServices)
{
    struct Row
    {
        std::uint32_t word;
        std::vector<std::string> calls;
    };
    const std::vector<Row> rows = {
        {Command83(2, 0, 55), {"Value 55 1 0 1"}},
        {Command83(2, 1, 55), {"Value 55 0 0 1"}},
        {Command83(2, 2, 55), {}},
        {Command83(17, 2), {"Loaded 2"}},
        {Command83(17, 9), {"Loaded 9"}}, // the processor shows nothing for it
        {Command83(33), {"RefreshDisplay"}},
        {Command83(44, 3, 7), {"Refresh 3 7"}},
        {Command83(44, 16, 5), {}},
        {Command83(44, 17, 39), {}},
        {Command83(44, 3, 40), {}},
    };
    for (const Row& row : rows)
    {
        auto kit = std::make_unique<KitKernel>();
        EXPECT_EQ(kit->DispatchCommand(row.word, {}), 0);
        EXPECT_EQ(kit->services.calls, row.calls) << std::hex << row.word;
    }

    // Type 39 stands for every type, track 16 for every track (only with every type).
    auto kit = std::make_unique<KitKernel>();
    kit->DispatchCommand(Command83(44, 4, 39), {});
    ASSERT_EQ(kit->services.calls.size(), 39u);
    EXPECT_EQ(kit->services.calls.front(), "Refresh 4 0");
    EXPECT_EQ(kit->services.calls.back(), "Refresh 4 38");
    kit->services.calls.clear();
    kit->DispatchCommand(Command83(44, 16, 39), {});
    ASSERT_EQ(kit->services.calls.size(), 16u * 39u);
    EXPECT_EQ(kit->services.calls.back(), "Refresh 15 38");
}

TEST(KernelCommandDispatch, DisplayTextTakesItsWordsLowByteFirstAndAtMost128Bytes)
{
    const auto textWords = [](int n) {
        std::vector<std::uint32_t> payload {0x02000101u}; // touch, refresh, fixed 0 and 2
        for (int w = 0; w < n; ++w)
            payload.push_back(0x41414141u + static_cast<std::uint32_t>(w % 26) * 0x01010101u);
        return payload;
    };
    const auto lengthWord = [](int bytes) { return Command83(3) | 0x80u | static_cast<std::uint32_t>(bytes) << 16; };

    auto kit = std::make_unique<KitKernel>();
    kit->DispatchCommand(lengthWord(8), textWords(0));
    ASSERT_EQ(kit->services.calls, std::vector<std::string>{"Text 0"});

    kit->services.calls.clear();
    kit->DispatchCommand(lengthWord(8 + 4 * 2), textWords(2));
    EXPECT_EQ(kit->services.lastText, "AAAABBBB");
    const auto& options = kit->services.lastTextOptions;
    EXPECT_TRUE(options.postToEditor && options.touch && options.force && options.refresh);
    EXPECT_EQ(options.fixed1, 0);
    EXPECT_EQ(options.fixed2, 2);

    kit->DispatchCommand(lengthWord(8 + 4 * 32), textWords(32));
    EXPECT_EQ(kit->services.lastText.size(), 128u);
    EXPECT_EQ(kit->services.lastText.substr(124), "FFFF");

    // An announced length beyond the payload's words reads only the words there are.
    kit->DispatchCommand(lengthWord(8 + 4 * 10), textWords(3));
    EXPECT_EQ(kit->services.lastText, "AAAABBBBCCCC");
}

TEST(KernelCommandDispatch, AnOverlongDisplayTextIsCutAndTheNextCommandStillRuns)
{
    auto kit = std::make_unique<KitKernel>();
    std::vector<std::uint32_t> payload(1 + 40, 0x5A5A5A5Au);
    payload[0] = 0;
    const int bytes = 4 + 4 * static_cast<int>(payload.size());
    const std::uint32_t word = Command83(3) | 0x80u | static_cast<std::uint32_t>(bytes) << 16;
    ASSERT_TRUE(kit->Proxy().PostToHostQueue(word, bytes - 4, payload.data()));
    ASSERT_TRUE(kit->Proxy().PostToHostQueue(Command83(17, 5), 0, nullptr));
    kit->Block();
    EXPECT_EQ(kit->services.calls, (std::vector<std::string>{"Text 128", "Loaded 5"}));
    EXPECT_EQ(kit->services.lastText, std::string(128, 'Z'));
    EXPECT_EQ(kit->GetDroppedCommandCount(), 0);
}

class CountingListener : public StreamingService::SampleLoaderListener
{
public:
    void OnSampleDone() override { done.fetch_add(1); }
    void OnLoadingCancelled() override {}
    bool WaitFor(int n)
    {
        return Morvane::Testing::WaitUntil([&] { return done.load() >= n; });
    }
    std::atomic<int> done {0};
};

TEST(KernelCommandDispatch, SampleLoadsOutOfRangeAreRefusedAsDroppedLoadsButMarkTheirPart)
{
    struct Row
    {
        int part, zone, layer, entry;
        bool refused;
    };
    const Row rows[] = {
        {3, 6, 0, 0, true}, {3, 0, 6, 0, true}, {3, 0, 0, 6, true}, {16, 0, 0, 0, true},
        {255, 5, 5, 5, true}, {15, 5, 5, 5, false}, {0, 0, 0, 0, false},
    };
    for (const Row& row : rows)
    {
        auto kit = std::make_unique<KitKernel>();
        CountingListener listener;
        // The loader owns the file from the request on: it closes it, loaded or dropped.
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        const auto payload = Testing::SampleLoadPayload(row.part, row.zone, row.layer, row.entry, file, &listener);
        EXPECT_EQ(kit->DispatchCommand(Testing::kSampleLoadCommand, payload), 0);
        EXPECT_EQ(kit->GetSampleRequestCount(), 1);
        EXPECT_EQ(kit->GetRefusedSampleRequestCount(), row.refused ? 1 : 0) << row.part << " " << row.zone;
        EXPECT_EQ(kit->GetSampleChangedMask(), row.part < 16 ? 1u << row.part : 0u);
        kit->Block();
        EXPECT_TRUE(listener.WaitFor(1)) << "every request reaches its listener";
        kit.reset();
    }
}

class FakePreview : public SamplePreviewSource
{
public:
    bool IsReady() override { return ready; }
    void SetPlaying(bool on) override { playing = on; }
    void SetNextReadPosition(std::int64_t frame) override { position = frame; }
    std::int64_t GetNextReadPosition() override { return position; }
    std::int64_t GetTotalLength() override { return length; }
    void GetNextBlock(float* samples, int frames) override
    {
        for (int i = 0; i < frames; ++i)
            samples[i] = 0.25f;
        position += frames;
    }

    bool ready = true;
    bool playing = false;
    std::int64_t position = 7;
    std::int64_t length = 64;
};

std::vector<std::uint32_t> PreviewPayload(std::uint64_t handle)
{
    return {static_cast<std::uint32_t>(handle), static_cast<std::uint32_t>(handle >> 32)};
}

std::vector<std::uint32_t> PreviewPayload(const SamplePreviewSource* source)
{
    return PreviewPayload(source != nullptr ? source->Handle() : 0);
}

TEST(KernelCommandDispatch, PreviewSourceIsRewoundPlayedAndForgottenOnceItStops)
{
    auto kit = std::make_unique<KitKernel>();
    FakePreview preview;
    kit->DispatchCommand(Command83(15) | 0x80u | 12u << 16, PreviewPayload(&preview));
    EXPECT_TRUE(kit->HasPreviewSource());
    EXPECT_TRUE(preview.playing);
    EXPECT_EQ(preview.position, 0);
    kit->Block();
    kit->Block();
    EXPECT_EQ(preview.position, 64);
    EXPECT_TRUE(kit->HasPreviewSource());
    kit->Block();
    EXPECT_FALSE(kit->HasPreviewSource()) << "played out: the editor may free it";
    EXPECT_FALSE(preview.playing);

    // A source that is not ready is refused; null stops a playing one.
    FakePreview unready;
    unready.ready = false;
    kit->DispatchCommand(Command83(15) | 0x80u | 12u << 16, PreviewPayload(&unready));
    EXPECT_FALSE(kit->HasPreviewSource());
    kit->DispatchCommand(Command83(15) | 0x80u | 12u << 16, PreviewPayload(&preview));
    EXPECT_TRUE(kit->HasPreviewSource());
    kit->DispatchCommand(Command83(15) | 0x80u | 12u << 16, PreviewPayload(nullptr));
    EXPECT_FALSE(kit->HasPreviewSource());
}

// A command naming a source gone, one never made, or the address of a living one is dropped:
// the preview that plays goes on, and nothing is read through what the command carries.
TEST(KernelCommandDispatch, APreviewCommandNamingNoLivingSourceIsDropped)
{
    auto kit = std::make_unique<KitKernel>();
    std::uint64_t gone = 0;
    {
        FakePreview earlier;
        gone = earlier.Handle();
        ASSERT_NE(gone, 0u);
    }
    FakePreview preview;
    ASSERT_NE(preview.Handle(), 0u);
    EXPECT_NE(preview.Handle(), gone) << "a place taken again is another turn";
    kit->DispatchCommand(Command83(15) | 0x80u | 12u << 16, PreviewPayload(&preview));
    ASSERT_TRUE(kit->HasPreviewSource());
    kit->Block();
    const std::int64_t played = preview.position;

    FakePreview other;
    const std::uint64_t handles[] = {
        gone,
        preview.Handle() + (std::uint64_t { 1 } << 32),                           // its place, another turn
        std::uint64_t { 1 } << 32 | (SamplePreviewSource::kTablePlaces + 1),     // no such place
        std::uint64_t { 5 },                                                       // turn 0
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&other)),     // an address
        ~std::uint64_t { 0 },
    };
    for (const std::uint64_t handle : handles)
    {
        EXPECT_EQ(SamplePreviewSource::Find(handle), nullptr) << std::hex << handle;
        kit->DispatchCommand(Command83(15) | 0x80u | 12u << 16, PreviewPayload(handle));
        EXPECT_TRUE(kit->HasPreviewSource()) << std::hex << handle;
        EXPECT_FALSE(other.playing);
    }
    EXPECT_EQ(preview.position, played) << "not rewound by a dropped command";
    EXPECT_EQ(SamplePreviewSource::Find(preview.Handle()), &preview);
}

TEST(KernelCommandDispatch, PatternSelectionAndPadReleaseRestartOnlyForPadNotes)
{
    auto kit = std::make_unique<KitKernel>(true, true);
    // Stopped, the player switches at once; bank 128 and above keeps the bank.
    kit->DispatchCommand(Command83(11, 5, 2), {});
    EXPECT_EQ(kit->Player().GetPattern(), 5);
    EXPECT_EQ(kit->Player().GetBank(), 2);
    kit->DispatchCommand(Command83(11, 7, 200), {});
    EXPECT_EQ(kit->Player().GetPattern(), 7);
    EXPECT_EQ(kit->Player().GetBank(), 2);

    // Notes outside the pads' 60-75 only release (no part restart, nothing out of range).
    for (int note : {0, 59, 60, 75, 76, 255})
        EXPECT_EQ(kit->DispatchCommand(Command83(32, note, 100), {}), 0) << note;
    EXPECT_EQ(kit->processor.controlEvents.size(), 6u);
}

TEST(KernelCommandDispatch, PlayPositionHintsFromOtherThreadsWaitForTheNextBlock)
{
    auto kit = std::make_unique<KitKernel>(true, true);
    const int before = kit->Player().GetPendingResetCount();
    std::thread other([&] { kit->SetPlayPositionHint(ParamId::MotionOn1); });
    other.join();
    EXPECT_EQ(kit->Player().GetPendingResetCount(), before) << "queued, not appended from another thread";
    kit->Block();
    EXPECT_EQ(kit->Player().GetPendingResetCount(), before + 1);
    // The rendering thread appends at once.
    kit->SetPlayPositionHint(ParamId::MotionOn2);
    EXPECT_EQ(kit->Player().GetPendingResetCount(), before + 2);
    EXPECT_EQ(kit->GetDroppedHintCount(), 0);
}

} // namespace
} // namespace Morvane::Kelto
