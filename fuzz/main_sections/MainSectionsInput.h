#pragma once

// The input of the main_sections target, written by its seed program: records of one kind
// byte, then
//   0  a kernel LED message: a count byte (words, at most 8), then the words (4 bytes each);
//   1  a pad message (GUI kind 6): a count byte (ints, at most 8), then the ints;
//   2  a parameter echo: an index into kParameters (1 byte), then the value's 4 bytes;
//   3  a MIDI note at the sections: a note byte and an on byte.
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
};

constexpr int kMaxWords = 8;

// The parameters the instrument area reads as indices or modes (the skin, 3033, last so that
// the seeds' indices keep their meaning).
constexpr std::array<int, 22> kParameters { 3122, 3130, 3131, 3837, 3042, 3846, 3891, 3155, 2993, 3885, 770,
                                            786,  802,  3903, 3917, 7,    23,   3086, 3132, 3898, 3120, 3033 };

} // namespace MainSectionsFuzz
