/*
 * Formats log lines, keeps them in one ring per logging thread and lets a background thread copy
 * them to standard output, which may itself be redirected into a file. A line is checked against
 * the loaded levels, composed, pushed into the caller's ring and handed at once to the output
 * object, if one is set. The writer wakes every 200 ms, or when stopped, and empties the rings
 * through stdio. Levels and output are swapped through atomics, so checking a level takes no lock.
 * On destruction the writer ends before standard output is restored, so its last lines still reach
 * the file.
 */
#include "base/core/Log.h"

#include "LogRing.h"
#include "platform/System.h"

#include <stdexcept>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Morvane {

namespace {

using LogDetail::LogRing;

// The shared buffer is cut into pieces of kRingSize and each ring gets one of them, so a ring with
// a larger capacity would run into its neighbour.
static_assert(LogRing::kCapacity == CLogBuffers::kRingSize);

// 21 pieces of 10000 bytes: the rings use 0 to 199999, and the last piece, from 200000 on, is
// where Drain puts what it takes out of a ring.
constexpr int kBufferBytes = (CLogBuffers::kRingCount + 1) * CLogBuffers::kRingSize;
constexpr int kReadAreaOffset = CLogBuffers::kRingCount * CLogBuffers::kRingSize;
constexpr auto kWriterPeriod = std::chrono::milliseconds(200);
// "log.conf" lines are read up to this length; the rest of a longer line is skipped.
constexpr std::size_t kMaxConfigLine = 255;

// The position of a name is its level number, used in both directions by LevelName and
// ParseLogConfig; the order must follow LogLevel.
constexpr std::array<const char*, 7> kLevelNames { "debug", "info", "notice", "warning", "error", "except", "assert" };

// Everything the log prints goes through C stdio's stdout, so that it interleaves with
// std::cout (synchronised with stdio) and follows the descriptor-level redirection.
void PrintOut(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// 100-nanosecond ticks since 1 January 1970 UTC.
std::int64_t NowTicks()
{
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Pads on the right and never cuts: "warning" in a column of six moves the columns after it by
// one.
void AppendPadded(std::string& out, std::string_view value, std::size_t width)
{
    out.append(value);
    if (value.size() < width)
        out.append(width - value.size(), ' ');
}

void AppendPaddedNumber(std::string& out, std::uint32_t value, std::size_t width)
{
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value);
    AppendPadded(out, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)), width);
}

// Reads a number the way the C library's atoi does (leading blanks, sign, digits;
// anything else gives 0), without its undefined behaviour on overflow.
int DecimalValue(const std::string& text)
{
    // strtol stops at the limits of long, and the clamp brings those into int: "12x" gives 12,
    // "yes" gives 0 and "99999999999" gives 2147483647.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

std::vector<std::string> SplitOnBlanks(const std::string& line)
{
    std::vector<std::string> tokens;
    std::size_t pos = 0;
    while ((pos = line.find_first_not_of(" \t", pos)) != std::string::npos)
    {
        const std::size_t end = line.find_first_of(" \t", pos);
        tokens.push_back(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        pos = end;
    }
    return tokens;
}

// Reads one line of at most kMaxConfigLine characters; the rest of a longer line is
// discarded so that it cannot turn into lines of its own. False at the end of input.
bool ReadConfigLine(std::istream& in, std::string& line)
{
    line.clear();
    bool any = false;
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get())
    {
        any = true;
        if (c == '\n')
            return true;
        if (line.size() < kMaxConfigLine)
            line.push_back(static_cast<char>(c));
    }
    return any;
}

} // namespace

// ---------------------------------------------------------------------------------------
// CLogBuffers

struct CLogBuffers::Impl
{
    struct Slot
    {
        std::atomic<std::uint32_t> owner { 0 };
        std::atomic<bool> inUse { false };
        LogRing ring;
    };

    std::string name = Platform::GetOwnModulePath();

    std::mutex mutex; // serialises starting and stopping the writer
    std::thread writer;
    std::atomic<bool> running { false };
    // True while no writer is meant to run; changed to true under wakeMutex so that the waiting
    // writer cannot miss it.
    std::atomic<bool> stop { true };
    std::mutex wakeMutex;
    std::condition_variable wake;

