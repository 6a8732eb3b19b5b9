/*
 * Holds a grid of samples per part and layer and renders, for each registered oscillator, a short
 * window of source frames to play from. AssignSample hands a file to the loader and ties a cell to
 * an entry, which names the loader slot where the sample is found later. SelectLayers stores, per
 * part, the grid cell and the one or two layers (or all of them) that sound;
 * RenderOscillatorSource then reads that selection, calls RenderLayer for each layer and points
 * the oscillator's link at the result. Play positions belong to the oscillator, while selection
 * and smoothed gain are shared by all oscillators of a part. An oscillator must be registered
 * before it can select or render.
 */
#include "engine/product/KernelSampleBank.h"

#include "engine/filters/MultiModeFilter.h"
#include "engine/plumbing/KernelGlobals.h"

#include "base/core/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace Morvane::Kelto {

namespace {

using StreamingService::LoadedSample;
using StreamingService::ZRKSampleLoader;

// Eight frames are held back because a render yields the whole part of the block's frames plus 8,
// so the window never grows beyond kWindowFrames.
constexpr int kMaxSourceFrames = SampleOscillatorService::kWindowFrames - 8;

// Copies the bytes instead of casting the pointer, since a float inside a byte record need not be
// aligned.
float LoadFloat(const std::uint8_t* p)
{
    float v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// NaN needs its own test: std::clamp would pass it through, and it would later reach a conversion
// to integer. Infinities are clamped to 0 or 1.
float Fraction(float v, float missing)
{
    return std::isnan(v) ? missing : std::clamp(v, 0.0f, 1.0f);
}

bool InGrid(int v, int size)
{
    return v >= 0 && v < size;
}

// Keeps a loader whose thread was left reading a file; never destroyed.
void KeepLoader(std::unique_ptr<ZRKSampleLoader> loader)
{
    static std::mutex keptMutex;
    // Allocated and never deleted, so that static destruction at process exit does not free a
    // loader that its thread may still be using.
    static auto* kept = new std::vector<std::unique_ptr<ZRKSampleLoader>>;
    const std::scoped_lock lock(keptMutex);
    kept->push_back(std::move(loader));
}

} // namespace

KernelSampleBank::KernelSampleBank(KernelGlobals& globals, std::chrono::milliseconds loaderPause)
    : m_globals(globals),
      m_random(RandomSeed(&globals)),
      m_loader(std::make_unique<ZRKSampleLoader>(static_cast<const SampleLoaderRateSource&>(*this), loaderPause))
{
    m_targetRate.store(static_cast<float>(globals.sampleRate), std::memory_order_relaxed);
    // Cells must read -1 before ResetBank runs, because ResetPart takes any value from 0 up as an
    // index into m_entries.
    std::fill_n(&m_cells[0][0][0][0], kEntryCount, static_cast<std::int16_t>(-1));
    ResetBank(0);
}

KernelSampleBank::~KernelSampleBank()
{
    // A thread held in a file read (a mount that no longer answers) is left to end by itself:
    // it calls nothing of this bank any more, and its loader, whose slots and queues it still
    // uses, is kept.
    if (!m_loader->Stop())
    {
        MORVANE_LOG("internal", kLogWarning, "The sample loader thread did not stop within ",
                    ZRKSampleLoader::kStopWait.count(), " ms: left to end by itself");
        m_loader->DetachThread();
        KeepLoader(std::move(m_loader));
    }
}

float KernelSampleBank::GetTargetSampleRate() const
{
    // Relaxed order is enough here: the rate is a single value and no other data is published
    // through it.
    return m_targetRate.load(std::memory_order_relaxed);
}

// Does no range check; callers test the four indices with InGrid first or loop within the limits.
std::int16_t& KernelSampleBank::Cell(int part, int layer, int row, int column)
{
    return m_cells[part][layer][row][column];
}

// Gives -1 both for an empty cell and for indices outside the grid.
int KernelSampleBank::GetCellEntry(int part, int layer, int row, int column) const
{
    if (!InGrid(part, kParts) || !InGrid(layer, kLayers) || !InGrid(row, kGrid) || !InGrid(column, kGrid))
        return -1;
    return m_cells[part][layer][row][column];
}

int KernelSampleBank::GetUsedEntryCount() const
{
    // A negative slot marks an entry as free; AssignSample relies on the same rule when it looks
    // for one.
    return static_cast<int>(std::count_if(std::begin(m_entries), std::end(m_entries),
                                          [](const Entry& e) { return e.slot >= 0; }));
}

int KernelSampleBank::GetRegisteredCount() const
{
    return static_cast<int>(std::count_if(std::begin(m_oscillators), std::end(m_oscillators),
                                          [](const SampleOscillatorLink* l) { return l != nullptr; }));
}

// Frees the entries through the cells that own them before the cells are set to -1, as the index
// would be lost otherwise. The settings pointer is dropped too, so ReadRegion falls back to its
// defaults. The loader's slots are not touched.
void KernelSampleBank::ResetPart(int part)
{
    m_selection[part] = Selection{};
    for (int layer = 0; layer < kLayers; ++layer)
    {
        for (int row = 0; row < kGrid; ++row)
            for (int column = 0; column < kGrid; ++column)
            {
                std::int16_t& cell = Cell(part, layer, row, column);
                if (cell >= 0)
                    m_entries[cell] = Entry{};
                cell = -1;
            }
        m_gain[part][layer] = 1.0f;
        m_settings[part][layer] = nullptr;
    }
}

// The part number counts from 1 here, with 0 meaning the whole bank, unlike the zero-based index
// used elsewhere: ResetBank(3) clears part index 2. Oscillators of a cleared part are unregistered
// and must register again before they can play.
void KernelSampleBank::ResetBank(int part)
{
    if (part < 0 || part > kParts)
        return;
    for (int p = 0; p < kParts; ++p)
        if (part == 0 || p == part - 1)
            ResetPart(p);
    for (int o = 0; o < kOscillatorCount; ++o)
    {
        SampleOscillatorLink* link = m_oscillators[o];
        if (part != 0 && (link == nullptr || link->partIndex != part - 1))
            continue;
        // The oscillator keeps its index: told here that the place is no longer its own, it
        // stops playing through it before another oscillator takes it.
        if (link != nullptr)
            link->place = -1;
        m_oscillators[o] = nullptr;
        m_triggerSeen[o] = 0;
        m_positions[o][0] = 0.0f;
    }
    if (part == 0)
        std::fill(std::begin(m_entries), std::end(m_entries), Entry{});
}

void KernelSampleBank::CancelPendingLoads()
{
    m_loader->Cancel();
}

// Returns false only for indices outside the grid. An empty stream clears the cell and still
// returns true. The layer record is kept as a pointer, not copied, and is read again in every
// rendered block, so it must stay valid until it is replaced or the part is reset. There is one
// record per part and layer, so the last one assigned applies to all cells of that layer.
bool KernelSampleBank::AssignSample(int part, int layer, int row, int column, StreamingService::SampleFile& stream,
                                    StreamingService::SampleLoaderListener* listener, const std::uint8_t* layerRecord)
{
    if (!InGrid(part, kParts) || !InGrid(layer, kLayers) || !InGrid(row, kGrid) || !InGrid(column, kGrid))
        return false;
    // Tested before the stream is passed on as a modifiable reference, since it may no longer hold
    // its value after the request.
    const bool hasStream = stream != nullptr;
    // The loader's slot of the cell: (instrument, row, column, alternative) = (part, layer,
    // row, column).
    m_loader->Request(stream, listener, static_cast<std::uint8_t>(part), static_cast<std::uint8_t>(layer),
                      static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column));
    std::int16_t& cell = Cell(part, layer, row, column);
    // The old entry is released first, so that reassigning a cell reuses an entry instead of
    // taking a second one.
    if (cell >= 0)
        m_entries[cell] = Entry{};
    cell = -1;
    if (!hasStream)
        return true;
    m_settings[part][layer] = layerRecord;
    for (int i = 0; i < kEntryCount; ++i)
        if (m_entries[i].slot < 0)
        {
            m_entries[i].slot = ZRKSampleLoader::SlotIndex(static_cast<std::uint32_t>(part), static_cast<std::uint32_t>(layer),
                                                          static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column));
            m_entries[i].startOffset = 0;
            m_entries[i].state = 0;
            cell = static_cast<std::int16_t>(i);
            break;
        }
    return true;
}

