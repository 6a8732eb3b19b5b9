/*
 * Reads the fixture plug-in's state through a vendor call and gives tests files to work with.
 * ScratchFolder makes paths that WriteBytes fills and ReadBytes reads back, byte for byte. Its
 * folder lasts only as long as the object, so files must be used before it ends.
 */
#pragma once

// Helpers shared by the host tests: the fixture plug-in's report and a scratch folder.

#include "FixtureProtocol.h"
#include "kelto-host/PluginHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace Morvane::KeltoHost::Testing {

inline KeltoFixture::Report QueryReport(PluginHost& host)
{
    KeltoFixture::Report report;
    // A refused query fails the test but does not stop it; the caller then gets the report as it
    // was constructed.
    EXPECT_EQ(host.Dispatch(Vst2::effVendorSpecific, KeltoFixture::kQueryReport, 0, &report), 1);
    return report;
}

// A folder of its own for one test, removed afterwards.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = std::filesystem::temp_directory_path() /
               ("kelto-host-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        // A folder left by an earlier run with the same process id is emptied first.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }

    std::string File(const std::string& name) const { return (path / name).string(); }

private:
    std::filesystem::path path;
};

inline std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream stream(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace Morvane::KeltoHost::Testing
