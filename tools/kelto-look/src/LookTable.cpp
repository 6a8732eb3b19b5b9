/*
 * Reads the text of the image table into checked rows. ReadImageTable goes line by line, splits
 * off the fields and hands each to its own small parser, which returns false on anything it does
 * not fully understand; the first refusal ends the reading with the line's number and text. The
 * painter builds on these checks, above all on positive sizes, at least two frames in a strip and
 * heights that divide evenly.
 */
#include "look/LookTable.h"

#include <charconv>
#include <set>
#include <sstream>

namespace Morvane::Kelto::Look {

namespace {

struct KindName
{
    std::string_view name;
    ImageKind kind;
};

// Film strips are absent because their name carries a frame count; ParseKind reads them
// separately.
constexpr KindName kKinds[] = {
    { "button-off", ImageKind::ButtonOff },         { "button-on", ImageKind::ButtonOn },
    { "button-hover", ImageKind::ButtonHover },     { "button-pressed", ImageKind::ButtonPressed },
    { "button-on-pressed", ImageKind::ButtonOnPressed }, { "button-disabled", ImageKind::ButtonDisabled },
    { "led-on", ImageKind::LedOn },                 { "led-off", ImageKind::LedOff },
    { "background", ImageKind::Background },        { "icon", ImageKind::Icon },
    { "frame", ImageKind::Frame },                  { "controller", ImageKind::Controller },
    { "spinner", ImageKind::Spinner },
};

bool ParseInt(std::string_view text, int& value)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The number must fill the whole text, so "48px", an empty text and a value too large for int
    // are refused. A minus sign is accepted, so callers check the range.
    return error == std::errc() && stop == end;
}

bool ParseSize(std::string_view text, int& width, int& height)
{
    const auto x = text.find('x');
    // Splits at the first x; in "48x48x2" the second part is "48x2", which ParseInt refuses.
    return x != std::string_view::npos && ParseInt(text.substr(0, x), width) && ParseInt(text.substr(x + 1), height)
        && width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

bool IsButton(ImageKind kind)
{
    return kind == ImageKind::ButtonOff || kind == ImageKind::ButtonOn || kind == ImageKind::ButtonHover
        || kind == ImageKind::ButtonPressed || kind == ImageKind::ButtonOnPressed || kind == ImageKind::ButtonDisabled;
}

bool ParseKind(std::string_view text, ImageRow& row)
{
    constexpr struct
    {
        std::string_view suffix;
        ImageForm form;
    } kForms[] = { { "@left", ImageForm::CaptionLeft },
                   { "@right", ImageForm::CaptionRight },
                   { "@ring", ImageForm::Ring },
                   { "@ring-low", ImageForm::RingLow },
                   { "@inset", ImageForm::Inset } };
    for (const auto& entry : kForms)
        if (text.ends_with(entry.suffix))
        {
            // Only buttons take a form.
            ImageRow plain;
            // Parses what stands before the suffix by calling itself. "icon@left" fails because an
            // icon is no button, and "button-on@left@ring" because the inner call already found a
            // form.
            if (!ParseKind(text.substr(0, text.size() - entry.suffix.size()), plain) || !IsButton(plain.kind) || plain.form != ImageForm::Plain)
                return false;
            row.kind = plain.kind;
            row.frames = 1;
            row.form = entry.form;
            return true;
        }
    constexpr std::string_view strip = "strip:";
    if (text.starts_with(strip))
    {
        row.kind = ImageKind::Strip;
        // At least two frames, since DrawStrip divides by the count less one.
        return ParseInt(text.substr(strip.size()), row.frames) && row.frames >= 2;
    }
    for (const KindName& entry : kKinds)
        if (entry.name == text)
        {
            row.kind = entry.kind;
            row.frames = 1;
            return true;
        }
    return false;
}

bool ParseLook(std::string_view text, LookName& look)
{
    constexpr LookName kSkins[] = { LookName::Default, LookName::Vintage, LookName::Dubstep, LookName::Edm };
    if (text == "-")
        look = LookName::Product;
    else if (text == "le")
        look = LookName::KeltoLE;
    else if (text.size() == 1 && text[0] >= '0' && text[0] <= '3')
        look = kSkins[text[0] - '0'];
    else
        return false;
    return true;
}

std::string DecodeSpaces(std::string_view text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // Only "%20" is decoded; other percent signs stay as they are. Near the end substr gives a
        // shorter piece, which cannot match.
        if (text.substr(i, 3) == "%20")
        {
            result += ' ';
            i += 2;
        }
        else
            result += text[i];
    }
    return result;
}

} // namespace

bool IsSafeRelativePath(std::string_view path)
{
    if (path.empty() || path.front() == '/')
        return false;
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative there
    // and count as control characters.
    for (const char c : path)
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    std::size_t start = 0;
    // Runs once more when start equals the size, so that "a/" yields an empty last part and is
    // refused.
    while (start <= path.size())
    {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = slash + 1;
    }
    return true;
}

bool ReadImageTable(std::string_view text, std::vector<ImageRow>& rows, std::string& error)
{
    rows.clear();
    std::set<std::string> paths;
    std::istringstream lines { std::string(text) };
    std::string line;
    // Blank and comment lines are counted too, so the number in an error matches the one in an
    // editor.
    for (int number = 1; std::getline(lines, line); ++number)
    {
        std::istringstream fields(line);
        std::string path, size, kind, look;
        if (!(fields >> path) || path.front() == '#')
            continue;
        const auto refuse = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why + ": " + line;
            return false;
        };
        ImageRow row;
        row.line = number;
        row.path = DecodeSpaces(path);
        // Checked after decoding, on the same text that is stored and later joined to the output
        // folder.
        if (!IsSafeRelativePath(row.path))
            return refuse("not a path below the resources folder");
        // Compares decoded paths, since two rows with one path would overwrite each other's image.
        if (!paths.insert(row.path).second)
            return refuse("the path is listed twice");
        if (!(fields >> size >> kind >> look))
            return refuse("not \"<path> <width>x<height> <kind> <look> <caption>\"");
        if (!ParseSize(size, row.width, row.height))
            return refuse("bad size");
        if (!ParseKind(kind, row))
            return refuse("unknown kind");
        if (!ParseLook(look, row.look))
            return refuse("unknown look");
        // Has to wait until both size and kind are read.
        if (row.kind == ImageKind::Strip && row.height % row.frames != 0)
            return refuse("the strip's height is not a whole number of frames");
        // Takes the rest of the line, inner spaces included. A missing caption leaves it empty,
        // which is allowed.
        std::getline(fields >> std::ws, row.caption);
        rows.push_back(std::move(row));
    }
    return true;
}

} // namespace Morvane::Kelto::Look