void KernelSampleBank::DropRequest(StreamingService::SampleFile& stream, StreamingService::SampleLoaderListener* listener)
{
    // No instrument has the slot: the loader reports the request as dropped.
    (void)m_loader->Request(stream, listener, StreamingService::ZRKSampleLoader::kNoInstrument, 0, 0, 0);
}

void KernelSampleBank::BeginBlock()
{
    // Published again each block so that a changed engine rate is picked up; RenderLayer compares
    // samples against the same global value.
    m_targetRate.store(static_cast<float>(m_globals.sampleRate), std::memory_order_relaxed);
    m_loader->BeginBlock();
}

void KernelSampleBank::EndBlock()
{
    m_loader->EndBlock();
}

// Registering a link twice returns its existing place and leaves its position alone. The bank
// stores the bare pointer, so the link must stay alive until it is unregistered or its part is
// reset. Returns -1 when all places are taken.
int KernelSampleBank::RegisterOscillator(SampleOscillatorLink* link)
{
    if (link == nullptr)
        return -1;
    for (int o = 0; o < kOscillatorCount; ++o)
        if (m_oscillators[o] == link)
            return link->place = o;
    for (int o = 0; o < kOscillatorCount; ++o)
        if (m_oscillators[o] == nullptr)
        {
            m_oscillators[o] = link;
            link->place = o;
            m_triggerSeen[o] = 0;
            std::fill(std::begin(m_positions[o]), std::end(m_positions[o]), 0.0f);
            return o;
        }
    return -1;
}

