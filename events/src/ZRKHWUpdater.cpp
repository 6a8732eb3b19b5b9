/*
 * Sends a firmware image to a hardware controller, one acknowledged block at a time, on a worker
 * thread while the caller waits. BeginUpdate counts the blocks, then either starts at once with a
 * controller already in its loader or first sends the command that restarts it into the loader.
 * Replies arrive through HandleReply and a found loader through ResetLink; both set
 * m_replyReceived last and wake run(), which answers with SendNextStep. Atomics carry this state
 * between the threads, and m_blocksRemaining falls from the block count to 0, then to -1 once the
 * end command is sent.
 */
#include "events/ZRKHWUpdater.h"

#include "events/ZRKHWManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace Morvane::Kelto {
namespace {

constexpr const char* kWindowTitle = "Kelto Controller Update";

} // namespace

ZRKUpdater::ZRKUpdater(ZRKConnector& listener)
    : juce::Thread("ZRKUpdater"), m_listener(listener)
{
}

ZRKUpdater::~ZRKUpdater()
{
    stopThread(kStopTimeoutMilliseconds);
}

// True when the thread has announced its wait, no reply is pending and it has already checked its
// timeouts at the scheduler's current time. If the clock has moved since that check, the thread is
// woken to look again and the answer is false for now.
bool ZRKUpdater::IsWaiting()
{
    if (!m_waiting.load(std::memory_order_acquire) || m_replyReceived.load(std::memory_order_acquire))
        return false;
    if (m_lookedAt.load(std::memory_order_acquire) == m_listener.GetScheduler().Now())
        return true;
    notify();
    return false;
}

void ZRKUpdater::RunToEnd(bool showWindow)
{
    startThread(juce::Thread::Priority::normal);
    if (!showWindow)
    {
        m_listener.GetScheduler().RunUntil([this] { return !isThreadRunning(); });
        return;
    }
    // The bar reads its value on the message thread: it gets a copy there, never the
    // thread's own.
    double shown = 0.0;
    juce::AlertWindow window(kWindowTitle, {}, juce::MessageBoxIconType::NoIcon);
    // The progress bar keeps a reference to shown, so shown is declared before the window and
    // outlives it.
    window.addProgressBarComponent(shown);
    window.setEscapeKeyCancels(false);
    window.enterModalState();
    auto* messages = juce::MessageManager::getInstance();
    // Shown at least once, however short the transfer.
    do
    {
        shown = GetProgress();
        if (!messages->runDispatchLoopUntil(5))
            break;
    } while (isThreadRunning());
    window.exitModalState(0);
    window.setVisible(false);
}

ZRKHWUpdater::ZRKHWUpdater(ZRKConnector& listener) : ZRKUpdater(listener) {}

ZRKHWUpdater::~ZRKHWUpdater()
{
    // The thread sends through this object: it ends before the object goes.
    stopThread(kStopTimeoutMilliseconds);
}

// The status 0 and sequence -1 set here together are what SendNextStep takes as a fresh link. The
// reply flag goes last, so that run() finds m_linked already true and does not take the wake-up
// for the acknowledgement of the restart command.
void ZRKHWUpdater::ResetLink()
{
    m_status.store(0, std::memory_order_release);
    m_expectedSequence.store(-1, std::memory_order_release);
    m_linked.store(true, std::memory_order_release);
    m_replyReceived.store(true, std::memory_order_release);
    notify();
}

// False means that a loader was already linked and nothing was started. True says only that the
// transfer was run; m_result tells how it ended.
bool ZRKHWUpdater::BeginUpdate(std::vector<std::uint8_t> image, bool loaderMode, bool showWindow)
{
    if (m_linked.load(std::memory_order_acquire))
        return false;
    m_image = std::move(image);
    m_position = 0;
    // Rounds up: one byte more than two full blocks makes three, and an empty image makes none.
    const auto blocks = static_cast<std::int64_t>((m_image.size() + kBlockBytes - 1) / kBlockBytes);
    m_blocksTotal.store(blocks, std::memory_order_release);
    m_blocksRemaining.store(blocks, std::memory_order_release);
    m_result.store(Result::Running, std::memory_order_release);
    if (loaderMode)
    {
        ResetLink();
    }
    else
    {
        // Into the loader: its acknowledgement starts the restart.
        ResetControllerSequence();
        SendRaw(kEnterFirmwareUpdate);
    }
    RunToEnd(showWindow);
    return true;
}

void ZRKHWUpdater::HandleReply(const std::uint8_t* message, int size)
{
    ControllerFrameView frame;
    if (!ReadControllerFrame(message, size, frame) || frame.sequence != m_expectedSequence.load(std::memory_order_acquire))
        return;
    if (frame.rawLength != 0)
    {
        std::uint8_t payload[kMaxPackedPayload];
        // A payload that cannot be decoded counts as no reply, so run() goes on waiting until its
        // timeout.
        if (DecodeControllerFramePayload(frame, payload, kMaxPackedPayload) != 0)
            return;
        // The status byte is signed: 0xFF becomes -1 and 0xFE becomes -2, the two values that make
        // SendNextStep repeat a block.
        m_status.store(static_cast<std::int8_t>(payload[0]), std::memory_order_release);
    }
    m_replyReceived.store(true, std::memory_order_release);
    notify();
}

