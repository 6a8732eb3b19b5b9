#pragma once

// Process-wide state of the UI library, made private to one test.

#include "ui/skin/SmartComponent.h"
#include "ui/skin/UISingletons.h"

#include <string>
#include <vector>

namespace Morvane::Testing {

// Fresh look-and-feel, colour table, image cache and font loader for the test, dropped again
// at its end (images are cached by path, and each test has its own resources folder).
class ScopedSkinSingletons
{
public:
    ScopedSkinSingletons() { DestroyAll(); }
    ~ScopedSkinSingletons() { DestroyAll(); }

    ScopedSkinSingletons(const ScopedSkinSingletons&) = delete;
    ScopedSkinSingletons& operator=(const ScopedSkinSingletons&) = delete;

private:
    static void DestroyAll() { JuceMorvaneLib::ReleaseUISingletons(); }
};

// Records the links widgets open instead of starting a browser; the previous opener comes
// back at the end.
class ScopedUrlLauncher
{
public:
    ScopedUrlLauncher()
        : m_previous(JuceMorvaneLib::DeclarativeUI::SmartComponent::SetUrlLauncher(
              [this](const std::string& url) { m_opened.push_back(url); }))
    {
    }

    ~ScopedUrlLauncher() { JuceMorvaneLib::DeclarativeUI::SmartComponent::SetUrlLauncher(std::move(m_previous)); }

    ScopedUrlLauncher(const ScopedUrlLauncher&) = delete;
    ScopedUrlLauncher& operator=(const ScopedUrlLauncher&) = delete;

    const std::vector<std::string>& Opened() const { return m_opened; }

private:
    std::vector<std::string> m_opened;
    JuceMorvaneLib::DeclarativeUI::SmartComponent::UrlLauncher m_previous;
};

} // namespace Morvane::Testing