// Returns the place that was freed, or -1 if the link is null or was not registered.
int KernelSampleBank::UnregisterOscillator(SampleOscillatorLink* link)
{
    for (int o = 0; o < kOscillatorCount; ++o)
        if (link != nullptr && m_oscillators[o] == link)
        {
            link->place = -1;
            m_oscillators[o] = nullptr;
            m_triggerSeen[o] = 0;
            return o;
        }
    return -1;
}

void KernelSampleBank::SelectLayers(int index, int mode, int velocity, int row, int column)
{
    if (!InGrid(index, kOscillatorCount) || m_oscillators[index] == nullptr)
        return;
    const SampleOscillatorLink& link = *m_oscillators[index];
    // Records the current trigger as already seen. RenderOscillatorSource starts a note only on a
    // step from 0 to 1, so if the trigger is already 1 here, the next render continues from the
    // old position.
    m_triggerSeen[index] = link.trigger;
    if (!InGrid(link.partIndex, kParts))
        return;
    const int p = link.partIndex;
    Selection& s = m_selection[p];
    // The old choice is cleared before the row and column are checked, so a note outside the grid
    // does not keep playing the previous cell.
    s = Selection{};
    if (!InGrid(row, kGrid) || !InGrid(column, kGrid))
        return;
    s.row = static_cast<std::uint8_t>(row);
    s.column = static_cast<std::uint8_t>(column);
    // Collects the layers that have a sample in this cell, so the modes below choose among filled
    // layers only. With layers 0, 2 and 3 filled, n is 3 and listed[1] is 2.
    int listed[kLayers];
    int n = 0;
    for (int j = 0; j < kLayers; ++j)
        if (Cell(p, j, row, column) >= 0)
            listed[n++] = j;
    if (n == 0)
        return;
    switch (static_cast<LayerMode>(mode))
    {
    case LayerMode::AllLayers:
        s.primary = kAllLayers;
        break;
    case LayerMode::Random:
        // The engine's own generator: the C library's may lock.
        m_random = NextEngineNoise(m_random);
        // The index comes from the upper bits of the generator's state, reduced to the range 0 to
        // n - 1.
        s.primary = static_cast<std::uint8_t>(listed[(m_random >> 16) % static_cast<std::uint32_t>(n)]);
        break;
    case LayerMode::LowestFilled:
        s.primary = static_cast<std::uint8_t>(listed[0]);
        break;
    case LayerMode::VelocityCrossfade:
    case LayerMode::VelocitySwitch:
    {
        s.primary = static_cast<std::uint8_t>(listed[0]);
        if (n == 1)
            break;
        // Spreads velocity over the filled layers. With n = 4 and velocity 64, x is 3 * 64 / 128 +
        // 0.25 = 1.75, so k is 1 and f is 0.75: listed[1] is primary, listed[2] secondary. At
        // velocity 127 x is about 3.23, so k is 3, the last layer, which has no neighbour to fade
        // to.
        const float x = static_cast<float>(n - 1) * static_cast<float>(std::clamp(velocity, 0, 127)) / 128.0f + 0.25f;
        const int k = std::min(static_cast<int>(x), n - 1);
        const float f = static_cast<LayerMode>(mode) == LayerMode::VelocitySwitch ? 0.0f : x - static_cast<float>(k);
        s.crossfade = f;
        s.primary = static_cast<std::uint8_t>(listed[k]);
        // Up to a fraction of 0.5 the primary layer sounds alone and the stored crossfade is not
        // used. In VelocitySwitch mode f is 0, so a second layer is never chosen.
        if (f > 0.5f && k < n - 1)
            s.secondary = static_cast<std::uint8_t>(listed[k + 1]);
        break;
    }
    default:
        break;
    }
}

