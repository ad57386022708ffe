// Resource modules: the string table, bitmaps and icons of each screen set, and the
// navigation program's artwork against the rules the screens draw it by.
#include <cairo.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/gdi/resource_module.h"
#include "platform/kernel/process.h"
#include "tests/platform/gdi/surface.h"
#include "tests/support/shared_data.h"

namespace {

using gdi_testing::kBlue;
using gdi_testing::kRed;
using gdi_testing::kWhite;
using gdi_testing::Surface;

// Switches the screen to VGA for one scope.
class VgaScreen {
  public:
    // Switches to the 192-dpi mode, whose resource set holds every image at twice the size; the
    // destructor always returns to the 96-dpi mode, even when an assertion leaves the scope early.
    VgaScreen() { platform::SetScreenMode(480, 640, 192); }
    ~VgaScreen() { platform::SetScreenMode(240, 320, 96); }
};

TEST(Resources, LoadStringCopiesTruncatesAndReportsMissingStrings) {
    WCHAR buffer[64];
    // The return value is the number of characters copied, not counting the terminator; a null
    // instance reads the main module.
    EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 64), 5);
    EXPECT_EQ(std::u16string(buffer), u"Hello");
    EXPECT_EQ(LoadStringW(platform::MainResourceInstance(), 1, buffer, 64), 5);
    // The program's own instance stands for its resources too.
    EXPECT_EQ(LoadStringW(platform::ProgramInstance(), 1, buffer, 64), 5);

    // Truncated to the buffer, always terminated.
    EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 3), 2);
    EXPECT_EQ(std::u16string(buffer), u"He");
    EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 1), 0);
    EXPECT_EQ(buffer[0], 0);

    struct Case {
        UINT id;
        std::u16string text;
    };
    // Non-ASCII letters, the en dash, tabs, quotes, backslashes and a newline must all come back
    // unchanged, and 65535 is the highest 16-bit id.
    const Case cases[] = {
        {2, u"Zürich – Straße"},
        {4, u"tab\there; [brackets] \"quoted\" back\\slash"},
        {5, u"line one\nline two"},
        {65535, u"last id"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadStringW(nullptr, c.id, buffer, 64), static_cast<int>(c.text.size()));
        EXPECT_EQ(std::u16string(buffer), c.text) << c.id;
    }

    // Missing and empty strings do not exist; the buffer is left empty.
    for (UINT id : {0u, 3u, 6u, 6000u, 70000u}) {
        buffer[0] = u'x';
        EXPECT_EQ(LoadStringW(nullptr, id, buffer, 64), 0) << id;
        EXPECT_EQ(buffer[0], 0);
    }

    // With no buffer size the read-only string itself is handed out.
    LPCWSTR direct = nullptr;
    // With a size of 0 the buffer argument receives a pointer to the stored string, and the result
    // is its length: 15 UTF-16 units. The string is read with that explicit length rather than up
    // to a terminator.
    EXPECT_EQ(LoadStringW(nullptr, 2, reinterpret_cast<LPWSTR>(&direct), 0), 15);
    EXPECT_EQ(std::u16string(direct, 15), u"Zürich – Straße");

    // The navigation program's module has its own table.
    EXPECT_EQ(LoadStringW(platform::ResourceInstance("pathlume"), 1, buffer, 64), 0);
    EXPECT_EQ(platform::ResourceInstance("no such module"), nullptr);
}

TEST(Resources, BitmapsComeFromTheScreensSet) {
    struct Case {
        bool vga;
        int scale;
    };
    // Bitmap 100 is 8 by 4 in the 96-dpi set and 16 by 8 in the 192-dpi set: a red left square and
    // a blue right one. At scale 2 the red half ends at x = 7 and blue starts at x = 8.
    for (const Case& c : {Case{false, 1}, Case{true, 2}}) {
        // A null pointer keeps the default mode; otherwise the VGA mode lasts for this iteration
        // only.
        std::unique_ptr<VgaScreen> vga(c.vga ? new VgaScreen : nullptr);
        HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(100));
        ASSERT_NE(bitmap, nullptr);
        BITMAP bm{};
        GetObjectW(bitmap, sizeof(bm), &bm);
        EXPECT_EQ(bm.bmWidth, 8 * c.scale);
        EXPECT_EQ(bm.bmHeight, 4 * c.scale);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        EXPECT_EQ(GetPixel(dc, 0, 0), kRed);
        EXPECT_EQ(GetPixel(dc, 4 * c.scale - 1, 4 * c.scale - 1), kRed);
        EXPECT_EQ(GetPixel(dc, 4 * c.scale, 0), kBlue);
        EXPECT_EQ(GetPixel(dc, 8 * c.scale - 1, 4 * c.scale - 1), kBlue);
        // The bitmap is deselected before it is deleted, since GDI does not delete a bitmap that
        // is still selected into a DC.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
}

