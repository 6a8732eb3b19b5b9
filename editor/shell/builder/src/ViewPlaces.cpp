/*
 * Finds the places a view lays its widgets out by: a skin file's own section for a title, backed
 * by the section of the same title in the compiled-in text. ResourceSkinPlaces locates and parses
 * the file, then hands its builder to ViewPlaces, which joins the file's section with the result
 * of ShippedPlaces. When the file is missing, unreadable or throws, ViewPlaces gets no builder and
 * the compiled-in section stands alone. Compiled-in texts are parsed once per skin name and shared
 * from a static map, so callers hold them as pointers to const.
 */
#include "editor/shell/builder/ViewPlaces.h"

#include "editor/shell/builder/KeltoUIBuilder.h"

#include "ui/skin/IParameterController.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/Resources.h"

#include <map>
#include <span>
#include <string_view>
#include <utility>

namespace Morvane::Kelto {

namespace {

using JuceMorvaneLib::DeclarativeUI::UIBuilder;

// Reads constants and places only: no widget, so no parameter either.
class ShippedPlacesReader final : public UIBuilder
{
public:
    ShippedPlacesReader() : UIBuilder(nullptr, nullptr, nullptr) { SetWriteUIState(false); }
    std::unique_ptr<JuceMorvaneLib::IParameterController>
    CreateParameterController(ParamId, JuceMorvaneLib::DeclarativeUI::SmartComponent*,
                              JuceMorvaneLib::DeclarativeUI::IViewControlled*) override
    {
        return nullptr;
    }
};

// The places sections of one shipped skin, read from its compiled-in text on first use.
const std::map<std::string, std::shared_ptr<const SkinPlaces>>& ShippedSections(const std::string& skinName)
{
    // Keyed by skin name, then by section title. Inserting into a std::map leaves references to
    // its other elements valid, so a reference returned for one skin survives the later reading of
    // another.
    static std::map<std::string, std::map<std::string, std::shared_ptr<const SkinPlaces>>> read;
    if (const auto found = read.find(skinName); found != read.end())
        return found->second;
    // The entry exists before any parsing. An unknown name, or a text that throws, therefore keeps
    // whatever sections were stored up to then, possibly none, and is neither parsed nor logged
    // again on later calls.
    auto& sections = read[skinName];
    for (const ShippedSkinText& skin : ShippedSkinTexts())
    {
        if (skinName != skin.name)
            continue;
        const std::string source = std::string("shipped ") + skin.name;
        try
        {
            ShippedPlacesReader reader;
            if (reader.ReadPlacesText(skin.text, source))
                for (const std::string& title : reader.GetPlacesTitles())
                    sections[title] = reader.GetPlaces(title);
        }
        catch (const CException& error)
        {
            CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, "[XML] ", source, ": ", error.what());
        }
    }
    return sections;
}

} // namespace

std::shared_ptr<const SkinPlaces> ShippedPlaces(const std::string& skinName, const std::string& title)
{
    const auto& sections = ShippedSections(skinName);
    if (const auto found = sections.find(title); found != sections.end())
        return found->second;
    // An unknown title gets a new section made from just the title and source, not a null pointer.
    // It is not put in the map, so two such calls return different objects.
    return std::make_shared<SkinPlaces>(title, "shipped " + skinName);
}

std::shared_ptr<const SkinPlaces> ViewPlaces(const UIBuilder* builder, const std::string& skinName,
                                             const std::string& title)
{
    std::shared_ptr<const SkinPlaces> shipped = ShippedPlaces(skinName, title);
    const std::shared_ptr<const SkinPlaces> own = builder != nullptr ? builder->GetPlaces(title) : nullptr;
    if (own == nullptr)
    {
        if (builder != nullptr)
            CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogWarning, "[XML] ", builder->GetSkinPath(),
                                                     " has no places ", title, ": the shipped ones are used");
        return shipped;
    }
    // The fallback is set on a copy, because the builder's section is shared and const.
    auto places = std::make_shared<SkinPlaces>(*own);
    places->SetFallback(std::move(shipped));
    return places;
}

std::shared_ptr<const SkinPlaces> ResourceSkinPlaces(TQGuiInterface& gui, const std::string& skinName,
                                                     const std::string& title)
{
    // The page's widgets are all made in C++: of its skin only the places are read.
    std::string path;
    if (!Resources::GetInstance()->FindFile("Resources/GUI/" + skinName, path, true))
        return ViewPlaces(nullptr, skinName, title);
    KeltoUIBuilder builder(gui, nullptr);
    try
    {
        if (builder.ReadPlaces(path))
            return ViewPlaces(&builder, skinName, title);
    }
    catch (const CException& error)
    {
        CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, "[XML] ", path, ": ", error.what());
    }
    // Reached when ReadPlaces answers false and after a logged exception. Without a builder,
    // ViewPlaces gives no second warning about missing places.
    return ViewPlaces(nullptr, skinName, title);
}

} // namespace Morvane::Kelto
