// The seven exports as a host calls them, over a plug-in of this test's own.

#include "platform/aax/AAX_CEffectGUI.h"
#include "platform/aax/AAX_CEffectParameters.h"
#include "platform/aax/AAX_Exports.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace Morvane::Aax {

namespace {

std::string gManufacturer;
// While set, GetEffectDescriptions throws. The test must clear it again, or each later
// registration in this process would fail too.
bool gDescriptionThrows = false;

AAX_Result SetManufacturer(void*, const char* name)
{
    gManufacturer = name;
    return AAX_SUCCESS;
}

// The entries are matched by position and only the third holds a function, so the description
// below has to keep to SetManufacturerName.
const AAX_ICollectionCalls kCollectionCalls{nullptr, nullptr, &SetManufacturer, nullptr, nullptr};

AAX_CEffectParameters* CreateEffect()
{
    return new AAX_CEffectParameters;
}

// Stands for a plug-in whose create function yields no object; CreateInstance has to report that
// as a null object error.
AAX_CEffectParameters* CreateNothing()
{
    return nullptr;
}

// The exception has to be caught behind CreateInstance and come back as a result code instead of
// reaching the caller.
AAX_CEffectGUI* CreateFailingGUI()
{
    throw std::runtime_error("no GUI today");
}

} // namespace

// The test plug-in's description entry.
AAX_Result GetEffectDescriptions(AAX_ICollection* collection)
{
    if (gDescriptionThrows)
        throw std::runtime_error("description failed");
    return collection->SetManufacturerName("Test Maker");
}

namespace {

// The exports share one started state for the process, so the order matters: refused calls first,
// then startup, registration, objects, and shutdown last.
TEST(Exports, AStartedPlugInDescribesItselfAndMakesObjects)
{
    std::uint64_t version = 0;
    ASSERT_EQ(ACFGetSDKVersion(&version), AAX_SUCCESS);
    EXPECT_EQ(version, AAX_BINARY_INTERFACE_VERSION);
    EXPECT_EQ(ACFGetSDKVersion(nullptr), AAX_ERROR_NULL_OBJECT);

    AAX_ICollection collection{&kCollectionCalls, nullptr};
    // A non-null starting value: the null found after the refused ACFGetClassFactory call then
    // proves that the call cleared the pointer and did not merely leave it alone.
    static const AAX_BinaryClassFactory kUnset{};
    const AAX_BinaryClassFactory* factory = &kUnset;
    EXPECT_EQ(ACFRegisterPlugin(nullptr, &collection), AAX_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(ACFGetClassFactory(nullptr, 0, &factory), AAX_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(factory, nullptr);
    EXPECT_EQ(ACFShutdown(nullptr), AAX_ERROR_NOT_INITIALIZED);

    ASSERT_EQ(ACFStartup(nullptr), AAX_SUCCESS);
    EXPECT_EQ(ACFRegisterPlugin(nullptr, nullptr), AAX_ERROR_NULL_OBJECT);
    ASSERT_EQ(ACFRegisterPlugin(nullptr, &collection), AAX_SUCCESS);
    EXPECT_EQ(gManufacturer, "Test Maker");
    gDescriptionThrows = true;
    EXPECT_EQ(ACFRegisterPlugin(nullptr, &collection), AAX_ERROR_PLUGIN_EXCEPTION);
    gDescriptionThrows = false;
    // Succeeds right after a registration that threw, which shows that a failed description does
    // not end the started state.
    EXPECT_EQ(ACFRegisterComponent(nullptr, 0, &collection), AAX_SUCCESS);

    for (const std::int32_t procId : {kAAX_ProcPtrID_Create_EffectParameters, kAAX_ProcPtrID_Create_EffectGUI})
    {
        ASSERT_EQ(ACFGetClassFactory(nullptr, procId, &factory), AAX_SUCCESS);
        EXPECT_EQ(factory->mProcPtrID, procId);
    }
    // Neither create id has the value 2, so no factory answers to it.
    EXPECT_EQ(ACFGetClassFactory(nullptr, 2, &factory), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ACFGetClassFactory(nullptr, 0, nullptr), AAX_ERROR_NULL_OBJECT);

    // Objects made through the factories; the library may go once all are released.
    ASSERT_EQ(ACFCanUnloadNow(nullptr), AAX_SUCCESS);
    ASSERT_EQ(ACFGetClassFactory(nullptr, kAAX_ProcPtrID_Create_EffectParameters, &factory), AAX_SUCCESS);
    void* object = nullptr;
    ASSERT_EQ(factory->CreateInstance(AAX_ProcPtr(&CreateEffect), &object), AAX_SUCCESS);
    auto* effect = static_cast<AAX_BinaryEffectParameters*>(object);
    EXPECT_NE(AAX_CEffectParameters::FromBinary(effect), nullptr);
    EXPECT_EQ(ACFCanUnloadNow(nullptr), AAX_ERROR_OBJECTS_ALIVE);
    // Creation leaves one reference, so AddRef returns 2 and the two releases return 1 and 0. The
    // last one ends the object, and unloading is allowed again.
    EXPECT_EQ(effect->mCalls->AddRef(effect->mObject), 2u);
    EXPECT_EQ(effect->mCalls->Release(effect->mObject), 1u);
    EXPECT_EQ(effect->mCalls->Release(effect->mObject), 0u);
    EXPECT_EQ(ACFCanUnloadNow(nullptr), AAX_SUCCESS);

    EXPECT_EQ(factory->CreateInstance(AAX_ProcPtr(&CreateNothing), &object), AAX_ERROR_NULL_OBJECT);
    // The variable still held the address of the released effect, so null here shows that a failed
    // creation overwrites the out pointer.
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(ACFGetClassFactory(nullptr, kAAX_ProcPtrID_Create_EffectGUI, &factory), AAX_SUCCESS);
    EXPECT_EQ(factory->CreateInstance(AAX_ProcPtr(&CreateFailingGUI), &object), AAX_ERROR_PLUGIN_EXCEPTION);
    EXPECT_EQ(factory->CreateInstance(nullptr, &object), AAX_ERROR_NULL_OBJECT);

    EXPECT_EQ(ACFShutdown(nullptr), AAX_SUCCESS);
    // Shutdown leads back to the state before ACFStartup, where registration is refused.
    EXPECT_EQ(ACFRegisterPlugin(nullptr, &collection), AAX_ERROR_NOT_INITIALIZED);
}

} // namespace
} // namespace Morvane::Aax