    std::mutex drainMutex; // one consumer at a time (writer or an explicit Drain)

    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kBufferBytes);
    std::array<Slot, kRingCount> slots;
    std::atomic<std::uint64_t> dropped { 0 };

    Impl()
    {
        for (int i = 0; i < kRingCount; ++i)
            slots[static_cast<std::size_t>(i)].ring.SetStorage(buffer.get() + i * kRingSize);
    }

    // The calling thread's slot, claimed on first use; -1 when every slot belongs to
    // another thread. A thread's slot always precedes the first free one, since slots
    // are never released.
    int FindSlot(std::uint32_t threadId)
    {
        for (int i = 0; i < kRingCount; ++i)
        {
            Slot& slot = slots[static_cast<std::size_t>(i)];
            if (!slot.inUse.load(std::memory_order_acquire))
            {
                bool expected = false;
                // Two new threads may find the same slot free; the exchange lets one of them have
                // it and the other tries the next slot.
                if (slot.inUse.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
                {
                    slot.owner.store(threadId, std::memory_order_release);
                    return i;
                }
                continue; // another thread claimed it first
            }
            if (slot.owner.load(std::memory_order_acquire) == threadId)
                return i;
        }
        return -1;
    }
};

CLogBuffers::CLogBuffers()
    : m_impl(std::make_unique<Impl>())
{
}

CLogBuffers::~CLogBuffers()
{
    // The writer uses m_impl, and destroying a std::thread that is still joinable would end the
    // process, so it must be stopped and joined here first.
    StopWriter();
}

void CLogBuffers::Push(const char* bytes, int count)
{
    // Called on each push, so that logging after StopWriter starts a new writer; while one runs
    // this costs a single atomic load.
    StartWriter();
    if (bytes == nullptr || count <= 0)
        return;

    const int index = m_impl->FindSlot(Platform::GetCurrentThreadId());
    if (index < 0)
    {
        std::string text = "WARNING : TOO MANY THREADS ARE WORKING TOGETHER- LOG CAN BE CORRUPTED.\n";
        text.append(bytes, static_cast<std::size_t>(count));
        text += '\n';
        PrintOut(text);
        return;
    }

    if (!m_impl->slots[static_cast<std::size_t>(index)].ring.TryStore(bytes, count))
    {
        // The refused line is printed from the calling thread instead, and may come out ahead of
        // older lines still waiting in the ring.
        m_impl->dropped.fetch_add(1, std::memory_order_relaxed);
        std::string text = " [WRITE] Writing too fast, no time to read ! Msg: ";
        text.append(bytes, static_cast<std::size_t>(count));
        text += '\n';
        PrintOut(text);
    }
}

void CLogBuffers::StartWriter()
{
    Impl& d = *m_impl;
    if (d.running.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.running.load(std::memory_order_acquire))
        return;
    PrintOut("LOG - START THREAD " + d.name + "\n");
    if (d.writer.joinable())
        d.writer.join();
    // Must be cleared before the thread starts: a writer that still saw true would leave after one
    // pass.
    d.stop.store(false, std::memory_order_release);
    d.writer = std::thread([this] { WriterLoop(); });
    // Set last, so that a failure to create the thread leaves it false and the next push tries
    // again.
    d.running.store(true, std::memory_order_release);
}

void CLogBuffers::StopWriter()
{
    Impl& d = *m_impl;
    if (!d.running.load(std::memory_order_acquire))
        return;
    PrintOut("LOG - STOP THREAD asked " + d.name + "\n");
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (!d.writer.joinable())
            return;
        {
            // Without this lock the flag could change between the writer's check and its going to
            // sleep; the notification would be lost and the stop delayed by up to 200 ms.
            std::lock_guard<std::mutex> wakeLock(d.wakeMutex);
            d.stop.store(true, std::memory_order_release);
        }
        d.wake.notify_all();
        std::thread writer = std::move(d.writer);
        // Waits for the writer's last pass, so that what lay in the rings when the stop was asked
        // has been printed.
        writer.join();
        d.running.store(false, std::memory_order_release);
    }
    PrintOut("LOG FLUSH DONE " + d.name + "\n");
}

