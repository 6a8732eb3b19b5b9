#pragma once

// Default bodies (the bytes after the header) of the sample records, shared by their stored
// default records and their reset in memory.

#include <cstdint>

namespace Morvane::Kelto {

constexpr int kSampleBodyBytes = 44;
constexpr int kSampleZoneBodyBytes = 116;
constexpr int kSampleInstrumentBodyBytes = 16;
constexpr int kRexInfoBodyBytes = 36;
// The byte of a SampleZone body that the stored default keeps at 0.
constexpr int kSampleZoneKeptByte = 43;

void FillSampleBody(std::uint8_t* body);
// keepByte43: leave body byte 43 as it is (the reset in memory), else write 0.
void FillSampleZoneBody(std::uint8_t* body, bool keepByte43);
void FillSampleInstrumentBody(std::uint8_t* body);
void FillRexInfoBody(std::uint8_t* body);

} // namespace Morvane::Kelto