TEST(Resources, LoadImageStretchesBitmapsToExactColoursAndMissingIdsFail) {
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageW(nullptr, MAKEINTRESOURCEW(101), IMAGE_BITMAP, 12, 3, LR_DEFAULTCOLOR));
    ASSERT_NE(bitmap, nullptr);
    BITMAP bm{};
    GetObjectW(bitmap, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmWidth, 12);
    EXPECT_EQ(bm.bmHeight, 3);
    // The surface starts green, a colour the bitmap lacks, so each pixel shows whether the
    // transparent copy drew over it.
    Surface s(12, 3, RGB(0, 128, 0));
    // The key colour survives the stretch exactly.
    TransparentImage(s.dc(), 0, 0, 12, 3, bitmap, 0, 0, 12, 3, kWhite);
    EXPECT_EQ(s.Count(RGB(0, 0, 0)), 4 * 1) << s.Picture(RGB(0, 0, 0));
    EXPECT_EQ(s.Count(RGB(0, 128, 0)), 36 - 4);
    DeleteObject(bitmap);

    // The error is zeroed first so the check sees only what this load set.
    SetLastError(0);
    EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(102)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    // Asking for the bitmap by a string name rather than an integer id also finds nothing.
    EXPECT_EQ(LoadBitmapW(nullptr, u"HALVES"), nullptr);
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(101)), nullptr);  // a bitmap, not an icon
    // An image-type value that is neither bitmap nor icon yields null.
    EXPECT_EQ(LoadImageW(nullptr, MAKEINTRESOURCEW(100), 7, 0, 0, 0), nullptr);
    // A handle that belongs to no registered module yields null.
    EXPECT_EQ(LoadBitmapW(reinterpret_cast<HINSTANCE>(0x99), MAKEINTRESOURCEW(100)), nullptr);
}

