#pragma once

// What the two VST2 guest targets share: the input reader (FuzzInput.h), the recording
// guest loaded once, and a private resource folder so that no "log.conf" of the build is
// loaded.

#include "FuzzInput.h"
#include "Vst2TestSupport.h"

#include "base/core/Resources.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <stdlib.h>

namespace Morvane::Quillax::Fuzzing {

// Once per process: private resource folders, and the recording guest.
inline Testing::RecordingLibrary& Guest()
{
    static std::unique_ptr<Testing::RecordingLibrary> guest = [] {
        std::string root = "/tmp/quillax-vst2-fuzz-XXXXXX";
        if (::mkdtemp(root.data()) == nullptr)
            std::abort();
        CSingleton<Resources>::GetInstance()->BuildSearchFolders(root, root + "/Quillax.so");
        Testing::OwnComponent();
        return std::make_unique<Testing::RecordingLibrary>();
    }();
    return *guest;
}

} // namespace Morvane::Quillax::Fuzzing
