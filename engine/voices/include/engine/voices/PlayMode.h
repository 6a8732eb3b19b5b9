#pragma once

// How a part's note list follows note-ons and note-offs in each play mode: polyphonic,
// polyphonic with same-key retrigger, monophonic with low-, high- or last-note priority,
// and monophonic one-shot. The list marks the entries that need voice commands as
// pending; the kernel's voice mapping turns them into commands once per block.

#include "engine/voices/NoteList.h"

#include <cstdint>

namespace Morvane::Kelto {

enum PlayMode : int
{
    kPlayMode_POLY = 0,
    kPlayMode_POLY_RETRIGGER = 1,
    kPlayMode_MONO_LOW = 2,
    kPlayMode_MONO_HIGH = 3,
    kPlayMode_MONO_LAST = 4,
    kPlayMode_ONE_SHOT = 5,
};

// A part's play settings, from its program header record.
struct PlaySettings
{
    int playMode = kPlayMode_POLY; // 6 and 7 leave the list alone
    bool legato = false;
    int voicesPerNote = 1;         // 1..4
    int lowKey = 0;
    int highKey = 127;
    int polyphony = 32;            // entries modes 0 and 1 may hold, 1..32
};

// From the header's play word (mode bits 0-2, legato bit 10, voices per note bits 16-18),
// key range and polyphony byte. Polyphony is kept within 1..32 and voices per note
// within 1..4: a voice set holds four voices and the list 32 entries.
PlaySettings DecodePlaySettings(std::uint32_t playWord, int lowKey, int highKey, int polyphony);

// Updates the list for one note. Returns false when the note is outside the key range
// (nothing changed), true otherwise.
bool UpdateNoteList(NoteList& list, const PlaySettings& settings, int note, int velocity, bool on);

// The note word of a held event or the router: note bits 16-23, velocity 24-31; a
// note-on when bits 12-15 are 9 and the velocity is not 0.
bool UpdateNoteListFromWord(NoteList& list, const PlaySettings& settings, std::uint32_t word);

} // namespace Morvane::Kelto