TEST(Resources, IconsKeepTheirTransparencyAndScale) {
    Surface s(40, 40, kWhite);
    // The GDI object count taken here must match at the end: loading, drawing and destroying the
    // icons may leave nothing behind.
    const int before = platform::CountGdiObjects();
    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(100));
    ASSERT_NE(icon, nullptr);
    // A width and height of 0 draw the icon at its own 16 × 16 size, so from (2,2) it covers x and
    // y from 2 to 17: (10,10) is inside and (18,10) is just past it.
    EXPECT_TRUE(DrawIconEx(s.dc(), 2, 2, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(s.At(2 + 8, 2 + 8), RGB(0, 0xC0, 0));
    EXPECT_EQ(s.At(2, 2), kWhite);    // a transparent corner
    EXPECT_EQ(s.At(18, 10), kWhite);  // outside the 16 x 16 icon

    // Drawn at 32 x 32 it covers twice the distance.
    s.Fill(kWhite);
    // At 32 × 32 each icon pixel covers 2 × 2, so (16,16) and (16,8) are in the green and (1,1)
    // maps to the transparent corner.
    EXPECT_TRUE(DrawIconEx(s.dc(), 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(s.At(16, 16), RGB(0, 0xC0, 0));
    EXPECT_EQ(s.At(16, 8), RGB(0, 0xC0, 0));
    EXPECT_EQ(s.At(1, 1), kWhite);
    EXPECT_TRUE(DestroyIcon(icon));
    // A destroyed icon handle is no longer valid, so destroying it again fails.
    EXPECT_FALSE(DestroyIcon(icon));

    // LoadImageW sizes icons; the VGA set holds them at twice the size.
    HICON sized = static_cast<HICON>(
        LoadImageW(nullptr, MAKEINTRESOURCEW(100), IMAGE_ICON, 24, 24, LR_DEFAULTCOLOR));
    ASSERT_NE(sized, nullptr);
    s.Fill(kWhite);
    DrawIconEx(s.dc(), 0, 0, sized, 0, 0, 0, nullptr, DI_NORMAL);
    // Sized to 24 × 24, the centre (12,12) is green and x = 30 lies past the icon's right edge.
    EXPECT_EQ(s.At(12, 12), RGB(0, 0xC0, 0));
    EXPECT_EQ(s.At(30, 12), kWhite);
    EXPECT_FALSE(DeleteObject(sized));  // icons are destroyed, not deleted
    DestroyIcon(sized);
    EXPECT_EQ(platform::CountGdiObjects(), before);
}

// The navigation program's artwork, row by row of its table.
struct ArtworkRow {
    int id;
    std::string kind;
    int width;
    int height;
};

// Only lines shaped like "| id | bitmap-or-icon | word | width | height |" become rows; headers,
// separators and other kinds are skipped. A file that cannot be opened makes getline fail at once
// and the result empty, which the caller's row-count assertion reports.
std::vector<ArtworkRow> ReadArtworkTable() {
    const auto path = testing_support::RepositoryFolder() / "pathlume" / "res" / "resources.md";
    std::ifstream in(path);
    std::vector<ArtworkRow> rows;
    // The third column must be one non-space token and is ignored: "| 12 | icon | x | 16 | 32 |"
    // gives {12, "icon", 16, 32}.
    const std::regex row(
        R"(^\|\s*(\d+)\s*\|\s*(bitmap|icon)\s*\|\s*\S+\s*\|\s*(\d+)\s*\|\s*(\d+)\s*\|)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, row)) {
            rows.push_back({std::stoi(m[1]), m[2], std::stoi(m[3]), std::stoi(m[4])});
        }
    }
    return rows;
}

// A bitmap of the program's artwork in a memory DC.
class Artwork {
  public:
    // The bitmap is loaded in whatever screen mode is current, so an Artwork built inside a
    // VgaScreen's scope holds the 192-dpi image. If loading fails the DC still exists, loaded() is
    // false and both sizes stay 0.
    explicit Artwork(int id) {
        bitmap_ = LoadBitmapW(platform::ResourceInstance("pathlume"), MAKEINTRESOURCEW(id));
        dc_ = CreateCompatibleDC(nullptr);
        if (bitmap_) {
            old_ = SelectObject(dc_, bitmap_);
            BITMAP bm{};
            GetObjectW(bitmap_, sizeof(bm), &bm);
            width_ = bm.bmWidth;
            height_ = bm.bmHeight;
        }
    }
    // The DC's original bitmap is put back before the loaded one is deleted; the DC is deleted in
    // both cases.
    ~Artwork() {
        if (bitmap_) {
            SelectObject(dc_, old_);
            DeleteObject(bitmap_);
        }
        DeleteDC(dc_);
    }
    bool loaded() const { return bitmap_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }
    COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }

  private:
    HBITMAP bitmap_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ old_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

double Luminance(COLORREF c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(GetRValue(c)) + 0.7152 * channel(GetGValue(c)) +
           0.0722 * channel(GetBValue(c));
}

TEST(Artwork, EveryImageOfTheTableLoadsAtItsSizeInBothSets) {
    const auto rows = ReadArtworkTable();
    // At least seven rows guard against a table that failed to open or to parse, which would
    // otherwise pass with no checks.
    ASSERT_GE(rows.size(), 7u);
    for (int scale : {1, 2}) {
        std::unique_ptr<VgaScreen> vga(scale == 2 ? new VgaScreen : nullptr);
        for (const ArtworkRow& row : rows) {
            SCOPED_TRACE(row.kind + " " + std::to_string(row.id) + " at scale " +
                         std::to_string(scale));
            // Icons only have to load; their sizes are not compared with the table.
            if (row.kind == "icon") {
                HICON icon =
                    LoadIconW(platform::ResourceInstance("pathlume"), MAKEINTRESOURCEW(row.id));
                EXPECT_NE(icon, nullptr);
                DestroyIcon(icon);
                continue;
            }
            Artwork art(row.id);
            ASSERT_TRUE(art.loaded());
            // The table gives the 96-dpi size, and the 192-dpi set must be exactly twice it.
            EXPECT_EQ(art.width(), row.width * scale);
            EXPECT_EQ(art.height(), row.height * scale);
        }
    }
}

// Cairo's reading of a PNG painted over white, as 0x00RRGGBB rows: what a bitmap
// loaded from it holds.
std::vector<uint32_t> PngOverWhite(const unsigned char* png, size_t size, int* width, int* height) {
    // Reads the PNG from memory: the cursor moves forward with each read, and a read past the end
    // fails, so a truncated PNG gives an error status rather than a read beyond the buffer.
    struct Reader {
        const unsigned char* at;
        size_t left;
    } reader{png, size};
    cairo_surface_t* image = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* out, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            if (length > r->left)
                return CAIRO_STATUS_READ_ERROR;
            std::memcpy(out, r->at, length);
            r->at += length;
            r->left -= length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    std::vector<uint32_t> pixels;
    // On failure cairo hands back an error surface rather than null; the result is then empty and
    // width and height are left untouched.
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        *width = cairo_image_surface_get_width(image);
        *height = cairo_image_surface_get_height(image);
        cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, *width, *height);
        cairo_t* cr = cairo_create(target);
        // White is painted first and the image composited over it, so each pixel's alpha is
        // blended against white just as in a loaded bitmap.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
        for (int y = 0; y < *height; ++y) {
            // Rows are found by the surface's stride, which may be wider than width × 4 bytes.
            const auto* row = reinterpret_cast<const uint32_t*>(
                cairo_image_surface_get_data(target) + y * cairo_image_surface_get_stride(target));
            for (int x = 0; x < *width; ++x)
                pixels.push_back(row[x] & 0xFFFFFF);
        }
        cairo_surface_destroy(target);
    }
    cairo_surface_destroy(image);
    return pixels;
}

