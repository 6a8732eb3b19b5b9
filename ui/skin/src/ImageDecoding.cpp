/*
 * Turns PNG, JPEG or GIF bytes held in memory into a JUCE ARGB image. DecodeImage picks a decoder
 * by the first bytes, and each decoder checks the declared size with WithinBounds before it
 * allocates pixels. PNG and JPEG end in FromRgba, while GIF expands its codes with DecodeLzw and
 * paints palette colours itself. Failure is reported as an invalid juce::Image without a reason,
 * so callers test isValid. No state is kept between calls.
 */
#include "ui/skin/ImageDecoding.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>

#include <array>
#include <memory>
#include <vector>

namespace Morvane::JuceMorvaneLib {

namespace {

// The sides are tested before the product, so the 64-bit multiplication runs just on values
// already within kMaxImageSide. Zero or negative sides are refused.
bool WithinBounds(std::int64_t width, std::int64_t height)
{
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

// Straight (not premultiplied) RGBA rows, top to bottom, into a JUCE image.
juce::Image FromRgba(const std::uint8_t* rgba, int width, int height, std::size_t channels)
{
    // The image is not cleared, because the loops below write each pixel.
    juce::Image image(juce::Image::ARGB, width, height, false);
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        // Rows must be packed without padding: the row start is y * width * channels, so row 2 of
        // a 10 pixel wide RGB image starts at byte 60.
        const std::uint8_t* source = rgba + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * channels;
        for (int x = 0; x < width; ++x, source += channels)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*>(pixels.getPixelPointer(x, y));
            // Three-channel data has no alpha byte, so it is made opaque. JUCE keeps ARGB pixels
            // premultiplied: at alpha 128 a red of 200 is stored as about 100.
            pixel->setARGB(channels == 4 ? source[3] : 0xFF, source[0], source[1], source[2]);
            pixel->premultiply();
        }
    }
    return image;
}

// PNG ---------------------------------------------------------------------------------------

juce::Image DecodePng(const std::uint8_t* data, std::size_t size)
{
    png_image png;
    // libpng's simplified reader expects a zeroed structure with the version filled in before the
    // first call.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, data, size) == 0)
        return {};
    if (!WithinBounds(png.width, png.height))
    {
        png_image_free(&png);
        return {};
    }
    // The format must be set before PNG_IMAGE_SIZE, which computes the buffer size from it. libpng
    // then converts grey, palette and 16-bit files to four bytes per pixel.
    png.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png));
    // A row stride of 0 asks for packed rows, which is the layout FromRgba reads.
    if (png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr) == 0)
    {
        png_image_free(&png);
        return {};
    }
    return FromRgba(rgba.data(), static_cast<int>(png.width), static_cast<int>(png.height), 4);
}

// JPEG --------------------------------------------------------------------------------------

// More scans than any real progressive image has; hostile files repeat scans to take time.
constexpr int kMaxJpegScans = 500;

// The manager must stay the first member: OnJpegError gets a pointer to it and casts that back to
// the whole JpegError to reach the jump buffer.
struct JpegError
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, so this jumps back to the setjmp in
// DecodeJpegRgb, which cleans up and reports failure.
[[noreturn]] void OnJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Drops libjpeg's messages, which would go to stderr by default. A warning alone does not fail the
// decode.
void OnJpegMessage(j_common_ptr) {}

// libjpeg calls this while it works, so a file is given up during decoding as soon as scan 501 is
// reached.
void OnJpegProgress(j_common_ptr info)
{
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans)
        OnJpegError(info);
}

// Plain C state only between setjmp and the jumps: nothing there has a destructor to skip.
bool DecodeJpegRgb(const std::uint8_t* data, std::size_t size, std::uint8_t*& rgb, int& width, int& height)
{
    jpeg_decompress_struct info;
    JpegError error;
    jpeg_progress_mgr progress;
    // With the memory manager pointer zeroed, jpeg_destroy_decompress does nothing harmful if
    // creation itself fails and jumps.
    std::memset(&info, 0, sizeof info);
    std::memset(&progress, 0, sizeof progress);
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    error.manager.output_message = OnJpegMessage;
    progress.progress_monitor = OnJpegProgress;
    // Volatile because it is assigned after setjmp and read after a jump; an ordinary local could
    // hold an old value there, and the buffer would leak.
    std::uint8_t* volatile pixels = nullptr;
    // Any libjpeg error below lands here. It must come before jpeg_create_decompress, the first
    // call that can jump.
    if (setjmp(error.jump) != 0)
    {
        jpeg_destroy_decompress(&info);
        std::free(pixels);
        return false;
    }
    jpeg_create_decompress(&info);
    // Set after jpeg_create_decompress, which clears the structure but keeps err.
    info.progress = &progress;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    // Gives the output size before jpeg_start_decompress allocates its working memory, so an
    // oversized image is refused early.
    jpeg_calc_output_dimensions(&info);
    if (!WithinBounds(info.output_width, info.output_height) || info.output_components != 3)
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    const std::size_t stride = static_cast<std::size_t>(info.output_width) * 3;
    pixels = static_cast<std::uint8_t*>(std::calloc(info.output_height, stride));
    if (pixels == nullptr)
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height)
    {
        // output_scanline is the next row to be written, and libjpeg advances it with each row
        // read.
        JSAMPROW row = pixels + static_cast<std::size_t>(info.output_scanline) * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    jpeg_destroy_decompress(&info);
    // Ownership passes to the caller, who must release the buffer with free because it came from
    // calloc. On failure rgb is left untouched.
    rgb = pixels;
    return true;
}

