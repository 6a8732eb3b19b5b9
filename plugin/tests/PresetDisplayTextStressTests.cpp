// The display's resting text: what a reader gets after each refresh, and a reader that keeps
// reading while the message thread publishes new texts only ever gets one of them whole.

#include "plugin/PresetDisplayText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Morvane::Kelto::Testing {
namespace {

std::string ReadAll(const PresetDisplayText& text, int capacity = PresetDisplayText::kBytes)
{
    std::vector<char> buffer(static_cast<std::size_t>(std::max(capacity, 1)));
    int length = capacity;
    text.Read(buffer.data(), length);
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

TEST(PresetDisplayText, AReaderGetsTheLastRefreshedTextCutToItsBuffer)
{
    std::string composed = "Night Drive\nKit: Tape 808";
    PresetDisplayText text([&] { return composed; });
    EXPECT_EQ(ReadAll(text), "Night Drive\nKit: Tape 808") << "composed as it is made";
    EXPECT_EQ(ReadAll(text, 8), "Night Dr");

    composed = "Renamed";
    EXPECT_EQ(ReadAll(text), "Night Drive\nKit: Tape 808") << "not before the refresh";
    text.Refresh();
    EXPECT_EQ(ReadAll(text), "Renamed");

    composed = std::string(300, 'x');
    text.Refresh();
    EXPECT_EQ(ReadAll(text), std::string(PresetDisplayText::kBytes, 'x')) << "held to its bytes";

    composed.clear();
    text.Refresh();
    EXPECT_EQ(ReadAll(text), "");

    int length = 0;
    char byte = 'q';
    text.Read(&byte, length);
    EXPECT_EQ(length, 0);
    length = 5;
    text.Read(nullptr, length);
    EXPECT_EQ(length, 0);
}

TEST(PresetDisplayText, AReaderDuringRefreshesGetsOneWholeText)
{
    // Texts of different lengths whose every byte names the text, so a mix of two shows.
    std::vector<std::string> texts;
    for (int k = 0; k < 8; ++k)
        texts.push_back(std::string(static_cast<std::size_t>(20 + 29 * k), static_cast<char>('a' + k)));
    std::atomic<int> current { 0 };
    PresetDisplayText text([&] { return texts[static_cast<std::size_t>(current.load())]; });

    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };
    std::atomic<long> reads { 0 };
    std::thread reader([&] {
        const std::set<std::string> whole(texts.begin(), texts.end());
        while (!done.load())
        {
            if (whole.count(ReadAll(text)) == 0)
                ++torn;
            ++reads;
        }
    });
    // At least 4000 refreshes, and on until the reader has read a few times: a loaded machine
    // may start the reader late (bounded, so a reader that never reads fails below).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int round = 0; round < 4000 || (reads.load() < 50 && std::chrono::steady_clock::now() < giveUp); ++round)
    {
        current.store(round % static_cast<int>(texts.size()));
        text.Refresh();
        if (round % 64 == 0)
            std::this_thread::yield();
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

} // namespace
} // namespace Morvane::Kelto::Testing