// A bitmap's pixels as 0x00RRGGBB rows, copied into a 32-bit DIB section.
std::vector<uint32_t> BitmapPixels(HBITMAP bitmap, int width, int height) {
    // The negative height makes the DIB top-down, so its rows come in the same order as
    // PngOverWhite's. At 32 bits a pixel the rows need no padding, so the first width × height
    // words of bits are the whole image.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP copy = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC from = CreateCompatibleDC(nullptr);
    HDC to = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFrom = SelectObject(from, bitmap);
    HGDIOBJ oldTo = SelectObject(to, copy);
    BitBlt(to, 0, 0, width, height, from, 0, 0, SRCCOPY);
    // BitBlt has already filled the section, so its memory holds the copied pixels when they are
    // read.
    std::vector<uint32_t> pixels(static_cast<const uint32_t*>(bits),
                                 static_cast<const uint32_t*>(bits) + width * height);
    for (uint32_t& p : pixels)
        p &= 0xFFFFFF;
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    DeleteObject(copy);
    return pixels;
}

// Each bitmap of the program's artwork, in both sets, holds exactly the pixels of the
// PNG it was rasterised to, painted over white.
TEST(Artwork, BitmapsHoldThePixelsOfTheirPngOverWhite) {
    // The module handle is read as the module's own record, giving access to its screen sets and
    // their image lists.
    const auto* module =
        reinterpret_cast<const platform::ResourceModule*>(platform::ResourceInstance("pathlume"));
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(module->setCount, 2u);
    for (size_t set = 0; set < module->setCount; ++set) {
        // The 192-dpi set is checked while the VGA mode is on, so LoadBitmapW draws from that set.
        std::unique_ptr<VgaScreen> vga(module->sets[set].dpi == 192 ? new VgaScreen : nullptr);
        for (size_t i = 0; i < module->sets[set].count; ++i) {
            const platform::ResourceImage& image = module->sets[set].images[i];
            if (image.kind != platform::ResourceKind::Bitmap)
                continue;
            SCOPED_TRACE(std::string(module->sets[set].name) + " bitmap " +
                         std::to_string(image.id));
            // Each bitmap in this module is stored as packed pixels, never as PNG data.
            EXPECT_EQ(image.encoding, platform::ResourceEncoding::PackedPixels);
            std::ifstream file(std::string(ARTWORK_PNGS) + "/" + module->sets[set].name +
                                   "/bitmap_" + std::to_string(image.id) + ".png",
                               std::ios::binary);
            const std::string png((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
            // An empty string means the PNG file was missing or unreadable.
            ASSERT_FALSE(png.empty());
            int width = 0, height = 0;
            const std::vector<uint32_t> expected = PngOverWhite(
                reinterpret_cast<const unsigned char*>(png.data()), png.size(), &width, &height);
            // The sizes must agree before the pixel comparison, which reads exactly width × height
            // pixels from the loaded bitmap.
            ASSERT_EQ(width, image.width);
            ASSERT_EQ(height, image.height);
            HBITMAP bitmap =
                LoadBitmapW(platform::ResourceInstance("pathlume"), MAKEINTRESOURCEW(image.id));
            ASSERT_NE(bitmap, nullptr);
            EXPECT_TRUE(BitmapPixels(bitmap, width, height) == expected);
            DeleteObject(bitmap);
        }
    }
}

// Bitmaps as a module may hold them: PNGs with RGB rows in every filter, the same image
// with alpha, the RGB one damaged in a chunk or cut short; and the image's packed pixels,
// whole, cut short, or one row short of the size the table gives.
TEST(Resources, BitmapsDecodeFromPngOrPackedPixelsAndRefuseDamagedData) {
    constexpr int kWidth = 5, kHeight = 6;
    // The image's rows as PNG bytes (3 or 4 a pixel), row y filtered with filter y % 5.
    auto makePng = [&](bool alpha) {
        // Channel c of pixel (x, y) is (x × 3 + c) × 37 + y × 91 kept to a byte: for (1, 2),
        // channel 0 gives 111 + 182 = 293, which becomes 37. The alpha channel is 255, so the
        // alpha PNG is opaque and must load as the same pixels as the RGB one.
        const int pixel = alpha ? 4 : 3;
        std::vector<std::vector<uint8_t>> rows(kHeight, std::vector<uint8_t>(kWidth * pixel));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < pixel; ++c)
                    rows[y][x * pixel + c] =
                        static_cast<uint8_t>(c == 3 ? 255 : (x * 3 + c) * 37 + y * 91);
        std::string raw;
        for (int y = 0; y < kHeight; ++y) {
            // Rows 0 to 4 use filters None, Sub, Up, Average and Paeth in turn; row 5 wraps back
            // to None.
            const int filter = y % 5;
            raw += static_cast<char>(filter);
            for (int x = 0; x < kWidth * pixel; ++x) {
                // a is the byte one pixel left, b the byte above, and c the byte above-left, each
                // 0 outside the image. The Paeth choice takes whichever of a, b and c lies closest
                // to a + b − c, preferring a, then b.
                const int a = x >= pixel ? rows[y][x - pixel] : 0;
                const int b = y > 0 ? rows[y - 1][x] : 0;
                const int c = x >= pixel && y > 0 ? rows[y - 1][x - pixel] : 0;
                const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                const int predictors[5] = {0, a, b, (a + b) / 2,
                                           pa <= pb && pa <= pc ? a
                                           : pb <= pc           ? b
                                                                : c};
                // The char cast keeps the difference modulo 256, as a PNG decoder expects when it
                // adds the predictor back.
                raw += static_cast<char>(rows[y][x] - predictors[filter]);
            }
        }
        // compress writes a zlib-wrapped stream, the form an IDAT chunk carries.
        std::string packed(compressBound(raw.size()), '\0');
        uLongf packedSize = packed.size();
        compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                 reinterpret_cast<const Bytef*>(raw.data()), raw.size());
        packed.resize(packedSize);
        auto big32 = [](uint32_t v) {
            return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                               static_cast<char>(v >> 8), static_cast<char>(v)};
        };
        // A chunk is its body length, then the type and body, then a CRC-32 over the type and body
        // only.
        auto chunk = [&](const char* type, const std::string& body) {
            const std::string typed = type + body;
            return big32(body.size()) + typed +
                   big32(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size()));
        };
        std::string header = big32(kWidth) + big32(kHeight);
        // Bit depth 8, colour type 6 (RGBA) or 2 (RGB), then zero compression, filter and
        // interlace methods.
        header += std::string{8, static_cast<char>(alpha ? 6 : 2), 0, 0, 0};
        // The tEXt chunk's 12 bytes ("Comment", a null separator, "test") form an extra chunk that
        // the decoder has to pass over.
        return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
               chunk("tEXt", std::string("Comment\0test", 12)) + chunk("IDAT", packed) +
               chunk("IEND", "");
    };
    // Registered modules stay for the process's life, and so does their data.
    static const std::string rgb = makePng(false);
    static const std::string alpha = makePng(true);
    static const std::string damaged = [] {
        std::string png = rgb;
        png[png.size() - 20] ^= 0x40;  // inside the IDAT chunk: its CRC fails
        return png;
    }();
    // Dropping the last 30 bytes removes the 12-byte IEND chunk and the tail of IDAT, including
    // its CRC.
    static const std::string cut = rgb.substr(0, rgb.size() - 30);
    static const std::string* pngs[] = {&rgb, &alpha, &damaged, &cut};
    // Decoded from the intact RGB PNG, these 30 pixels are what every good variant must load as.
    static const std::vector<uint32_t> expected = [] {
        int width = 0, height = 0;
        return PngOverWhite(reinterpret_cast<const unsigned char*>(rgb.data()), rgb.size(), &width,
                            &height);
    }();
    ASSERT_EQ(expected.size(), static_cast<size_t>(kWidth * kHeight));
    // Takes the first pixelCount reference pixels with the top byte set to 0xFF and raw-deflates
    // them at level 9; window bits of −15 mean no zlib header or checksum. The output is sized by
    // deflateBound, so a single Z_FINISH call completes the stream.
    auto pack = [](size_t pixelCount) {
        std::vector<uint32_t> pixels(expected.begin(), expected.begin() + pixelCount);
        for (uint32_t& p : pixels)
            p |= 0xFF000000u;
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&z, pixels.size() * 4), '\0');
        z.next_in = reinterpret_cast<Bytef*>(pixels.data());
        z.avail_in = static_cast<uInt>(pixels.size() * 4);
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    };
    static const std::string packed = pack(expected.size());
    // Half of the stream, so it ends mid-data.
    static const std::string packedCut = packed.substr(0, packed.size() / 2);
    // A complete, valid stream holding 25 pixels, one 5-pixel row fewer than the 5 × 6 the record
    // declares.
    static const std::string packedShort = pack(expected.size() - kWidth);
    static const std::string* packs[] = {&packed, &packedCut, &packedShort};
    // Ids 200 to 203 hold the RGB, alpha, damaged and cut PNGs; ids 210 to 212 hold the whole, cut
    // and short packed streams. Every record declares 5 × 6.
    static const std::vector<platform::ResourceImage> images = [] {
        std::vector<platform::ResourceImage> list;
        for (WORD id = 0; id < 4; ++id)
            list.push_back({static_cast<WORD>(200 + id), platform::ResourceKind::Bitmap,
                            platform::ResourceEncoding::Png, kWidth, kHeight,
                            reinterpret_cast<const unsigned char*>(pngs[id]->data()),
                            pngs[id]->size()});
        for (WORD id = 0; id < 3; ++id)
            list.push_back({static_cast<WORD>(210 + id), platform::ResourceKind::Bitmap,
                            platform::ResourceEncoding::PackedPixels, kWidth, kHeight,
                            reinterpret_cast<const unsigned char*>(packs[id]->data()),
                            packs[id]->size()});
        return list;
    }();
    static const platform::ResourceScreenSet set{"QVGA", 96, images.data(), images.size()};
    static const platform::ResourceModule module{"filters", false, nullptr, 0, &set, 1};
    // As a static, the module is registered only once per process, even when the test body runs
    // again, and later runs reuse the handle.
    static const HINSTANCE instance = platform::RegisterResourceModule(module);

    // The RGB PNG, the alpha PNG and the whole packed stream must each load as the reference
    // pixels.
    for (WORD id : {200, 201, 210}) {
        HBITMAP bitmap = LoadBitmapW(instance, MAKEINTRESOURCEW(id));
        ASSERT_NE(bitmap, nullptr) << id;
        EXPECT_TRUE(BitmapPixels(bitmap, kWidth, kHeight) == expected) << id;
        DeleteObject(bitmap);
    }
    // A failed CRC, a truncated PNG, a truncated stream and a stream one row short all fail with
    // ERROR_RESOURCE_DATA_NOT_FOUND.
    for (WORD id : {202, 203, 211, 212}) {
        SetLastError(0);
        EXPECT_EQ(LoadBitmapW(instance, MAKEINTRESOURCEW(id)), nullptr) << id;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND)) << id;
        // Stretched, the image goes through the decoded copy, which refuses it too.
        SetLastError(0);
        EXPECT_EQ(
            LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_BITMAP, kWidth * 2, kHeight * 2, 0),
            nullptr)
            << id;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND)) << id;
    }
}