juce::Image DecodeJpeg(const std::uint8_t* data, std::size_t size)
{
    std::uint8_t* rgb = nullptr;
    int width = 0;
    int height = 0;
    if (!DecodeJpegRgb(data, size, rgb, width, height))
        return {};
    // Frees the buffer even if FromRgba throws.
    const std::unique_ptr<std::uint8_t, decltype(&std::free)> owned(rgb, &std::free);
    return FromRgba(rgb, width, height, 3);
}

// GIF ---------------------------------------------------------------------------------------

// LZW codes of a GIF image into palette indices, at most `count`; stops at the end code, at
// a code the table cannot hold, or when the data ends.
std::vector<std::uint16_t> DecodeLzw(const std::vector<std::uint8_t>& bytes, int minimumCodeSize, std::size_t count)
{
    constexpr int kTableSize = 4096;
    const int clearCode = 1 << minimumCodeSize;
    const int endCode = clearCode + 1;
    // A string is stored as its last index in suffix plus the code of the rest in prefix. The
    // first array keeps each string's first index, so it need not be walked to find it; chain is
    // scratch space for reversing.
    std::array<std::uint16_t, kTableSize> prefix {};
    std::array<std::uint16_t, kTableSize> suffix {};
    std::array<std::uint16_t, kTableSize> first {};
    std::array<std::uint16_t, kTableSize> chain {};
    for (int code = 0; code < clearCode; ++code)
        suffix[code] = first[code] = static_cast<std::uint16_t>(code);

    std::vector<std::uint16_t> indices;
    indices.reserve(count);
    int codeSize = minimumCodeSize + 1;
    // The two codes after the palette are reserved for clear and end. For a minimum size of 2 they
    // are 4 and 5, new entries start at 6, and codes start 3 bits wide.
    int next = clearCode + 2;
    int previous = -1;
    std::size_t bitPosition = 0;
    const std::size_t bitCount = bytes.size() * 8;

    while (indices.size() < count && bitPosition + static_cast<std::size_t>(codeSize) <= bitCount)
    {
        int code = 0;
        // Bits are taken lowest first and may cross byte borders. The loop condition above has
        // already checked that codeSize bits remain.
        for (int bit = 0; bit < codeSize; ++bit, ++bitPosition)
            code |= ((bytes[bitPosition >> 3] >> (bitPosition & 7)) & 1) << bit;

        if (code == clearCode)
        {
            codeSize = minimumCodeSize + 1;
            next = clearCode + 2;
            previous = -1;
            continue;
        }
        if (code == endCode)
            break;
        // The first code after a clear must be a plain index, as there is no previous string to
        // extend. It makes no table entry.
        if (previous < 0)
        {
            if (code > clearCode)
                break;
            indices.push_back(static_cast<std::uint16_t>(code));
            previous = code;
            continue;
        }
        if (code > next || (code == next && next >= kTableSize))
            break;
        if (next < kTableSize)
        {
            // The new entry: the previous string and the first index of this one (of the
            // previous one when this code is the entry being made).
            prefix[next] = static_cast<std::uint16_t>(previous);
            // With minimum size 2, the codes 4, 1, 6 use entry 6 while it is being made. It
            // becomes string 1 plus its own first index, so the output is 1, 1, 1.
            suffix[next] = first[code < next ? code : previous];
            first[next] = first[previous];
            ++next;
            // Codes widen once the next entry no longer fits: after entry 7 is made, next is 8 and
            // 3 bits become 4. The width stops at 12 bits, the size of the table.
            if (next == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        // Entries point only to earlier entries, so a string is at most the table long.
        int length = 0;
        // The walk from a code back to its root yields the string last index first, so chain is
        // emptied from its end.
        for (int walk = code;; walk = prefix[walk])
        {
            chain[length++] = suffix[walk];
            if (walk < clearCode)
                break;
        }
        while (length > 0 && indices.size() < count)
            indices.push_back(chain[--length]);
        previous = code;
    }
    return indices;
}

juce::Image DecodeGif(const std::uint8_t* data, std::size_t size)
{
    if (size < 13 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
        return {};
    std::size_t position = 13;
    std::array<juce::PixelARGB, 256> palette {};
    const auto readPalette = [&](std::uint8_t flags) {
        const std::size_t colours = std::size_t(2) << (flags & 7);
        // The check comes before any read. The size field allows 2 to 256 colours, so index 7
        // needs 768 bytes. A local palette overwrites the first entries of the global one.
        if (colours * 3 > size - position)
            return false;
        for (std::size_t i = 0; i < colours; ++i, position += 3)
            palette[i].setARGB(0xFF, data[position], data[position + 1], data[position + 2]);
        return true;
    };
    if ((data[10] & 0x80) != 0 && !readPalette(data[10]))
        return {};

    int transparent = -1;
    while (position < size)
    {
        const std::uint8_t introducer = data[position++];
        if (introducer == ';')
            return {};
        if (introducer == '!')
        {
            if (position >= size)
                return {};
            const std::uint8_t label = data[position++];
            for (bool firstBlock = true;; firstBlock = false)
            {
                if (position >= size)
                    return {};
                const std::size_t length = data[position++];
                if (length == 0)
                    break;
                if (length > size - position)
                    return {};
                // A graphic control block may name a transparent index. It is kept until the image
                // that follows.
                if (label == 0xF9 && firstBlock && length >= 4 && (data[position] & 1) != 0)
                    transparent = data[position + 3];
                position += length;
            }
            continue;
        }
        if (introducer != ',')
            continue; // stray bytes between blocks are skipped
        // Nine descriptor bytes and at least one more must remain, so the fixed offsets below stay
        // inside the data.
        if (size - position < 10)
            return {};
        const int width = data[position + 4] | (data[position + 5] << 8);
        const int height = data[position + 6] | (data[position + 7] << 8);
        const std::uint8_t flags = data[position + 8];
        const bool interlaced = (flags & 0x40) != 0;
        position += 9;
        if (!WithinBounds(width, height))
            return {};
        if ((flags & 0x80) != 0 && !readPalette(flags))
            return {};
        if (position >= size)
            return {};
        const int minimumCodeSize = data[position++];
        // At 11 the first code is already 12 bits wide, the widest DecodeLzw handles, and the
        // clear code 2048 still fits its table.
        if (minimumCodeSize < 1 || minimumCodeSize > 11)
            return {};
        std::vector<std::uint8_t> codes;
        while (position < size)
        {
            const std::size_t length = data[position++];
            if (length == 0)
                break;
            // A block cut off by the end of the file is used as far as it goes, so a truncated
            // image still shows its first rows.
            const std::size_t taken = std::min(length, size - position);
            codes.insert(codes.end(), data + position, data + position + taken);
            position += taken;
        }
        const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        const std::vector<std::uint16_t> indices = DecodeLzw(codes, minimumCodeSize, count);

        if (transparent >= 0)
            palette[static_cast<std::size_t>(transparent)] = juce::PixelARGB(0, 0, 0, 0);
        for (auto& colour : palette)
            colour.premultiply();
        // Pixels the data does not reach stay transparent.
        juce::Image image(juce::Image::ARGB, width, height, true);
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        std::size_t index = 0;
        // The index runs on across calls, so rows are filled in stored order whatever y is.
        // Indices above 255, possible with wide codes, leave their pixel transparent.
        const auto fillRow = [&](int y) {
            for (int x = 0; x < width && index < indices.size(); ++x, ++index)
                if (indices[index] < palette.size())
                    reinterpret_cast<juce::PixelARGB*>(pixels.getPixelPointer(x, y))->set(palette[indices[index]]);
        };
        if (interlaced)
        {
            // Interlaced rows come in four passes. For a height of 10 the order is 0, 8, then 4,
            // then 2, 6, then 1, 3, 5, 7, 9.
            constexpr int kStart[] = { 0, 4, 2, 1 };
            constexpr int kStep[] = { 8, 8, 4, 2 };
            for (int pass = 0; pass < 4; ++pass)
                for (int y = kStart[pass]; y < height; y += kStep[pass])
                    fillRow(y);
        }
        else
            for (int y = 0; y < height; ++y)
                fillRow(y);
        // Returns after the first image, so an animated file shows its first frame.
        return image;
    }
    return {};
}

} // namespace

juce::Image DecodeImage(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return {};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    static constexpr std::uint8_t kPngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    // The length is tested before each comparison, so short input is never read past its end. Data
    // that matches no signature gives an invalid image.
    if (size >= sizeof kPngSignature && std::memcmp(bytes, kPngSignature, sizeof kPngSignature) == 0)
        return DecodePng(bytes, size);
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return DecodeJpeg(bytes, size);
    if (size >= 6 && std::memcmp(bytes, "GIF8", 4) == 0)
        return DecodeGif(bytes, size);
    return {};
}

} // namespace Morvane::JuceMorvaneLib
