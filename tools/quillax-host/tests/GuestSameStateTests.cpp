// The same state saves the same bytes through the built Quillax with the built guest: a new
// instance saved twice and another new instance; a restored one saves what it was given, at
// once, after blocks and idle time, and after the same chunks were given twice.

#include "HostTestSupport.h"
#include "InstalledContent.h"

#include "quillax-host/Instance.h"
#include "quillax-host/PluginModule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace Morvane::QuillaxHost::Testing {
namespace {

TEST(GuestSameState, ARestoredInstanceSavesWhatItWasGiven)
{
    Morvane::Kelto::Testing::InstallContent();
    PluginModule module(kQuillax);
    const Description description = module.Describe();
    ASSERT_FALSE(description.effects.empty());
    const auto open = [&] {
        return Instance::Open(description.effects.front(), module.ClassFactory(kAAX_ProcPtrID_Create_EffectParameters));
    };

    std::vector<Chunk> fresh;
    {
        const std::unique_ptr<Instance> instance = open();
        fresh = instance->SaveChunks();
        ASSERT_EQ(fresh.size(), 2u);
        ASSERT_FALSE(fresh[1].data.empty());
        EXPECT_EQ(instance->SaveChunks(), fresh) << "a second save of the same instance";
    }
    EXPECT_EQ(open()->SaveChunks(), fresh) << "another new instance";

    struct Case
    {
        const char* name;
        int restores;
        double idleSeconds;
    };
    for (const Case& c : { Case { "at once", 1, 0.0 }, Case { "after idle", 1, 3.0 }, Case { "given twice", 2, 0.0 } })
    {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Instance> instance = open();
        ProcessBlock({ instance.get() }, 512);
        for (int i = 0; i < c.restores; ++i)
            instance->RestoreChunks(fresh);
        EXPECT_EQ(instance->SaveChunks(), fresh);
        // A host's idle time: blocks at about the pace it asks for them.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(c.idleSeconds);
        while (std::chrono::steady_clock::now() < end)
        {
            ProcessBlock({ instance.get() }, 512);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(instance->SaveChunks(), fresh) << "saved again";
    }
}

} // namespace
} // namespace Morvane::QuillaxHost::Testing
