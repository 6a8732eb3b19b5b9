#pragma once

// The input of the main_sections target, written by its seed program: records of one kind
// byte, then
//   0  a kernel LED message: a count byte (words, at most 8), then the words (4 bytes each);
//   1  a pad message (GUI kind 6): a count byte (ints, at most 8), then the ints;
//   2  a parameter echo: an index into kParameters (1 byte), then the value's 4 bytes;
//   3  a MIDI note at the sections: a note byte and an on byte;
//   4  a display text (kernel kind 3): a 2-byte length (modulo 269), then that many bytes;
//   5  a GUI message: an index into kGuiKinds, a count byte (ints, at most 8), the ints, a
//      count byte (strings, at most 4), then each string as a length byte and its bytes.
// Any other kind byte ends the input.

#include <array>
#include <cstdint>

namespace MainSectionsFuzz {

enum Record : std::uint8_t
{
    kLed = 0,
    kPadMessage = 1,
    kParameter = 2,
    kNote = 3,
    kDisplay = 4,
    kGuiMessage = 5,
};

constexpr int kMaxDisplayBytes = 268;
constexpr int kMaxStrings = 4;
constexpr std::array<int, 5> kGuiKinds { 2, 3, 18, 27, 33 };

constexpr int kMaxWords = 8;

// The parameters the main window reads as indices or modes (the skin, 3033, at 21 so that the
// seeds' indices keep their meaning; the sequencer, recall and live pad ones after it).
constexpr std::array<int, 49> kParameters { 3122, 3130, 3131, 3837, 3042, 3846, 3891, 3155, 2993, 3885, 770,
                                            786,  802,  3903, 3917, 7,    23,   3086, 3132, 3898, 3120, 3033,
                                            105,  106,  107,  108,  3147, 3145, 3151, 3858, 3859, 2990, 3146,
                                            3141, 3140, 3142, 5,    111,  3893, 3894, 3856, 109,  3158, 3159,
                                            3899, 3905, 3911, 3150, 3153 };

} // namespace MainSectionsFuzz
