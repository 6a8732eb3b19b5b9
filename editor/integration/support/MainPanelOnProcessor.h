#pragma once

// The ground of the main panel's end-to-end tests: the processor of EditorOnProcessorTest with
// the product's embedded skin images, which the main panels draw from.

#include "EditorOnProcessor.h"

#include "ui/skin/EmbeddedResources.h"
#include "ui/skin/ProductEmbeddedResources.h"

namespace Morvane::Kelto::Testing {

class MainPanelOnProcessorTest : public EditorOnProcessorTest
{
protected:
    void SetUp() override
    {
        EditorOnProcessorTest::SetUp();
        JuceMorvaneLib::EmbeddedResources::Destroy();
        JuceMorvaneLib::EmbeddedResources::SetRegistrationList(JuceMorvaneLib::ProductEmbeddedResources());
    }
    void TearDown() override
    {
        JuceMorvaneLib::EmbeddedResources::Destroy();
        JuceMorvaneLib::EmbeddedResources::SetRegistrationList({});
        EditorOnProcessorTest::TearDown();
    }
};

} // namespace Morvane::Kelto::Testing
