/*
 * Describes the plug-in to the host. The entry point GetEffectDescriptions routes kit messages
 * into the log, loads a log configuration if one is found, fills one effect descriptor and adds it
 * to the collection. The effect carries a single native stereo algorithm component, whose fields
 * and properties are declared here, together with the functions that create the parameters and
 * editor objects. The log and resource singletons used on the way are destroyed by a static object
 * at unload.
 */
#include "quillax/QuillaxDescription.h"

#include "quillax/guest/AlgorithmContext.h"
#include "quillax/CWrapperGUI.h"
#include "quillax/Quillax_Parameters.h"
#include "quillax/guest/QuillaxConstants.h"

#include "KitReports.h"
#include "QuillaxLog.h"

#include "base/core/Resources.h"
#include "platform/aax/AAX_CEffectGUI.h"
#include "platform/aax/AAX_Exports.h"

#include <cstdio>

namespace Morvane::Quillax {

using namespace Aax;

namespace {

constexpr const char* kDescription = "description";

// Every kit message gets the same category, while its level passes through unchanged, so an error
// from the kit is still logged as an error.
void KitReport(int level, std::string_view message)
{
    Log("warning", level, message);
}

// The log engine and the resource lookup are this library's own: they go when it is
// unloaded (or the program ends), so that no writer thread outlives the code it runs.
struct SharedServicesRelease
{
    ~SharedServicesRelease()
    {
        // The sink is cleared first: a kit message arriving after the log engine is gone would
        // otherwise still end up in KitReport and call Log.
        AAX_SetKitLogSink(nullptr);
        CSingleton<CLog>::DestroyInstance();
        CSingleton<Resources>::DestroyInstance();
    }
} gSharedServicesRelease;

// "log.conf" from the resource folders, when there is one.
bool LoadLogConfig()
{
    std::string path;
    if (!CSingleton<Resources>::GetInstance()->FindFile("log.conf", path, false))
        return false;
    CSingleton<CLog>::GetInstance()->LoadConfig(path);
    return true;
}

} // namespace

// Runs from the entry point and again from both Create functions. Repeating it does no harm, since
// each call sets the same sink and the same layout.
void RouteKitReports()
{
    AAX_SetKitLogSink(&KitReport);
    // The adapter's resource folders, whoever asks first.
    CSingleton<Resources>::GetInstance()->SetSearchLayout(Resources::SearchLayout::kAdapter);
}

AAX_Result Quillax_DescribeAlgorithmComponent(AAX_IComponentDescriptor* component)
{
    std::printf(" Quillax_DescribeAlgorithmComponent %s \n", kProductName);
    component->AddAudioIn(kFieldAudioInputs);
    component->AddAudioOut(kFieldAudioOutputs);
    component->AddAudioBufferLength(kFieldBufferLength);
    component->AddMIDINode(kFieldMidiInput, AAX_eMIDINodeType_LocalInput, kProductName, 0xFFFF);
    component->AddMIDINode(kFieldMidiOutput, AAX_eMIDINodeType_LocalOutput, kProductName, 0xFFFF);
    component->AddMIDINode(kFieldTransport, AAX_eMIDINodeType_Transport, kProductName, 0xFFFF);
    component->AddSampleRate(kFieldSampleRate);
    // The size must match the packet registered in EffectInit, which writes the bypass as one
    // std::int32_t.
    component->AddDataInPort(kFieldBypass, sizeof(std::int32_t), AAX_eDataInPortType_Buffered);
    // The block must hold at least one pointer: ResetFieldData stores the parameters object's
    // address in it and refuses anything smaller.
    component->AddPrivateData(kFieldPrivateData, kPrivateDataBytes, AAX_ePrivateDataOptions_DefaultOptions);
    Log(kDescription, kLogInfo, "Private data added");
    // Each stem adds a stereo pair to the main stereo output, and the index in the name starts at
    // 0.
    for (int i = 0; i < kAuxOutputStems; ++i)
    {
        char name[256];
        std::snprintf(name, sizeof name, "OutputStem_%d", i);
        component->AddAuxOutputStem(0, AAX_eStemFormat_Stereo, name);
    }

    AAX_IPropertyMap* properties = component->NewPropertyMap();
    if (properties == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    properties->AddProperty(AAX_eProperty_ManufacturerID, static_cast<AAX_CPropertyValue>(kManufacturerCode));
    properties->AddProperty(AAX_eProperty_ProductID, static_cast<AAX_CPropertyValue>(kProductCode));
    properties->AddProperty(AAX_eProperty_Reserved60, 1);
    properties->AddProperty(AAX_eProperty_Reserved151, 0);
    properties->AddProperty(AAX_eProperty_InputStemFormat, AAX_eStemFormat_Stereo);
    properties->AddProperty(AAX_eProperty_OutputStemFormat, AAX_eStemFormat_Stereo);
    // The product code does several jobs: product ID and native plug-in ID here, the ID of the
    // guest's state chunk in the parameters class, and the value a guest's own unique ID is
    // compared with in AcceptGuest. Changing it changes all of them.
    properties->AddProperty(AAX_eProperty_PlugInID_Native, static_cast<AAX_CPropertyValue>(kProductCode));
    properties->AddProperty(AAX_eProperty_Reserved58, 2147483647);
    return component->AddProcessProc_Native(&Quillax_AlgorithmProcessFunction, properties);
}

AAX_Result Quillax_GetPlugInDescription(AAX_IEffectDescriptor* descriptor)
{
    std::printf(" Quillax_GetPlugInDescription %s \n", kProductName);
    AAX_IComponentDescriptor* component = descriptor->NewComponentDescriptor();
    if (component == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    descriptor->AddName(kProductName);
    descriptor->AddCategory(AAX_ePlugInCategory_SWGenerators);
    Quillax_DescribeAlgorithmComponent(component);
    descriptor->AddComponent(component);
    descriptor->AddProcPtr(AAX_ProcPtr(&Quillax_Parameters::Create), kAAX_ProcPtrID_Create_EffectParameters);
    descriptor->AddProcPtr(AAX_ProcPtr(&CWrapperGUI::Create), kAAX_ProcPtrID_Create_EffectGUI);
    return AAX_SUCCESS;
}

} // namespace Morvane::Quillax

namespace Morvane::Aax {

AAX_Result GetEffectDescriptions(AAX_ICollection* collection)
{
    using namespace Morvane::Quillax;
    std::printf(" Entry point on our plugin %s \n", kProductName);
    RouteKitReports();
    if (LoadLogConfig())
        Log(kDescription, kLogInfo, "GetEffectDescriptions");

    // Starts as an error, so a collection that gives no descriptor reports failure, although the
    // names and version below are still set.
    AAX_Result result = AAX_ERROR_NULL_OBJECT;
    if (AAX_IEffectDescriptor* descriptor = collection->NewDescriptor())
    {
        result = Quillax_GetPlugInDescription(descriptor);
        if (result == AAX_SUCCESS)
            result = collection->AddEffect(kBundleIdentifier, descriptor);
    }
    collection->SetManufacturerName(kManufacturerName);
    collection->AddPackageName(kProductName);
    collection->SetPackageVersion(kPackageVersion);
    return result;
}

} // namespace Morvane::Aax