void ZRKHWUpdater::Send(const ControllerFrameBuffer& frame)
{
    // What the loader answers carries this frame's own sequence number.
    m_expectedSequence.store(frame.bytes[6], std::memory_order_release);
    // The expected number is stored before the frame leaves, because the reply may come before
    // this call returns and HandleReply drops a reply that does not match.
    m_listener.SendToLoader(frame.bytes, frame.count);
}

void ZRKHWUpdater::SendRaw(std::uint8_t command)
{
    ControllerFrameBuffer frame;
    BuildControllerSysEx(frame, command, nullptr, 0, kHostDeviceByte, false);
    Send(frame);
}

// Sends at most one frame per reply. Three blocks go out as restart, block (2 remaining), block
// (1), block (0), end (-1). A status of -1 or -2 repeats the last block without touching the
// count; with no block sent yet, or with another nonzero status, nothing is sent and run() times
// out.
void ZRKHWUpdater::SendNextStep()
{
    const int status = m_status.load(std::memory_order_acquire);
    const std::int64_t remaining = m_blocksRemaining.load(std::memory_order_acquire);
    if (status == 0 && m_expectedSequence.load(std::memory_order_acquire) == -1)
    {
        // Just linked: the transfer starts afresh.
        ResetControllerSequence();
        m_position = 0;
        m_blocksRemaining.store(m_blocksTotal.load(std::memory_order_acquire), std::memory_order_release);
        m_lastBlock = {};
        SendRaw(kRestartFirmwareTransfer);
    }
    else if (status == 0 && remaining >= 1)
    {
        // The last block may be shorter than the others.
        const std::size_t length = std::min<std::size_t>(kBlockBytes, m_image.size() - m_position);
        BuildControllerSysEx(m_lastBlock, kFirmwareBlock, m_image.data() + m_position, static_cast<std::uint8_t>(length),
                             kHostDeviceByte, true);
        m_position += length;
        Send(m_lastBlock);
        m_blocksRemaining.store(remaining - 1, std::memory_order_release);
    }
    else if (status == 0 && remaining == 0)
    {
        SendRaw(kEndFirmwareTransfer);
        m_blocksRemaining.store(-1, std::memory_order_release);
    }
    else if ((status == -1 || status == -2) && m_lastBlock.count > 0)
    {
        // The same frame, sequence number and all.
        m_listener.SendToLoader(m_lastBlock.bytes, m_lastBlock.count);
    }
}

void ZRKHWUpdater::run()
{
    ControllerScheduler& clock = m_listener.GetScheduler();
    std::int64_t lastSend = clock.Now();
    std::int64_t restartedAt = -1;
    while (m_blocksRemaining.load(std::memory_order_acquire) >= 0 && !threadShouldExit())
    {
        const std::int64_t total = m_blocksTotal.load(std::memory_order_acquire);
        const std::int64_t remaining = std::max<std::int64_t>(0, m_blocksRemaining.load(std::memory_order_acquire));
        SetProgress(total > 0 ? static_cast<double>(total - remaining) / static_cast<double>(total) : 0.0);

        if (m_replyReceived.exchange(false, std::memory_order_acq_rel))
        {
            if (m_linked.load(std::memory_order_acquire))
            {
                restartedAt = -1;
                SendNextStep();
            }
            else
            {
                // Command 0 acknowledged: the controller restarts into its loader. Nothing
                // more is expected of it until the scan finds the loader.
                m_expectedSequence.store(-1, std::memory_order_release);
                m_listener.RequestRelease();
                clock.Sleep(kRestartMilliseconds);
                m_listener.RequestRescan();
                restartedAt = clock.Now();
            }
            lastSend = clock.Now();
            continue;
        }
        const std::int64_t now = clock.Now();
        m_lookedAt.store(now, std::memory_order_release);
        // After a restart the longer story is the loader's return, timed from restartedAt;
        // otherwise the answer is timed from the last step. A wait of exactly the limit is not yet
        // late.
        const bool late = restartedAt >= 0 ? now - restartedAt > kLoaderTimeoutMs : now - lastSend > kAnswerTimeoutMs;
        if (late)
        {
            m_result.store(Result::NoAnswer, std::memory_order_release);
            return;
        }
        m_waiting.store(true, std::memory_order_release);
        // A reply that came in since the exchange above is handled without waiting.
        if (!m_replyReceived.load(std::memory_order_acquire))
            wait(kWaitMilliseconds);
        m_waiting.store(false, std::memory_order_release);
    }
    // The loop also ends when the thread is asked to exit, so only a count below 0, with the end
    // command sent, is a success.
    m_result.store(m_blocksRemaining.load(std::memory_order_acquire) < 0 ? Result::Success : Result::Stopped,
                   std::memory_order_release);
}

} // namespace Morvane::Kelto