void CLogBuffers::Drain()
{
    Impl& d = *m_impl;
    std::lock_guard<std::mutex> lock(d.drainMutex);
    char* readArea = d.buffer.get() + kReadAreaOffset;
    for (auto& slot : d.slots)
    {
        if (!slot.inUse.load(std::memory_order_acquire))
            continue;
        // Slots are emptied one after the other, so within a pass the lines of different threads
        // come out grouped by slot and not sorted by time; the elapsed milliseconds in each line
        // show the real order.
        const int count = slot.ring.Take(readArea);
        if (count == 0)
            continue;
        std::fwrite(readArea, 1, static_cast<std::size_t>(count), stdout);
        std::fflush(stdout);
    }
}

std::uint64_t CLogBuffers::GetDroppedLineCount() const
{
    return m_impl->dropped.load(std::memory_order_relaxed);
}

void CLogBuffers::WriterLoop()
{
    Impl& d = *m_impl;
    while (!d.stop.load(std::memory_order_acquire))
    {
        Drain();
        const auto next = std::chrono::steady_clock::now() + kWriterPeriod;
        std::unique_lock<std::mutex> lock(d.wakeMutex);
        // The predicate covers wake-ups without a cause and a stop that came during the pass.
        d.wake.wait_until(lock, next, [&d] { return d.stop.load(std::memory_order_acquire); });
    }
    Drain();
}

// ---------------------------------------------------------------------------------------
// CLog

struct CLog::Config
{
    // The categories' levels as one loading left them. Never changed once published, so a
    // reader needs no lock: a new instance may load the file while another plays and logs.
    // `lowest` is the lowest level of any category (above every level when none is
    // configured): a line below it is refused without a look-up, which is what a per-block
    // debug line on the audio thread meets at the shipped levels.
    struct Levels
    {
        std::map<std::string, int, std::less<>> categories;
        int lowest = INT_MAX;
    };

    // Publishes an empty set at once, so that levels is not null when IsLogged follows it without
    // a check.
    Config() { Publish({}); }

    // Loader side (under `loadLock`). Earlier sets stay alive until the log goes: a reader may
    // still hold one. Loads come once per instance created and almost always read the same
    // file, so an unchanged set is not published again.
    void Publish(std::map<std::string, int, std::less<>> categories)
    {
        const Levels* current = levels.load(std::memory_order_relaxed);
        if (current != nullptr && current->categories == categories)
            return;
        auto next = std::make_unique<Levels>();
        next->categories = std::move(categories);
        for (const auto& [category, level] : next->categories)
            next->lowest = std::min(next->lowest, level);
        // The set must be complete here: this release pairs with the acquire in IsLogged, after
        // which any thread may be reading it.
        levels.store(next.get(), std::memory_order_release);
        published.push_back(std::move(next));
    }

    std::atomic<const Levels*> levels { nullptr };
    std::vector<std::unique_ptr<Levels>> published;
    std::mutex loadLock;
    // Not owned: whoever set the output keeps it alive until SetOutput or ClearOutput has taken it
    // out again.
    std::atomic<Output*> sink { nullptr };
    // Calls into the sink in flight, counted per generation: SetOutput moves to the next
    // generation, then waits for the calls of the previous one to end.
    std::atomic<std::uint64_t> sinkGeneration { 0 };
    // Indexed by the lowest bit of the generation. Two counters are enough, since sinkLock admits
    // one switch at a time and that switch waits for the older counter to reach zero.
    std::array<std::atomic<int>, 2> sinkCalls {};
    std::mutex sinkLock;
    std::string configuredFileName; // as written in "log.conf"
    std::string outputFileName;     // after the desktop and time-suffix rules
    bool extendedFileName = true;
    int logFd = -1;
    // Also -1 while redirected when there was no standard output to save; RestoreStdout then
    // closes descriptor 1 instead of restoring it.
    int savedStdout = -1;
    bool redirected = false;
    std::int64_t startTicks = 0;
};

