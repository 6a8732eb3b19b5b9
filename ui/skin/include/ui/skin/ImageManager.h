#pragma once

#include "base/core/Singleton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Morvane::JuceMorvaneLib {

// The process-wide cache of skin images: files under the resources folders asked for by a
// relative path (with a skin name put in for "__SKIN__") or by a predefined id, each decoded
// once and handed out as copies sharing its pixels; drawables (SVG or bitmap) cached alike.
// Paths that are absolute or hold a ".." part are refused with a log line: skins read only
// below the resources folders. Message thread only.
class MorvaneImageManager : public CSingleton<MorvaneImageManager>
{
public:
    // Predefined ids: the close-button images of window title bars.
    enum PredefinedImage : int
    {
        kCrossButtonPressed = 0,
        kCrossButtonHover = 1,
        kCrossButtonInactive = 2,
    };

    MorvaneImageManager();
    ~MorvaneImageManager() override;

    MorvaneImageManager(const MorvaneImageManager&) = delete;
    MorvaneImageManager& operator=(const MorvaneImageManager&) = delete;

    // The image of a predefined id; an id without a path logs an error and gives a null image.
    juce::Image GetImage(int predefinedId);

    // The image of the path, "__SKIN__" replaced by the skin when it is not empty. The first
    // request decodes the file (a missing or undecodable one gives a null image, kept too, so
    // the lookup is logged once); later ones are one map lookup.
    juce::Image GetImageByPath(const std::string& path, const std::string& skin);

    // The full path of the file through the resource lookup ("" when not found), made absolute
    // against the current directory.
    std::string ResolveImagePath(const std::string& path) const;

    // The drawable of the file (an SVG, or a bitmap as an image drawable), owned here; null
    // when it cannot be found (not cached) or loaded (cached).
    juce::Drawable* GetDrawable(const std::string& path);

    // Sets the paths of the predefined ids, replacing earlier values.
    void SetPredefinedCrossButtonImages();

    // Milliseconds spent decoding images so far, whole milliseconds per decode.
    std::int32_t GetLoadingTime() const { return m_loadingTime; }

private:
    std::int32_t m_loadingTime = 0;
    std::map<std::string, std::unique_ptr<juce::Drawable>> m_drawables;
    std::map<std::string, juce::Image> m_images;
    std::map<int, std::string> m_predefinedPaths;
};

// True when the path is UTF-8, relative and has no ".." part (with '/' or '\' between parts).
bool IsPathBelowResources(const std::string& path);

// The full path of a file of the resources through the resource lookup ("" when not found or
// not UTF-8), made absolute against the current directory.
std::string FindResourceFile(const std::string& path);

// The drawable the bytes hold: a PNG, JPEG or GIF as an image drawable, else an SVG read
// through the safe XML reader, without the elements that would make JUCE's SVG reader load
// images (by file or embedded data) or follow "use" links into other "use" elements. Null
// for anything else.
std::unique_ptr<juce::Drawable> CreateDrawableFromBytes(const void* data, std::size_t size);

} // namespace Morvane::JuceMorvaneLib
