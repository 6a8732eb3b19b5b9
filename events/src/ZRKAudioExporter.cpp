#include "events/ZRKAudioExporter.h"

#include "base/core/Log.h"
#include "LeavableThread.h"

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace Morvane::Kelto {

namespace {

constexpr const char* kLogCategory = "internal";

// Static TLS, as for the thread ids: no per-thread block left behind when a host unloads us.
[[gnu::tls_model("initial-exec")]] thread_local ExportPass* t_currentPass = nullptr;

} // namespace

// --- the gate ----------------------------------------------------------------------------------

bool ExportGate::Enter()
{
    const std::scoped_lock lock(m_mutex);
    if (m_revoked)
        return false;
    ++m_inside;
    return true;
}

void ExportGate::Leave()
{
    {
        const std::scoped_lock lock(m_mutex);
        --m_inside;
    }
    m_left.notify_all();
}

bool ExportGate::IsRevoked() const
{
    const std::scoped_lock lock(m_mutex);
    return m_revoked;
}

bool ExportGate::Revoke(int milliseconds)
{
    std::unique_lock lock(m_mutex);
    m_revoked = true;
    return m_left.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_inside == 0; });
}

bool ExportGate::BeginRender()
{
    const std::scoped_lock lock(m_mutex);
    if (m_rendering)
        return false;
    m_rendering = true;
    return true;
}

void ExportGate::EndRender()
{
    const std::scoped_lock lock(m_mutex);
    m_rendering = false;
}

bool ExportGate::IsRendering() const
{
    const std::scoped_lock lock(m_mutex);
    return m_rendering;
}

// --- a pass through it ---------------------------------------------------------------------------

ExportPass::ExportPass(std::shared_ptr<ExportGate> gate) : m_gate(std::move(gate)), m_previous(t_currentPass)
{
    m_inside = m_gate->Enter();
    t_currentPass = this;
}

ExportPass::~ExportPass()
{
    if (m_inside)
        m_gate->Leave();
    t_currentPass = m_previous;
}

bool ExportPass::Hold()
{
    if (m_inside && m_gate->IsRevoked())
    {
        m_gate->Leave();
        m_inside = false;
    }
    return m_inside;
}

ExportPass& ExportPass::OnThisThread(const std::shared_ptr<ExportGate>& gate, std::optional<ExportPass>& own)
{
    for (ExportPass* pass = t_currentPass; pass != nullptr; pass = pass->m_previous)
        if (pass->m_gate == gate)
            return *pass;
    return own.emplace(gate);
}

// --- the render's thread -------------------------------------------------------------------------

// Holds what the render needs, the target's gate included, so that a thread its exporter left
// behind still has all of it.
class ExportRenderThread : public LeavableThread
{
public:
    ExportRenderThread(AudioExportTarget& target, const juce::File& file, int bank, int pattern)
        : LeavableThread("Audio Exporter")
        , m_target(target)
        , m_gate(target.GetExportGate())
        , m_file(file)
        , m_bank(bank)
        , m_pattern(pattern)
    {
    }

    ~ExportRenderThread() override
    {
        stopThread(-1); // returns at once: only a thread that has ended is freed
        WaitForRunToEnd();
    }

private:
    void Work() override
    {
        if (m_gate->BeginRender())
        {
            {
                // The target is reached only from inside its gate: one that went first is not.
                ExportPass pass(m_gate);
                if (pass.IsInside())
                    m_target.ExportAudio(m_file.getFullPathName(), m_bank, m_pattern);
            }
            m_gate->EndRender();
        }
        else
        {
            MORVANE_LOG(kLogCategory, kLogWarning, "A WAV render left running still renders: this one is refused");
        }
    }

    AudioExportTarget& m_target;
    const std::shared_ptr<ExportGate> m_gate;
    const juce::File m_file;
    const int m_bank;
    const int m_pattern;
};

namespace {

// The renders exporters left to end by themselves.
ThreadsLeftRunning<ExportRenderThread>& Abandoned()
{
    static ThreadsLeftRunning<ExportRenderThread> renders;
    return renders;
}

} // namespace

// --- the exporter --------------------------------------------------------------------------------

ZRKAudioExporter::ZRKAudioExporter(AudioExportTarget& target, const juce::File& file, int bank, int pattern,
                                   TQGuiInterface* editor)
    : m_file(file), m_thread(std::make_unique<ExportRenderThread>(target, file, bank, pattern)), m_editor(editor)
{
}

ZRKAudioExporter::~ZRKAudioExporter()
{
    m_thread->signalThreadShouldExit();
    const bool ended = m_thread->waitForThreadToExit(kStopWaitMilliseconds);
    Abandoned().Leave(nullptr);
    if (ended)
    {
        m_thread->WaitForRunToEnd();
        return;
    }
    // The render is never killed: it may hold the processor suspended. What it uses goes with
    // it; its target stays reachable only through the target's gate.
    MORVANE_LOG(kLogCategory, kLogWarning, "The WAV render did not stop within ", kStopWaitMilliseconds,
                " ms: left to end by itself");
    Abandoned().Leave(std::move(m_thread));
}

bool ZRKAudioExporter::startThread()
{
    return m_thread->startThread();
}

void ZRKAudioExporter::signalThreadShouldExit()
{
    m_thread->signalThreadShouldExit();
}

bool ZRKAudioExporter::threadShouldExit() const
{
    return m_thread->threadShouldExit();
}

bool ZRKAudioExporter::isThreadRunning() const
{
    return m_thread->isThreadRunning();
}

bool ZRKAudioExporter::waitForThreadToExit(int milliseconds) const
{
    return m_thread->waitForThreadToExit(milliseconds);
}

juce::String ZRKAudioExporter::getThreadName() const
{
    return m_thread->getThreadName();
}

bool ZRKAudioExporter::Cancel(int milliseconds)
{
    m_thread->signalThreadShouldExit();
    return m_thread->waitForThreadToExit(milliseconds);
}

int ZRKAudioExporter::CountAbandonedRenders()
{
    return Abandoned().Count();
}

} // namespace Morvane::Kelto
