/*
 * Loads skin images and drawables by resource path and caches them by name. Requests check the
 * cache first, then the path with IsPathBelowResources, and then resolve it to a file through
 * FindResourceFile. The bytes are read up to kMaxImageFileBytes and decoded: GetImageByPath
 * accepts bitmaps, while GetDrawable also accepts SVG, from which RemoveUnsafeSvgElements first
 * strips elements. Failures are given as an invalid image or a null drawable.
 */
#include "ui/skin/ImageManager.h"

#include "ui/skin/ImageDecoding.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/Resources.h"
#include "base/files/MorvanePresetFiles.h"
#include "base/files/Utf8.h"
#include "base/files/XmlFile.h"

#include <chrono>
#include <exception>
#include <set>
#include <string_view>
#include <vector>

namespace Morvane::JuceMorvaneLib {

namespace {

constexpr const char* kImageLog = "gui";
constexpr const char* kSkinKey = "__SKIN__";

// Elements of the SVG and below it whose name, without a namespace, is one of `names`.
void CollectElements(juce::XmlElement& element, std::initializer_list<const char*> names,
                     std::vector<std::pair<juce::XmlElement*, juce::XmlElement*>>& found)
{
    for (auto* child : element.getChildIterator())
    {
        const juce::String tag = child->getTagNameWithoutNamespace();
        for (const char* name : names)
            if (tag == name)
                found.emplace_back(&element, child);
        CollectElements(*child, names, found);
    }
}

// Removes what would make JUCE's SVG reader leave the bytes it was given: "image" elements
// (a file beside an unknown folder, or embedded data for JUCE's own decoders and an unbounded
// rescale), and "use" elements that link to a "use" element (a chain JUCE follows without
// end when it loops).
void RemoveUnsafeSvgElements(juce::XmlElement& svg)
{
    std::vector<std::pair<juce::XmlElement*, juce::XmlElement*>> images;
    CollectElements(svg, { "image" }, images);
    // Children go before their parents: the collection is in document order.
    for (auto it = images.rbegin(); it != images.rend(); ++it)
        it->first->removeChildElement(it->second, true);

    std::vector<std::pair<juce::XmlElement*, juce::XmlElement*>> uses;
    // Collected after the images are gone, since a "use" inside a removed "image" would leave a
    // dangling pointer in the list.
    CollectElements(svg, { "use" }, uses);
    // All ids are gathered before any link is judged, so a link to a later element is recognised
    // as well.
    std::set<juce::String> useIds;
    for (const auto& [parent, use] : uses)
        if (use->hasAttribute("id"))
            useIds.insert(use->getStringAttribute("id"));
    for (auto it = uses.rbegin(); it != uses.rend(); ++it)
    {
        const juce::String link = it->second->getStringAttribute("xlink:href");
        // Two "use" elements a and b that link to #b and #a are both removed, while one that links
        // to the id of a path stays.
        if (link.startsWithChar('#') && useIds.contains(link.substring(1)))
            it->first->removeChildElement(it->second, true);
    }
}

} // namespace

// Judges the text of the path alone. Both slashes separate parts on every platform, and a part
// must equal ".." to be refused: "a/../b" fails, "a..b/c" passes. An empty path passes.
bool IsPathBelowResources(const std::string& path)
{
    if (!IsValidUtf8(path) || juce::File::isAbsolutePath(juce::String::fromUTF8(path.data(), static_cast<int>(path.size()))))
        return false;
    std::size_t start = 0;
    while (start <= path.size())
    {
        const std::size_t end = path.find_first_of("/\\", start);
        const std::string_view part = std::string_view(path).substr(start, end == std::string::npos ? std::string::npos
                                                                                                     : end - start);
        if (part == "..")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

// Bitmaps are tried first by signature, and anything else is parsed as XML. Returns null if the
// root element is not "svg"; the caller owns the result.
std::unique_ptr<juce::Drawable> CreateDrawableFromBytes(const void* data, std::size_t size)
{
    const juce::Image image = DecodeImage(data, size);
    if (image.isValid())
        return std::make_unique<juce::DrawableImage>(image);
    const auto svg = ParseXmlElement(std::string_view(static_cast<const char*>(data), size));
    if (svg == nullptr || !svg->hasTagNameIgnoringNamespace("svg"))
        return nullptr;
    RemoveUnsafeSvgElements(*svg);
    return juce::Drawable::createFromSVG(*svg);
}

MorvaneImageManager::MorvaneImageManager()
{
    SetPredefinedCrossButtonImages();
}

MorvaneImageManager::~MorvaneImageManager() = default;

void MorvaneImageManager::SetPredefinedCrossButtonImages()
{
    m_predefinedPaths[kCrossButtonPressed] = "bitmap/predefined/CrossBtn_Pressed.png";
    m_predefinedPaths[kCrossButtonHover] = "bitmap/predefined/CrossBtn_Hover.png";
    m_predefinedPaths[kCrossButtonInactive] = "bitmap/predefined/CrossBtn_Inactive.png";
}

juce::Image MorvaneImageManager::GetImage(int predefinedId)
{
    const auto found = m_predefinedPaths.find(predefinedId);
    if (found == m_predefinedPaths.end())
    {
        MORVANE_LOG(kImageLog, kLogError, "Predefined image path not found : ", predefinedId);
        return {};
    }
    // Predefined paths contain no skin, so the empty one makes GetImageByPath use the path
    // unchanged.
    return GetImageByPath(found->second, std::string());
}

juce::Image MorvaneImageManager::GetImageByPath(const std::string& path, const std::string& skin)
{
    // The skin goes in before the cache lookup and the path check, so a skin name that brings in a
    // ".." part is refused as well.
    const std::string key = skin.empty() ? path : SubstituteConstants(path, { { kSkinKey, skin } });
    if (const auto cached = m_images.find(key); cached != m_images.end())
        return cached->second;
    // A refused path is not cached, so each further request for it logs again.
    if (!IsPathBelowResources(key))
    {
        MORVANE_LOG(kImageLog, kLogError, "Image path refused, not below the resources folders : ", key);
        return {};
    }

    const auto start = std::chrono::steady_clock::now();
    juce::Image image;
    const std::string fullPath = ResolveImagePath(key);
    std::string bytes;
    if (!fullPath.empty() && PresetFiles::ReadFileBytes(juce::File(juce::String::fromUTF8(fullPath.c_str())), bytes,
                                                        kMaxImageFileBytes))
        image = DecodeImage(bytes.data(), bytes.size());
    // Once per name: the empty image is cached, so the widget draws its plain look from then on
    // without asking again.
    if (!image.isValid())
        MORVANE_LOG(kImageLog, kLogError, "Image not found or unreadable, the widget draws without it : ", key);
    m_images.emplace(key, image);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Whole milliseconds, so a load of less than 1 ms adds 0. Cache hits and refused paths return
    // earlier and do not count.
    m_loadingTime += static_cast<std::int32_t>(elapsed.count());
    return image;
}

std::string MorvaneImageManager::ResolveImagePath(const std::string& path) const
{
    return FindResourceFile(path);
}

// Returns an empty string when the path is not valid UTF-8 or nothing is found.
std::string FindResourceFile(const std::string& path)
{
    std::string fullPath;
    if (!IsValidUtf8(path) || !CSingleton<Resources>::GetInstance()->FindFile(path, fullPath, true))
        return std::string();
    // juce::File needs an absolute path, so a relative result is put below the working directory:
    // "skin/a.png" found from "/app" becomes "/app/skin/a.png".
    if (!juce::File::isAbsolutePath(juce::String::fromUTF8(fullPath.c_str())))
        fullPath = juce::File::getCurrentWorkingDirectory().getFullPathName().toStdString() + "/" + fullPath;
    return fullPath;
}

// The cache keeps ownership of the drawable, so callers must not delete the pointer. Null means
// refused, not found or unreadable.
juce::Drawable* MorvaneImageManager::GetDrawable(const std::string& path)
{
    if (const auto cached = m_drawables.find(path); cached != m_drawables.end())
        return cached->second.get();
    if (!IsPathBelowResources(path))
    {
        MORVANE_LOG(kImageLog, kLogError, "Drawable path refused, not below the resources folders : ", path);
        return nullptr;
    }
    const std::string fullPath = ResolveImagePath(path);
    if (fullPath.empty())
        return nullptr;
    try
    {
        std::unique_ptr<juce::Drawable> drawable;
        std::string bytes;
        if (PresetFiles::ReadFileBytes(juce::File(juce::String::fromUTF8(fullPath.c_str())), bytes, kMaxImageFileBytes))
            drawable = CreateDrawableFromBytes(bytes.data(), bytes.size());
        // Null is stored too when the file cannot be read or decoded, so later calls return null
        // without opening it again. A path that resolved to no file is not stored and is searched
        // again.
        return m_drawables.emplace(path, std::move(drawable)).first->second.get();
    }
    catch (const std::exception&)
    {
        // An exception from reading or parsing ends here; nothing was cached, so the next call
        // tries again.
        MORVANE_LOG(kImageLog, kLogError, "drawable image was not found : ", path);
        return nullptr;
    }
}

} // namespace Morvane::JuceMorvaneLib