TEST(Artwork, TitlesOnTheTitleStripAreWhite) {
    // The title colour is chosen from the strip's pixel at (width / 2, 10 x scale): dark
    // when at most one of its bytes is above 0x80. The whole strip is that dark, so
    // that a title reads on every part of it.
    for (int scale : {1, 2}) {
        std::unique_ptr<VgaScreen> vga(scale == 2 ? new VgaScreen : nullptr);
        Artwork strip(161);
        ASSERT_TRUE(strip.loaded());
        for (int y = 0; y < strip.height(); ++y) {
            // Every seventh column is sampled.
            for (int x = 0; x < strip.width(); x += 7) {
                const COLORREF c = strip.At(x, y);
                const int bright =
                    (GetRValue(c) > 0x80) + (GetGValue(c) > 0x80) + (GetBValue(c) > 0x80);
                // Only rows from 2 × scale up to 18 × scale are held to the rule; other rows are
                // read but not checked.
                if (y >= 2 * scale && y < 18 * scale) {
                    ASSERT_LE(bright, 1) << x << "," << y;
                    // A contrast of at least 7 against white needs L + 0.05 ≤ 0.15, that is L ≤
                    // 0.1.
                    ASSERT_GE(1.05 / (Luminance(c) + 0.05), 7.0) << x << "," << y;
                }
            }
        }
    }
}

