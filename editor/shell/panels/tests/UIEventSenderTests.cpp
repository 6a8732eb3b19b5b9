/*
 * Checks that UIEventSender narrows a kernel message kind to a signed sixteen-bit number both when
 * a listener is added and when it is removed. The fake GUI dispatches by the full kind, which
 * makes the narrowing visible.
 */
#include "editor/shell/panels/UIEventSender.h"

#include "editor/testing/FakeGuiInterface.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

Morvane::TQGuiMessage OneWord()
{
    return Morvane::TQGuiMessage(std::vector<float> {}, std::vector<std::int32_t> { 1 });
}

class KindRecorder : public Morvane::TQKernelListener
{
public:
    void OnKernelMessage(int kind, const std::int32_t*, int) override { kinds.push_back(kind); }
    std::vector<int> kinds;
};

TEST(UIEventSenderTest, KernelRegistrationsTakeTheKindNarrowedToSixteenBits)
{
    Morvane::Testing::FakeGuiInterface gui;
    Morvane::Kelto::UIEventSender sender(&gui, nullptr, nullptr);
    KindRecorder listener;
    // 70000 - 65536 = 4464, so the listener hears 4464 and not 70000.
    sender.AddKernelListener(70000, &listener);
    sender.AddKernelListener(25, &listener);
    gui.DispatchKernelMessage(4464, OneWord());
    gui.DispatchKernelMessage(70000, OneWord());
    gui.DispatchKernelMessage(25, OneWord());
    EXPECT_EQ(listener.kinds, (std::vector<int> { 4464, 25 }));

    sender.RemoveKernelListener(70000, &listener);
    gui.DispatchKernelMessage(4464, OneWord());
    EXPECT_EQ(listener.kinds.size(), 2u);
    // The low sixteen bits are 0x8000, which is -32768 when signed.
    EXPECT_EQ(Morvane::Kelto::UIEventSender::NarrowKind(0x18000), -32768);
    sender.RemoveKernelListener(25, &listener);
}

} // namespace