// Reports the first position only, in source frames counted from the entry's start offset; further
// layers keep their own positions.
float KernelSampleBank::GetPlayPosition(int index)
{
    return InGrid(index, kOscillatorCount) ? m_positions[index][0] : 0.0f;
}

// Turns the layer record into frame positions within the given length. Without a record the region
// is the whole sample, played forward at gain 1 without fades. A stored gain of 0.5 gives 1.0, and
// one that is not finite gives silence.
KernelSampleBank::Region KernelSampleBank::ReadRegion(int part, int layer, std::int32_t length) const
{
    float f[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    Region r;
    r.gain = 1.0f;
    if (const std::uint8_t* record = m_settings[part][layer])
    {
        std::int32_t reverse;
        std::memcpy(&reverse, record + kReverseByte, sizeof(reverse));
        r.reverse = reverse != 0;
        for (int i = 0; i < 4; ++i)
            f[i] = Fraction(LoadFloat(record + kFractionsByte + 4 * i), f[i]);
        const float gain = LoadFloat(record + kGainByte);
        r.gain = std::isfinite(gain) ? 2.0f * gain : 0.0f;
    }
    // The four places in order, so that every region is well formed.
    std::sort(f, f + 4);
    // Multiplies in double, because a float cannot hold every whole number above 16777216.
    const auto at = [length](float x) { return static_cast<std::int32_t>(static_cast<double>(length) * x); };
    r.start = at(f[0]);
    r.fadeInEnd = at(f[1]);
    r.fadeOutStart = at(f[2]);
    r.end = at(f[3]);
    return r;
}

// Writes count frames to left and right and moves the chosen position on by frames. On NoSample or
// OtherRate it returns before touching the buffers, position or gain, so the caller must not use
// the output. Finished still comes with valid output for this block.
KernelSampleBank::LayerResult KernelSampleBank::RenderLayer(int index, int part, int layer, int position,
                                                            bool newNote, float frames, int count, float* left,
                                                            float* right)
{
    const Selection& s = m_selection[part];
    if (s.row >= kGrid || s.column >= kGrid)
        return LayerResult::NoSample;
    const int cell = Cell(part, layer, s.row, s.column);
    if (cell < 0)
        return LayerResult::NoSample;
    const Entry& entry = m_entries[cell];
    const LoadedSample* sample = m_loader->Slot(entry.slot);
    // Also refuses a sample no longer than the start offset, so length below is at least 1.
    if (sample == nullptr || sample->data[0] == nullptr || sample->frames <= entry.startOffset)
        return LayerResult::NoSample;
    // Positions advance in frames at the engine rate, so a sample held at another rate would sound
    // at the wrong pitch.
    if (sample->rate != static_cast<float>(m_globals.sampleRate))
        return LayerResult::OtherRate;

    const std::int32_t length = sample->frames - entry.startOffset;
    const Region r = ReadRegion(part, layer, length);
    const float* dataL = sample->data[0] + entry.startOffset;
    // A mono sample feeds both sides from its single channel.
    const float* dataR = sample->channels == 2 && sample->data[1] != nullptr ? sample->data[1] + entry.startOffset : dataL;
    float& p = m_positions[index][position];
    float& gain = m_gain[part][layer];
    if (newNote)
    {
        p = static_cast<float>(r.reverse ? r.end : r.start);
        gain = r.gain;
    }
    // A position that is not finite would make the conversion to an integer below undefined.
    if (!std::isfinite(p))
        p = static_cast<float>(r.reverse ? r.end : r.start);
    // Gain moves 5 % of the way to its target per call, ramped over the first 32 outputs and then
    // held, which avoids a jump when the setting changes. From 1.0 towards 2.0, the first call
    // ends at 1.05.
    const float next = gain + (r.gain - gain) * 0.05f;
    const float gainStep = (next - gain) / 32.0f;
    const int direction = r.reverse ? -1 : 1;
    const auto base = static_cast<std::int64_t>(std::floor(p));
    // The window starts four frames behind the play position, giving the reader neighbours on both
    // sides. With p = 100.3 and 10.5 frames, count is 18: forward playback covers frames 96 to
    // 113, reverse covers 104 down to 87.
    const std::int64_t first = base - 4 * direction;
    const float fadeIn = static_cast<float>(r.fadeInEnd - r.start);
    const float fadeOut = static_cast<float>(r.end - r.fadeOutStart);
    // The outputs whose read index lies in [start, end); the others are silent.
    std::int64_t inFirst = direction > 0 ? r.start - first : first - r.end + 1;
    std::int64_t inLast = direction > 0 ? r.end - first : first - r.start + 1;
    inFirst = std::clamp<std::int64_t>(inFirst, 0, count);
    inLast = std::clamp<std::int64_t>(inLast, inFirst, count);
    std::fill(left, left + inFirst, 0.0f);
    std::fill(right, right + inFirst, 0.0f);
    std::fill(left + inLast, left + count, 0.0f);
    std::fill(right + inLast, right + count, 0.0f);
    // The lowest and highest frame read, whichever way playback runs; used to skip the fade tests
    // when the block touches no fade. They mean something only if inFirst is below inLast.
    const std::int64_t kLow = std::min(first + direction * inFirst, first + direction * (inLast - 1));
    const std::int64_t kHigh = std::max(first + direction * inFirst, first + direction * (inLast - 1));
    const bool fading = inFirst < inLast && ((kLow < r.fadeInEnd && fadeIn > 0.0f) || (kHigh > r.fadeOutStart && fadeOut > 0.0f));
    for (auto i = static_cast<int>(inFirst); i < static_cast<int>(inLast); ++i)
    {
        const std::int64_t k = first + direction * i;
        float v = gain + gainStep * static_cast<float>(std::min(i, 32));
        if (fading)
        {
            // Both fades are linear and may both apply to one frame. With start 0 and fade-in end
            // 100, frame 25 is scaled by 0.25. The test for a positive length prevents division by
            // zero.
            if (k < r.fadeInEnd && fadeIn > 0.0f)
                v *= static_cast<float>(k - r.start) / fadeIn;
            if (k > r.fadeOutStart && fadeOut > 0.0f)
                v *= static_cast<float>(r.end - k) / fadeOut;
        }
        left[i] = dataL[k] * v;
        right[i] = dataR[k] * v;
    }
    gain = next;
    // The fractional part is kept, so block lengths that are not whole frames do not drift. At the
    // region's edge the position is held there rather than running past it.
    const float moved = p + static_cast<float>(direction) * frames;
    if (!r.reverse && moved >= static_cast<float>(r.end))
    {
        p = static_cast<float>(r.end);
        return LayerResult::Finished;
    }
    if (r.reverse && moved < static_cast<float>(r.start))
    {
        p = static_cast<float>(r.start);
        return LayerResult::Finished;
    }
    p = moved;
    return LayerResult::Playing;
}

// Clears the whole first buffer and points both sides at it, so the link holds readable zeros even
// if its owner ignores the silent flag.
void KernelSampleBank::Silence(SampleOscillatorLink& link, bool& silent)
{
    std::fill(std::begin(m_work[0]), std::end(m_work[0]), 0.0f);
    link.sourceLeft = m_work[0];
    link.sourceRight = m_work[0];
    silent = true;
}

// A null or unregistered place only sets silent and writes no link. Otherwise the link always ends
// up with source pointers, either to rendered frames or to zeros.
void KernelSampleBank::RenderOscillatorSource(int index, bool& silent)
{
    silent = false;
    if (!InGrid(index, kOscillatorCount) || m_oscillators[index] == nullptr)
    {
        silent = true;
        return;
    }
    SampleOscillatorLink& link = *m_oscillators[index];
    const bool newNote = m_triggerSeen[index] == 0 && link.trigger == 1;
    m_triggerSeen[index] = link.trigger;
    const int part = link.partIndex;
    // A part the loader is filling right now could show a half-loaded sample.
    if (!InGrid(part, kParts) || m_loader->CurrentInstrument() == part)
        return Silence(link, silent);

    // Values that are not finite become 0 and the rest are clamped, so count stays between 8 and
    // kWindowFrames.
    const float frames = std::isfinite(link.framesPerBlock)
                             ? std::clamp(link.framesPerBlock, 0.0f, static_cast<float>(kMaxSourceFrames))
                             : 0.0f;
    const int count = static_cast<int>(frames) + 8;
    const Selection& s = m_selection[part];
    float* outL = m_work[0];
    float* outR = m_work[1];

    if (s.primary == kAllLayers)
    {
        int played = 0;
        std::fill(outL, outL + count, 0.0f);
        std::fill(outR, outR + count, 0.0f);
        for (int layer = 0; layer < kLayers; ++layer)
        {
            // Positions are handed out by the number of layers rendered so far, not by layer
            // number: if only layers 0 and 2 have a sample, they use positions 0 and 1.
            const LayerResult result =
                RenderLayer(index, part, layer, played, newNote, frames, count, m_layerWork[0], m_layerWork[1]);
            if (result == LayerResult::NoSample || result == LayerResult::OtherRate)
                continue;
            for (int i = 0; i < count; ++i)
            {
                outL[i] += m_layerWork[0][i];
                outR[i] += m_layerWork[1][i];
            }
            ++played;
        }
        if (played == 0)
            return Silence(link, silent);
    }
    else if (s.primary < kLayers && s.secondary < kLayers)
    {
        // Both layers are rendered before either result is judged, so their positions advance
        // together. A wrong rate in either one silences the pair, whereas a missing sample leaves
        // the other playing at full level, without the crossfade weight.
        const LayerResult a = RenderLayer(index, part, s.primary, 0, newNote, frames, count, outL, outR);
        const LayerResult b =
            RenderLayer(index, part, s.secondary, 1, newNote, frames, count, m_layerWork[0], m_layerWork[1]);
        if (a == LayerResult::OtherRate || b == LayerResult::OtherRate ||
            (a == LayerResult::NoSample && b == LayerResult::NoSample))
            return Silence(link, silent);
        if (a == LayerResult::NoSample)
        {
            std::copy(m_layerWork[0], m_layerWork[0] + count, outL);
            std::copy(m_layerWork[1], m_layerWork[1] + count, outR);
        }
        else if (b != LayerResult::NoSample)
        {
            const float x = s.crossfade;
            for (int i = 0; i < count; ++i)
            {
                // A linear mix: a crossfade of 0.75 gives a quarter of the primary and three
                // quarters of the secondary.
                outL[i] = (1.0f - x) * outL[i] + x * m_layerWork[0][i];
                outR[i] = (1.0f - x) * outR[i] + x * m_layerWork[1][i];
            }
        }
    }
    else if (s.primary < kLayers || s.secondary < kLayers)
    {
        const int layer = s.primary < kLayers ? s.primary : s.secondary;
        if (newNote)
            m_positions[index][1] = 0.0f;
        const LayerResult a = RenderLayer(index, part, layer, 0, newNote, frames, count, outL, outR);
        if (a == LayerResult::NoSample || a == LayerResult::OtherRate)
            return Silence(link, silent);
    }
    else
        return Silence(link, silent);

    // The pointers lead into the bank's own work buffers, which the next call for any oscillator
    // overwrites, so the frames must be used before then.
    link.sourceLeft = outL;
    link.sourceRight = outR;
}

} // namespace Morvane::Kelto
