// The tests' resource folders: a private folder standing in for the library's own, which
// holds no "log.conf" unless a test writes one there.

#include "QuillaxTestSupport.h"

#include "base/core/Resources.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace Morvane::Quillax::Testing {

namespace {

std::unique_ptr<Morvane::Testing::ScopedTempFolder> gFolder;

class IsolatedResources : public ::testing::Environment
{
public:
    void SetUp() override
    {
        gFolder = std::make_unique<Morvane::Testing::ScopedTempFolder>("quillax-resources");
        std::filesystem::create_directories(ModuleFolder());
        CSingleton<Resources>::GetInstance()->BuildSearchFolders((gFolder->Path() / "data").string(),
                                                                 (ModuleFolder() / "Quillax.so").string());
    }
    void TearDown() override { gFolder.reset(); }
};

const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new IsolatedResources);

} // namespace

std::filesystem::path ModuleFolder()
{
    return gFolder->Path() / "module";
}

} // namespace Morvane::Quillax::Testing
