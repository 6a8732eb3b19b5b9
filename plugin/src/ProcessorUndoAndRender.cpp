// The processor's undo history and its offline WAV render.

#include "plugin/ZRKAudioProcessor.h"

#include "engine/product/ZRKSoftwareKernel.h"
#include "events/ControllerText.h"
#include "events/ZRKUIEventManager.h"
#include "model/ModelDialogInterface.h"
#include "model/ZRKParameterHandler.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/undo/ZRKUndoableAction.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "platform/System.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

namespace Morvane::Kelto {

namespace {

// Steps per beat of each pattern resolution code.
constexpr std::array<double, 11> kStepsPerBeat { 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0, 32.0 };
constexpr int kExportBankCount = 4;
constexpr int kExportPatternCount = 16;
constexpr float kProgressStep = 0.02f;
constexpr float kPreRollEnd = 0.5f;
constexpr float kPatternShare = 0.3f;
constexpr float kTailStart = 0.8f;
constexpr float kTailShare = 0.19f;
constexpr int kBlockWaitMilliseconds = 50;

// The editor hears of it and nothing acts on it (progress, the play state the pattern
// player reads by itself).
constexpr ParameterChangeFlags kEditorOnly = ParameterChanges::kEditorOnly;
// The kernel applies it and the controller shows it; the editor is not told.
constexpr ParameterChangeFlags kKernelAndController { .applyToKernel = true, .updateController = true,
                                                      .selectInCopyMode = true, .mayRecordMotion = true,
                                                      .trackUndo = true, .showOnDisplay = true };
// The final progress: never held back by the value event's rate limit.
constexpr ParameterChangeFlags kFinalProgress { .notifyEditor = true, .forceNotify = true,
                                                .selectInCopyMode = true, .mayRecordMotion = true,
                                                .trackUndo = true, .showOnDisplay = true };

bool StopRequested()
{
    return juce::Thread::currentThreadShouldExit();
}

// Runs the work when it goes out of scope, however the scope is left.
template <typename Work>
class AtScopeEnd
{
public:
    explicit AtScopeEnd(Work work) : m_work(std::move(work)) {}
    ~AtScopeEnd() { m_work(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    Work m_work;
};

} // namespace

// --- Undo and redo ------------------------------------------------------------------------------

void ZRKAudioProcessor::PerformUndoableAction(std::unique_ptr<ZRKUndoableAction> action)
{
    // One rule for every undo entry, whoever makes it: the UI event manager's.
    m_uiEvents->PerformUndoableAction(std::move(action));
}

void ZRKAudioProcessor::Undo()
{
    // A change still settling is the last edit: it is what the undo takes back.
    if (m_kernelEvents != nullptr)
        m_kernelEvents->SettleOpenChanges();
    if (m_undoManager.canUndo())
        m_undoManager.undo();
    else
        ShowControllerText("Nothing to undo", 1, 0, 0, 0);
}

void ZRKAudioProcessor::Redo()
{
    // A change still settling is newer than anything to redo: it ends the redo history.
    if (m_kernelEvents != nullptr)
        m_kernelEvents->SettleOpenChanges();
    if (m_undoManager.canRedo())
        m_undoManager.redo();
    else
        ShowControllerText("Nothing to redo", 1, 0, 0, 0);
}

void ZRKAudioProcessor::ShowControllerText(std::string_view text, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                           std::uint8_t d)
{
    if (auto* kernel = GetKernel())
        PostControllerText(kernel->Proxy(), text, a, b, c, d);
}

// --- WAV render ---------------------------------------------------------------------------------

std::unique_ptr<WavExportFile> ZRKAudioProcessor::CreateWavWriter(const juce::String& path)
{
    const juce::File target = juce::File::getCurrentWorkingDirectory().getChildFile(path);
    const auto* kernel = GetKernel();
    const double rate = kernel != nullptr ? kernel->GetSampleRate() : getSampleRate();
    auto file = path.isNotEmpty() ? WavExportFile::Create(target, rate) : nullptr;
    if (file == nullptr && GetParameter(ParamId::AlertsEnabled) != 0.0f)
        ShowModelAlert(m_dialogs, AlertIcon::None, "Error", "Can not open file:\n" + target.getFullPathName());
    return file;
}

void ZRKAudioProcessor::ExportAudio(const juce::String& path, int bank, int pattern)
{
    ExportAudio(path, bank, pattern, ExportOptions {});
}

void ZRKAudioProcessor::ExportAudio(const juce::String& path, int bank, int pattern, ExportOptions options)
{
    // Inside the export gate while it touches the processor: the exporter's thread comes in
    // with its pass, a direct call makes its own. Once the gate is revoked (the processor is
    // going) nothing below touches the processor again.
    std::optional<ExportPass> ownPass;
    ExportPass& pass = ExportPass::OnThisThread(GetExportGate(), ownPass);
    if (!pass.IsInside())
        return;
    auto* kernel = GetProductKernel();
    if (kernel == nullptr || m_parameters == nullptr)
        return;
    auto file = CreateWavWriter(path);
    if (file == nullptr)
        return;

    const auto oldBank = static_cast<int>(GetParameter(ParamId::Bank));
    const auto oldPattern = static_cast<int>(GetParameter(ParamId::Pattern));
    const auto oldQuantise = static_cast<int>(m_parameters->GetParameter(ParamId::Quantise));
    const auto oldPlayState = static_cast<int>(m_parameters->GetParameter(ParamId::PlayState));

    // The host's blocks stop; one in progress finishes first. From here this thread renders
    // the kernel: changes from other threads wait for its next block.
    suspendProcessing(true);
    AtScopeEnd resume([this, &pass] {
        if (!pass.IsInside())
            return;
        m_inBlock.store(false, std::memory_order_release);
        m_exporting.store(false, std::memory_order_release);
        suspendProcessing(false);
    });
    while (m_inBlock.load(std::memory_order_acquire))
        if (!pass.Outside([] { std::this_thread::sleep_for(std::chrono::milliseconds(kBlockWaitMilliseconds)); }))
            return;
    m_exporting.store(true, std::memory_order_release);
    m_audioThreadId.store(Platform::GetCurrentThreadId(), std::memory_order_relaxed);
    m_inBlock.store(true, std::memory_order_release);
    // Samples the host has not taken yet belong to its stream, not to the file.
    m_leftoverCount = 0;

    SetParameter(ParamId::PlayState, 0.0f, kEditorOnly);
    kernel->SetExportMode(true);
    kernel->ResetEffectModules();
    SetParameter(ParamId::Quantise, 1.0f, kKernelAndController);
    SetParameter(ParamId::ExportProgress, 0.0f, kEditorOnly);

    bool written = true;
    if (pattern != -1)
    {
        SetParameter(ParamId::QueuedBank, static_cast<float>(bank), kKernelAndController);
        SetParameter(ParamId::QueuedPattern, static_cast<float>(pattern), kKernelAndController);
        written = RenderToWriter(file->Writer(), bank, pattern, options);
        if (!pass.IsInside())
            return;
    }

    SetParameter(ParamId::Quantise, oldQuantise != 0 ? 1.0f : 0.0f, kKernelAndController);
    SetParameter(ParamId::Bank, static_cast<float>(oldBank), kKernelAndController);
    SetParameter(ParamId::Pattern, static_cast<float>(oldPattern), kKernelAndController);
    kernel->SetExportMode(false);
    SetParameter(ParamId::PlayState, static_cast<float>(oldPlayState), kEditorOnly);
    kernel->ResetEffectModules();

    const bool cancelled = StopRequested();
    bool finished = false;
    if (!pass.Outside([&] { finished = written && !cancelled && file->Commit(); }))
        return;
    SetParameter(ParamId::ExportProgress, finished ? 1.0f : -1.0f, kFinalProgress);
    const juce::File target = file->GetTarget();
    file.reset();
    if (!cancelled && !finished && GetParameter(ParamId::AlertsEnabled) != 0.0f)
        ShowModelAlert(m_dialogs, AlertIcon::None, "Error", "Can not write file:\n" + target.getFullPathName());
}

bool ZRKAudioProcessor::RenderToWriter(juce::AudioFormatWriter& writer, int bank, int pattern, ExportOptions options)
{
    std::optional<ExportPass> ownPass;
    ExportPass& pass = ExportPass::OnThisThread(GetExportGate(), ownPass);
    if (!pass.IsInside())
        return true;
    auto* kernel = GetProductKernel();
    if (kernel == nullptr || m_chunkManager == nullptr)
        return false;
    const double rate = kernel->GetSampleRate();

    juce::AudioBuffer<float> buffer(std::max(2, getTotalNumOutputChannels()), kKernelBlock);
    juce::MidiBuffer midi;
    const float* stereo[2] = { buffer.getReadPointer(0), buffer.getReadPointer(1) };
    // Between blocks: a cancel, or the processor going (then nothing of it is touched again).
    auto stop = [&] { return !pass.Hold() || StopRequested(); };
    auto render = [&] {
        // What other threads changed since the last block goes in first, as in a host block.
        DrainParameterQueue();
        FinishSampleStreams();
        buffer.clear();
        midi.clear();
        MorvaneAudioFilter::processBlock(buffer, midi);
    };
    // The file is the render's own: written outside the gate, so a write that hangs does not
    // keep the processor from going. Nullopt when the processor went meanwhile.
    auto write = [&](int n) -> std::optional<bool> {
        bool wrote = false;
        if (!pass.Outside([&] { wrote = writer.writeFromFloatArrays(stereo, 2, n); }))
            return std::nullopt;
        return wrote;
    };
    float reported = 0.0f;
    auto report = [&](float progress) {
        if (progress > reported + kProgressStep)
        {
            reported = progress;
            SetParameter(ParamId::ExportProgress, progress, kEditorOnly);
        }
    };

    if (options.preRoll)
    {
        for (int i = 0; i < kPreRollSamples; i += kKernelBlock)
        {
            if (stop())
                return true;
            render();
            report(static_cast<float>(i + kKernelBlock) / static_cast<float>(2 * kPreRollSamples));
        }
    }
    // The pattern starts with the file, after the pre-roll when there is one.
    SetParameter(ParamId::PlayState, 1.0f, kEditorOnly);
    reported = kPreRollEnd;
    SetParameter(ParamId::ExportProgress, kPreRollEnd, kEditorOnly);

    // The pattern's length: steps at the pattern's resolution and the kernel's tempo. Pattern
    // data that gives no length renders none.
    auto& patterns = m_chunkManager->GetPatternInfoReader();
    const bool exists = bank >= 0 && bank < kExportBankCount && pattern >= 0 && pattern < kExportPatternCount;
    const int steps = exists ? patterns.GetPatternLength(bank, pattern) : 0;
    const int code = exists ? patterns.GetPatternResolution(bank, pattern) : -1;
    const double tempo = kernel->GetTempo();
    std::int64_t length = 0;
    if (steps > 0 && code >= 0 && code < static_cast<int>(kStepsPerBeat.size()) && std::isfinite(tempo) &&
        tempo > 0.0)
        length = static_cast<std::int64_t>(steps * 60.0 / (tempo * kStepsPerBeat[static_cast<std::size_t>(code)]) *
                                           rate);

    for (std::int64_t i = 0; i < length; i += kKernelBlock)
    {
        if (stop())
            return true;
        render();
        const auto n = static_cast<int>(std::min<std::int64_t>(kKernelBlock, length - i));
        const auto wrote = write(n);
        if (!wrote.has_value())
            return true;
        if (!*wrote)
            return false;
        report(kPreRollEnd + kPatternShare * static_cast<float>(i) / static_cast<float>(length));
    }

    if (options.tail)
    {
        SetParameter(ParamId::PlayState, 0.0f, kEditorOnly);
        if (GetParameter(ParamId::TailOn) == 1.0f)
        {
            const auto tailLength = static_cast<std::int64_t>(kMaxTailSeconds * rate);
            for (std::int64_t j = 0; j < tailLength; j += kKernelBlock)
            {
                if (stop())
                    return true;
                render();
                const auto n = static_cast<int>(std::min<std::int64_t>(kKernelBlock, tailLength - j));
                const float peak = std::max(buffer.getMagnitude(0, 0, n), buffer.getMagnitude(1, 0, n));
                if (peak <= kTailSilence)
                    break;
                const auto wrote = write(n);
                if (!wrote.has_value())
                    return true;
                if (!*wrote)
                    return false;
                report(kTailStart + kTailShare * static_cast<float>(j) / static_cast<float>(tailLength));
            }
        }
    }
    return true;
}

} // namespace Morvane::Kelto