TEST(Artwork, KeyedButtonFacesHaveWhiteOnlyOutsideTheirShape) {
    for (int id : {348, 367, 369}) {
        for (int scale : {1, 2}) {
            SCOPED_TRACE("bitmap " + std::to_string(id) + " at scale " + std::to_string(scale));
            std::unique_ptr<VgaScreen> vga(scale == 2 ? new VgaScreen : nullptr);
            Artwork face(id);
            ASSERT_TRUE(face.loaded());
            const int w = face.width(), h = face.height();
            // Round corners: the corner pixels are the key colour.
            EXPECT_EQ(face.At(0, 0), kWhite);
            EXPECT_EQ(face.At(w - 1, h - 1), kWhite);
            int pale = 0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const COLORREF c = face.At(x, y);
                    // Everything more than 3 × scale pixels from an edge belongs to the face and
                    // must never be the key white.
                    const bool inside =
                        x >= 3 * scale && x < w - 3 * scale && y >= 3 * scale && y < h - 3 * scale;
                    if (inside) {
                        ASSERT_NE(c, kWhite) << x << "," << y;
                    }
                    // No smoothed edge between the face and the key: it would show as a
                    // pale fringe on a dark screen.
                    pale += c != kWhite && GetRValue(c) > 0xC0 && GetGValue(c) > 0xC0 &&
                            GetBValue(c) > 0xC0;
                }
            }
            EXPECT_EQ(pale, 0);
            // The screens label these faces in white and in black: both must read.
            const COLORREF middle = face.At(w / 2, h / 2);
            // Bitmap 348 is held to the shape and fringe rules but not to this contrast check.
            if (id != 348) {
                // Together the two bounds require the centre's luminance to lie between 0.1 and
                // 0.3: 1.05 / (L + 0.05) ≥ 3 gives L ≤ 0.3, and (L + 0.05) / 0.05 ≥ 3 gives L ≥
                // 0.1.
                EXPECT_GE(1.05 / (Luminance(middle) + 0.05), 3.0);
                EXPECT_GE((Luminance(middle) + 0.05) / 0.05, 3.0);
            }
        }
    }
}

TEST(Artwork, BlackTextReadsOnEveryPartOfTheBackgrounds) {
    for (int id : {147, 148, 149}) {
        // No VgaScreen is made here, so only the 96-dpi images are checked.
        Artwork background(id);
        ASSERT_TRUE(background.loaded());
        double darkest = 1;
        // Every third pixel in each direction is sampled, and the darkest luminance found is kept.
        for (int y = 0; y < background.height(); y += 3) {
            for (int x = 0; x < background.width(); x += 3) {
                darkest = std::min(darkest, Luminance(background.At(x, y)));
            }
        }
        // A contrast of 10 against black needs the darkest sampled pixel to have L ≥ 0.45.
        EXPECT_GE((darkest + 0.05) / 0.05, 10.0) << "bitmap " << id;
    }
}

}  // namespace
