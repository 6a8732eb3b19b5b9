#pragma once

// The default stored record of a module kind: the record header (program kind, layout
// version, instance, kind, length) and the kind's default parameter words, in the form the
// program streams store. The body after the header is also the body of the kind's record in
// memory, so the sample records are reset from the same values.
//
// Stored records are runs of little-endian 16-bit words. A short header (3 words) carries
// the program kind in byte 0, the layout version in byte 1, the instance in byte 2, the
// kind in byte 3 and the length in words in word 2; a long header (4 words, the sample and
// REX kinds) carries 0x8000 + version x 256 + program kind, the kind (bit 15 = in use,
// clear here), the instance and the length in bytes.

#include "interface/EffectKinds.h" // kEffectRecordBytes, kEffectEmbeddedWord

#include <cstdint>
#include <string_view>

namespace Morvane::Kelto {

// Writes the default record of the kind named kindName (a long kind name, case counts) with
// the given instance and program kind and returns 1; returns 0, writing nothing, for a name
// without a default. The caller provides GetDefaultModuleRecordBytes bytes.
int FillDefaultModuleRecord(void* record, std::string_view kindName, int instance, int programKind);
// The same by kind code.
int FillDefaultModuleRecord(void* record, int kind, int instance, int programKind);

// Bytes of the kind's default record, header included; 0 for a kind without one.
int GetDefaultModuleRecordBytes(int kind);

// Pieces of the defaults that are built on their own because others use them too.

// The ZRKProgSpec record (728 bytes).
void FillProgSpecDefaults(void* record, int instance, int programKind);
// The Mixer20 record (170 bytes): twenty channels of level 12000, solo, mute and own bus 0,
// then the metering switch 0.
void FillMixer20Defaults(void* record, int instance, int programKind);
// The SampleZone record (124 bytes, long header).
void FillSampleZoneDefaults(void* record, int instance, int programKind);
// The SpringMass record (64 bytes).
void FillSpringMassDefaults(void* record, int instance, int programKind);

// An Effect record (80 bytes, layout version 2) holding the effect `type` (a kind code) with
// that kind's own default record embedded from word 10 on (program kind 3, the Effect's
// instance): word 3 = 1, words 4-7 = 0, word 8 = 65535, word 9 (dry/wet) = 0, the words
// after the embedded record 0. Returns 1, or 0 (nothing written) for a type without a
// default record or one that does not fit the 30 words after word 10.
int FillEffectRecordDefaults(void* record, int type, int instance, int programKind);

} // namespace Morvane::Kelto
