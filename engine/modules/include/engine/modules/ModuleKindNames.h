#pragma once

// The long name of every module kind: the name the editor and the stored files use for a
// kind (its editor folder, its parameter file, the default record it is built from).

#include <string_view>

namespace Morvane::Kelto {

// The long name of the kind; null for a kind outside 0..107 and for the codes that keep no
// name in this product (71, 77-81).
const char* GetModuleKindName(int kind);

// The kind whose long name equals name exactly (case counts), or -1.
int FindModuleKindByName(std::string_view name);

} // namespace Morvane::Kelto
