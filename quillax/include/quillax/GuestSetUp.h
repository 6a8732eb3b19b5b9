#pragma once

// Where a new instance gets its guest: the log configuration, the bundle lines, the search
// for the guest library, the fake host that loads it, and the test that accepts it (or not).
// The instance keeps what SetUpGuest returns.

#include "quillax/guest/IFakeHost.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Morvane::Quillax {

class Quillax_Parameters;

// The fake host of a new instance; null when no guest is accepted.
std::unique_ptr<IFakeHost> SetUpGuest(Quillax_Parameters& owner);

// The guest kind and file name (without extension) this build seeks: "vst" and the built
// Kelto_vst's name in the shipped Quillax. A plug-in built for another kind defines its own
// (the library's is a weak default).
struct GuestChoice
{
    const char* kind;
    const char* fileName;
};
GuestChoice BuildGuestChoice();

// A VST3 bundle: a folder named "<name>.vst3" holding "Contents/x86_64-linux/<name>.so".
bool IsGuestBundle(const std::string& path);

// The steps SetUpGuest takes, in its order:

// "log.conf" from the resource folders, when there is one.
void LoadGuestLogConfig();
// The guest file's extension for a guest kind: "so" for "vst", the kind itself otherwise.
std::string GuestFileExtension(std::string_view kind);
// The bundle lines ("fakehost", notice).
void LogBundleInfo(const std::string& extension);
// The candidate paths of the guest file, in the order they are tried: under the resource
// folders' "x64/" (only an absolute folder that holds it; a bundle only when it holds its
// library), then under the program folders (skipped while unset).
std::vector<std::string> GuestSearchOrder(const std::string& guestFile);
// The first candidate that opens for reading (a bundle: its library); each miss is logged.
// Empty when none opens.
std::string ProbeGuest(const std::vector<std::string>& candidates);
// The fake host for the guest kind at the path; null (logged) for a kind we cannot host.
std::unique_ptr<IFakeHost> MakeFakeHost(Quillax_Parameters& owner, std::string_view kind, const std::string& path);
// Logs what the guest says of itself and keeps it only when it is ours (vendor and id),
// opened (CreateEffect); a refused guest is deleted and null returned.
std::unique_ptr<IFakeHost> AcceptGuest(std::unique_ptr<IFakeHost> fakeHost);

} // namespace Morvane::Quillax
