// The guest of the Quillax_vst3 build: the test synth's bundle.

#include "quillax/GuestSetUp.h"

namespace Morvane::Quillax {

GuestChoice BuildGuestChoice()
{
    return {"vst3", "QuillaxTestSynth"};
}

} // namespace Morvane::Quillax