CLog::CLog()
    : m_config(std::make_unique<Config>())
{
    PrintOut("#### Log engine initialization.\n");
    m_config->startTicks = NowTicks();
    StartWriter();
}

CLog::~CLog()
{
    StopWriter();
    PrintOut("#### Log engine destruction.\n");
    // Standard output gets its own destination back before the file goes away.
    RestoreStdout();
}

void CLog::LoadConfig(const std::string& path)
{
    Config& c = *m_config;
    const std::lock_guard<std::mutex> loading(c.loadLock);
    std::map<std::string, int, std::less<>> categories;
    c.configuredFileName.clear();
    c.extendedFileName = true;

    if (path.empty())
    {
        PrintOut("#### Log conf file empty.\n");
    }
    else
    {
        PrintOut("## Config File : " + path + "\n");
        std::error_code error;
        const auto status = std::filesystem::status(path, error);
        std::ifstream in;
        // Opening a folder for reading can succeed and only the reads fail, so folders are left
        // out and end up in the unreadable branch.
        if (std::filesystem::exists(status) && !std::filesystem::is_directory(status))
            in.open(path, std::ios::binary);
        if (!std::filesystem::exists(status))
        {
            PrintOut("Conf file " + path + " not found.\n");
        }
        else if (!in.is_open())
        {
            PrintOut("Conf file " + path + " unreadable.\n");
        }
        else
        {
            PrintOut("###################### \n## Log Conf parsing ## \n###################### \n");
            LogSettings settings = ParseLogConfig(in, PrintOut);
            PrintOut("###################### \n");
            // After a read error the entries parsed so far are dropped, and the defaults set above
            // stay.
            if (in.bad())
            {
                PrintOut("Conf file " + path + " unreadable.\n");
            }
            else
            {
                categories = std::move(settings.categories);
                c.configuredFileName = std::move(settings.outputFileName);
                c.extendedFileName = settings.extendedFileName;
            }
        }
    }
    // Runs on every path: without a usable file the map is still empty, and from then on no
    // category is logged.
    c.Publish(std::move(categories));

    std::string name = c.configuredFileName;
    if (!name.empty())
    {
        // Only a bare name goes to the desktop; with no desktop folder known it stays relative to
        // the current directory.
        if (name.find_first_of("/\\") == std::string::npos)
        {
            if (const auto desktop = Platform::GetKnownFolderPath(Platform::KnownFolder::Desktop))
                name = *desktop + "/" + name;
        }
        if (c.extendedFileName)
            name += FileNameTimeSuffix(c.startTicks / 10'000'000);
    }
    c.outputFileName = name;
    PrintOut("## Final Output File : " + name + "\n");
    RedirectStdout(name);
}

LogSettings ParseLogConfig(std::istream& in, const std::function<void(std::string_view)>& echo)
{
    LogSettings settings;
    // Acts on the category lines after it, since levels are settled line by line.
    int debugAll = 0;
    std::string line;
    while (ReadConfigLine(in, line))
    {
        // The file is opened in binary mode; a carriage return left at the end would turn "debug"
        // into an unknown level.
        std::erase_if(line, [](char ch) { return ch == '\r' || ch == '\n'; });
        if (line.find_first_not_of(" \t") == std::string::npos || line.starts_with("//"))
            continue;

        const std::vector<std::string> tokens = SplitOnBlanks(line);
        // A value cannot hold blanks: "OutputFile my log.txt" makes three tokens and is ignored.
        if (tokens.size() != 2)
        {
            echo("## WARNING : this line is ignored as not well-formed " + line + "\n");
            continue;
        }
        const std::string& key = tokens[0];
        const std::string& value = tokens[1];

        if (key == "OutputFile")
        {
            echo("## OutputFile : " + value + "\n");
            settings.outputFileName = value;
        }
        else if (key == "ExtendedFilename")
        {
            echo("## ExtendedFilename : " + value + "\n");
            settings.extendedFileName = DecimalValue(value) > 0;
        }
        else if (key == "DebugAllFlag")
        {
            echo("## DebugAllFlag : " + value + "\n");
            debugAll = DecimalValue(value);
        }
        else
        {
            std::string text = "## Category : ";
            AppendPadded(text, key, 12);
            text += " level : " + value + "\n";

            int level = 0;
            // With the flag above 0 the level stays 0 (debug) whatever the value says, and the
            // value is not even checked.
            if (debugAll <= 0)
            {
                const auto* found = std::find(kLevelNames.begin(), kLevelNames.end(), value);
                if (found != kLevelNames.end())
                {
                    level = static_cast<int>(found - kLevelNames.begin());
                }
                else
                {
                    text += "Log level " + value + " not existing.\n";
                    level = kLogError;
                }
            }
            echo(text);
            settings.categories.emplace(key, level); // an earlier entry for the category stays
        }
    }
    return settings;
}

