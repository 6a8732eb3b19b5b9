#pragma once

// The thread a WAV render runs on: rendering a pattern offline takes far longer than the
// message thread may block. The thread hands the whole job to its target (the processor),
// which renders into the file and reports progress itself; asking the thread to stop is the
// render's cancel signal, which the target checks between blocks
// (juce::Thread::currentThreadShouldExit). The UI event manager owns at most one.
//
// A render that does not stop is never waited for without a limit: its exporter waits
// kStopWaitMilliseconds, then logs and leaves the thread to end by itself. What the thread
// still uses is shared with it (the thread object, its target's gate), so the last of them
// frees it. The target itself is reached only through its gate (ExportGate): the render holds
// the gate while it touches the target and steps out of it for what does not (file writes);
// a target going away revokes the gate and waits, bounded, for the render inside to leave.

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::Kelto {

// A target's gate: renders enter it to touch the target, and the target, when it goes, revokes
// it. Shared by the target and every render of it; the last of them frees it.
class ExportGate
{
public:
    // A render: true, and inside until Leave, unless the gate was revoked.
    bool Enter();
    void Leave();
    bool IsRevoked() const;
    // The target, as it goes: no render enters from now on, and the one inside is waited for
    // up to `milliseconds`. True when none is inside.
    bool Revoke(int milliseconds);
    // An exporter's render, for its whole run: false when another still runs on the target
    // (one its exporter left to end by itself): one render at a time.
    bool BeginRender();
    void EndRender();
    bool IsRendering() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_left;
    int m_inside = 0;
    bool m_revoked = false;
    bool m_rendering = false;
};

// One render's pass through a gate on one thread: inside from its making (unless the gate was
// revoked) until it ends or the gate is revoked. The pass a thread made last is its current
// one, so a target reached from an exporter's thread carries on with the exporter's pass.
class ExportPass
{
public:
    explicit ExportPass(std::shared_ptr<ExportGate> gate);
    ~ExportPass();
    ExportPass(const ExportPass&) = delete;
    ExportPass& operator=(const ExportPass&) = delete;

    // While true the render may touch the target.
    bool IsInside() const { return m_inside; }
    // Between blocks: false, and out for good, once the gate was revoked.
    bool Hold();
    // Runs work that touches nothing of the target (a file write, a sleep) outside the gate,
    // then comes back in: false, and out for good, when the gate was revoked meanwhile.
    template <typename Work>
    bool Outside(Work&& work)
    {
        if (!m_inside)
            return false;
        m_gate->Leave();
        m_inside = false;
        work();
        m_inside = m_gate->Enter();
        return m_inside;
    }
    // The calling thread's current pass through `gate`, or `own` made on it when there is none.
    static ExportPass& OnThisThread(const std::shared_ptr<ExportGate>& gate, std::optional<ExportPass>& own);

private:
    std::shared_ptr<ExportGate> m_gate;
    ExportPass* m_previous;
    bool m_inside = false;
};

// What renders: the processor's export (file path, bank, pattern; a pattern of -1 writes an
// empty file).
class AudioExportTarget
{
public:
    virtual void ExportAudio(const juce::String& path, int bank, int pattern) = 0;

    const std::shared_ptr<ExportGate>& GetExportGate() const { return m_exportGate; }

protected:
    ~AudioExportTarget() = default;
    // A target that may go while a render runs calls this first, before it frees anything a
    // render touches: see ExportGate::Revoke.
    bool RevokeExports(int milliseconds) { return m_exportGate->Revoke(milliseconds); }

private:
    std::shared_ptr<ExportGate> m_exportGate = std::make_shared<ExportGate>();
};

class ExportRenderThread;

class ZRKAudioExporter
{
public:
    // How long a stop waits for the render to end before it leaves it to end by itself.
    static constexpr int kStopWaitMilliseconds = 1000;

    // The target is not owned: it must outlive the exporter or revoke its gate before it goes.
    // The render reaches the processor through the target, never through the editor, so it
    // runs without one; the editor's interface (null: none open) is only kept for the editor's
    // sake.
    ZRKAudioExporter(AudioExportTarget& target, const juce::File& file, int bank, int pattern,
                     TQGuiInterface* editor = nullptr);
    // Cancels a render still running and waits up to kStopWaitMilliseconds for it; a render
    // that has not ended by then is left to end by itself (logged).
    ~ZRKAudioExporter();
    ZRKAudioExporter(const ZRKAudioExporter&) = delete;
    ZRKAudioExporter& operator=(const ZRKAudioExporter&) = delete;

    // The render's thread, as juce::Thread names it.
    bool startThread();
    void signalThreadShouldExit();
    bool threadShouldExit() const;
    bool isThreadRunning() const;
    bool waitForThreadToExit(int milliseconds) const;
    juce::String getThreadName() const;

    // Asks a running render to stop and waits up to `milliseconds` for it; true when the
    // thread has ended.
    bool Cancel(int milliseconds);

    const juce::File& GetFile() const { return m_file; }
    // The editor opened or closed while the render runs.
    void SetGuiInterface(TQGuiInterface* editor) { m_editor.store(editor, std::memory_order_release); }
    TQGuiInterface* GetGuiInterface() const { return m_editor.load(std::memory_order_acquire); }

    // Renders left to end by themselves that have not ended yet (those that have are freed).
    static int CountAbandonedRenders();

private:
    juce::File m_file;
    std::unique_ptr<ExportRenderThread> m_thread;
    std::atomic<TQGuiInterface*> m_editor;
};

} // namespace Morvane::Kelto
