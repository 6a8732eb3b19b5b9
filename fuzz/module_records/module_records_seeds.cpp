// Seeds for the module record target: for every kind the dispatch tables hold, a stored
// record in the stored layout (version, kind and length words, then parameters 4 on) and
// setter calls over its parameter numbers, as the model makes them; the Effect once for
// each inner kind that can live in it.

#include "FuzzRegistry.h"
#include "ModuleRecordInput.h"

#include "dsp/DspModules.h"
#include "dsp/ModuleContract.h"

#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleKind.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Fuzzing;

std::vector<int> RegisteredKinds()
{
    std::vector<int> kinds;
    for (int kind = 0; kind < kModuleKindCount; ++kind)
    {
        const ModuleKindOps ops = GetModuleKindOps(kind);
        if (ops.init || ops.process || ops.processEffect || ops.release || ops.setParameter || ops.loadParameters)
            kinds.push_back(kind);
    }
    return kinds;
}

std::vector<std::uint8_t> Seed(int kind, int innerKind)
{
    std::vector<std::uint8_t> out;
    out.push_back(static_cast<std::uint8_t>(kind));
    // Stored words: 0 the layout version (bits 8-14), 1 the kind in the high byte, 2 the
    // length; parameters from word 4 on alternate full scale, half scale and small choices.
    constexpr int kWords = 48;
    out.push_back(kWords);
    for (int w = 0; w < kWords; ++w)
    {
        std::uint16_t word = 0;
        if (w == 0)
            word = 1 << 8;
        else if (w == 1)
            word = static_cast<std::uint16_t>(kind << 8);
        else if (w == 2)
            word = kWords;
        else if (kind == ToInt(ModuleKind::Effect) && w == 11)
            word = static_cast<std::uint16_t>(innerKind << 8);
        else if (w >= 4)
            word = static_cast<std::uint16_t>(w % 3 == 0 ? 16256 : (w % 3 == 1 ? 8128 : w % 5));
        AppendWord(out, word);
    }
    for (int parameter = 3; parameter < 40; ++parameter)
    {
        AppendWord(out, static_cast<std::uint16_t>(parameter));
        AppendWord(out, static_cast<std::uint16_t>(parameter % 2 == 0 ? 12000 : 1));
    }
    // The render's input connections: one block source and one control source each.
    for (int input = 0; input < 8; ++input)
    {
        out.push_back(2);
        AppendWord(out, 16256);
        AppendWord(out, 8128);
    }
    return out;
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return 1;
    RegisterDspModules();
    const std::vector<int> kinds = RegisteredKinds();
    for (std::size_t i = 0; i < kinds.size(); ++i)
    {
        std::vector<int> inner = {0};
        if (kinds[i] == ToInt(ModuleKind::Effect))
        {
            inner.clear();
            for (int k = 0; k < kModuleKindCount; ++k)
                if (IsEffectInnerKind(k))
                    inner.push_back(k);
        }
        for (const int innerKind : inner)
        {
            const std::vector<std::uint8_t> bytes = Seed(kinds[i], innerKind);
            std::ofstream file(folder + "/kind-" + std::to_string(kinds[i]) + "-" + std::to_string(innerKind),
                               std::ios::binary);
            file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }
    return 0;
}

KELTO_FUZZ_SEED_WRITER(module_records, WriteSeeds);
