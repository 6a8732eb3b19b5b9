#pragma once

// One channel through libresample: the file writer's rate-converted copies and the
// background loader share it.

namespace StreamingService {

// Converts the whole channel at a fixed ratio (output rate / input rate) in one call with
// the last-block flag, into `out` (cleared by the caller; the resampler writes at most
// outFrames). False when the resampler cannot be opened or fails.
bool ResampleChannel(const float* in, int inFrames, float* out, int outFrames, double ratio);

} // namespace StreamingService