void CLog::RedirectStdout(const std::string& fileName)
{
    Config& c = *m_config;
    RestoreStdout(); // a reconfiguration replaces an earlier redirection

    const int fd = fileName.empty() ? -1 : ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        PrintOut("#### Output file not open (" + fileName + ")\n");
        return;
    }

    // Text still in stdio's buffer belongs to the old destination and must leave before descriptor
    // 1 changes.
    std::fflush(stdout);
    const int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0); // -1 when fd 1 was closed
    if (::dup2(fd, STDOUT_FILENO) < 0)
    {
        if (saved >= 0)
            ::close(saved);
        ::close(fd);
        PrintOut("#### Output file not open (" + fileName + ")\n");
        return;
    }
    c.logFd = fd;
    c.savedStdout = saved;
    c.redirected = true;
    PrintOut("#### Stdout redirected to file " + fileName + "\n");
}

void CLog::Assert(bool condition, std::string_view expression, int line, std::string_view file,
                  std::string_view category, std::string_view message)
{
    if (condition)
        return;
    // The line needs the category at level 4 or lower, the throw below at 5 or lower. A category
    // at "warning" (3) logs and throws, one at "except" (5) throws without a line, and one that is
    // not configured does neither.
    LogArgs(category, kLogError, "assert fail  => ", expression, "\nat file : ", file, " +", line, "\n", message);
    std::fflush(stdout);
    if (IsLogged(category, kLogExcept))
        throw std::logic_error(std::string(expression));
}

void CLog::RestoreStdout()
{
    Config& c = *m_config;
    if (!c.redirected)
        return;
    std::fflush(stdout);
    if (c.savedStdout >= 0)
    {
        ::dup2(c.savedStdout, STDOUT_FILENO);
        ::close(c.savedStdout);
    }
    else
    {
        ::close(STDOUT_FILENO);
    }
    // open may have returned descriptor 1 itself; closing it here would then undo the restoring
    // above.
    if (c.logFd != STDOUT_FILENO)
        ::close(c.logFd);
    c.logFd = -1;
    c.savedStdout = -1;
    c.redirected = false;
}

bool CLog::IsLogged(std::string_view category, int level) const
{
    const Config::Levels& levels = *m_config->levels.load(std::memory_order_acquire);
    // With "audio" at 3 and "midi" at 1, lowest is 1: level 0 is refused here, while level 2 for
    // "audio" needs the look-up and fails there.
    if (level < levels.lowest)
        return false;
    const auto found = levels.categories.find(category);
    return found != levels.categories.end() && level >= found->second;
}

void CLog::Write(std::string_view category, int level, const std::ostringstream& message)
{
    const std::string line = FormatLine(category, level, message);
    // The ring gets at most 9999 bytes, and a cut line loses its newline too; the output below
    // receives the whole line.
    Push(line.data(), static_cast<int>(std::min<std::size_t>(line.size(), kMaxLineBytes)));
    Config& c = *m_config;
    // A quick way out only. The pointer read here is not used for the call, as the output could be
    // gone before this thread is counted.
    if (c.sink.load() == nullptr)
        return;
    std::uint64_t generation = c.sinkGeneration.load();
    for (;;)
    {
        // Counts first and checks afterwards. If the generation moved in between, SetOutput may
        // already have looked at this counter, so the count is withdrawn and made again: with
        // generation 4 it went to counter 0, with 5 it goes to counter 1.
        c.sinkCalls[generation & 1].fetch_add(1);
        const std::uint64_t now = c.sinkGeneration.load();
        if (now == generation)
            break;
        c.sinkCalls[generation & 1].fetch_sub(1);
        generation = now;
    }
    // Read again now that the count holds SetOutput and ClearOutput back; it may be null by now.
    if (Output* sink = c.sink.load())
        sink->OutputLine(line);
    // From here on the owner may delete the output, so nothing may touch it afterwards.
    c.sinkCalls[generation & 1].fetch_sub(1);
}

std::string CLog::FormatLine(std::string_view category, int level, const std::ostringstream& message) const
{
    // There are 10000 ticks in a millisecond: 25000000 ticks give 2500. The 32-bit result starts
    // again from 0 after about 49.7 days.
    const auto elapsedMs = static_cast<std::uint32_t>((NowTicks() - m_config->startTicks) / 10'000);
    return ComposeLine(elapsedMs, Platform::GetCurrentThreadId(), category, level, message.view());
}

std::string CLog::ComposeLine(std::uint32_t elapsedMs, std::uint32_t threadId, std::string_view category, int level,
                              std::string_view message)
{
    std::string line;
    line.reserve(60 + category.size() + message.size());
    line += "[LOG] ";
    AppendPaddedNumber(line, elapsedMs, 6);
    line += " | ";
    AppendPaddedNumber(line, threadId, 5);
    line += " | ";
    AppendPadded(line, category, 15);
    line += " | ";
    AppendPadded(line, LevelName(level), 6);
    line += " | ";
    line += message;
    line += '\n';
    return line;
}

std::string CLog::FileNameTimeSuffix(std::int64_t secondsSince1970)
{
    static constexpr std::array<const char*, 12> kMonths { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const std::time_t when = static_cast<std::time_t>(secondsSince1970);
    std::tm local {};
    // Fails when the year does not fit; the file name then goes without a suffix. localtime_r
    // fills the caller's own structure, so threads share no static one.
    if (::localtime_r(&when, &local) == nullptr)
        return {};
    char text[64];
    std::snprintf(text, sizeof(text), "_%d_%s_%02d_%02d-%02d-%02d", local.tm_year + 1900,
                  kMonths[static_cast<std::size_t>(local.tm_mon)], local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec);
    return text;
}

void CLog::SetOutput(Output* sink)
{
    Config& c = *m_config;
    const std::lock_guard lock(c.sinkLock);
    // Stored before the generation moves on, so a call counted in the new generation cannot pick
    // up the previous output.
    c.sink.store(sink);
    // Calls that may still hold the previous sink counted themselves in this generation;
    // later ones see the new sink.
    const std::uint64_t previous = c.sinkGeneration.fetch_add(1);
    while (c.sinkCalls[previous & 1].load() != 0)
        std::this_thread::yield();
}

bool CLog::ClearOutput(Output* sink)
{
    // Another output set meanwhile stays: only this one is cleared.
    Config& c = *m_config;
    const std::lock_guard lock(c.sinkLock);
    // No wait is needed here: if another output replaced this one, SetOutput kept sinkLock until
    // the calls into this one had ended.
    if (c.sink.load() != sink)
        return false;
    c.sink.store(nullptr);
    const std::uint64_t previous = c.sinkGeneration.fetch_add(1);
    while (c.sinkCalls[previous & 1].load() != 0)
        std::this_thread::yield();
    return true;
}

CLog::Output* CLog::GetOutput() const
{
    return m_config->sink.load(std::memory_order_acquire);
}

const char* CLog::LevelName(int level)
{
    // FormatLine passes on whatever level it was given, so the range is checked before the table
    // is indexed.
    if (level < 0 || level >= static_cast<int>(kLevelNames.size()))
        return "";
    return kLevelNames[static_cast<std::size_t>(level)];
}

std::string CLog::GetOutputFileName() const
{
    return m_config->outputFileName;
}

const char* LogFileBaseName(const char* path)
{
    // The result points into path, which must not be null: "src/a.cpp" gives "a.cpp", a path
    // without a separator comes back whole, and one ending in a separator gives "".
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    return base;
}

} // namespace Morvane
