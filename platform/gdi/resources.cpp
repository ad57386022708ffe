// The program's resource modules: string tables, bitmaps and icons by id, with the
// images of the screen set that matches the screen.
#include <libdeflate.h>

#include <cstring>
#include <map>

#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/resource_module.h"
#include "platform/kernel/process.h"

using namespace platform::gdi;

namespace {

// Holds the registered modules in registration order, the surfaces decoded so far keyed by the
// address of their ResourceImage, and one decompressor that is allocated on first use and shared
// by every inflate.
struct Registry {
    std::vector<const platform::ResourceModule*> modules;
    std::map<const platform::ResourceImage*, cairo_surface_t*> decoded;
    libdeflate_decompressor* inflater = nullptr;
};

Registry& Modules() {
    // Allocated on first use and never destroyed, so a module's static initialiser can register
    // here whatever the order in which static objects are built.
    static auto* registry = new Registry;
    return *registry;
}

// An instance handle is the module's own address, so turning a handle back into a module is a
// pointer comparison; the const_cast only fits the handle type.
HINSTANCE InstanceOf(const platform::ResourceModule* module) {
    return reinterpret_cast<HINSTANCE>(const_cast<platform::ResourceModule*>(module));
}

// A null instance is the program's own module: the one marked main, or the only one.
// The program's instance (what the class library hands out as its resource handle)
// means the same.
const platform::ResourceModule* FindModule(HINSTANCE instance) {
    // Turning the program's instance into null lets both forms take the same lookup by the main
    // flag below.
    if (instance == platform::ProgramInstance()) {
        instance = nullptr;
    }
    const auto& modules = Modules().modules;
    for (const auto* module : modules) {
        // With a handle, the module at that address matches; with null, the first registered
        // module marked main matches.
        if (instance ? InstanceOf(module) == instance : module->main) {
            return module;
        }
    }
    // Without a module marked main, null still finds a lone module; with two or more unmarked
    // modules it fails here.
    if (!instance && modules.size() == 1) {
        return modules.front();
    }
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
}

// The set rasterised for the screen's dpi, else the densest one below it, else the first.
const platform::ResourceScreenSet* ChooseSet(const platform::ResourceModule& module) {
    // Example: with sets at 96 and 192 dpi, a 144 dpi screen gets 96, a 192 dpi screen gets 192,
    // and a 72 dpi screen finds none at or below it and falls back to sets[0]. Only a module with
    // no sets gives null.
    const int dpi = platform::ScreenDpi();
    const platform::ResourceScreenSet* best = nullptr;
    for (size_t i = 0; i < module.setCount; ++i) {
        const auto& set = module.sets[i];
        if (set.dpi <= dpi && (!best || set.dpi > best->dpi)) {
            best = &set;
        }
    }
    return best ? best : module.setCount ? &module.sets[0] : nullptr;
}

const platform::ResourceImage* FindImage(HINSTANCE instance, LPCWSTR name,
                                         platform::ResourceKind kind) {
    const auto* module = FindModule(instance);
    if (!module) {
        return nullptr;
    }
    if (!name || !IS_INTRESOURCE(name)) {
        // Only numeric ids are used by the programs.
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // IS_INTRESOURCE has already established that only the low word is set, so the cast loses
    // nothing.
    const WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    // Only the chosen set is searched, so an id present only in another set is not found.
    if (const auto* set = ChooseSet(*module)) {
        for (size_t i = 0; i < set->count; ++i) {
            // The kind must match as well, so a bitmap and an icon can share an id.
            if (set->images[i].id == id && set->images[i].kind == kind) {
                return &set->images[i];
            }
        }
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

// A packed image's pixels inflated into rows of a surface; false when the data is
// damaged or holds another size than the image's.
bool InflatePixels(const platform::ResourceImage& image, unsigned char* rows, int stride) {
    // The packed data has no row padding, so the stride must be exactly four bytes per pixel; for
    // example, a width of 10 needs a stride of 40.
    if (image.encoding != platform::ResourceEncoding::PackedPixels || image.width <= 0 ||
        image.height <= 0 || stride != image.width * 4)
        return false;
    auto& inflater = Modules().inflater;
    // When the allocation fails, this load fails and the next one tries again.
    if (!inflater && !(inflater = libdeflate_alloc_decompressor()))
        return false;
    // Without a length to report, only data that fills the rows exactly succeeds.
    return libdeflate_deflate_decompress(inflater, image.data, image.size, rows,
                                         static_cast<size_t>(stride) * image.height,
                                         nullptr) == LIBDEFLATE_SUCCESS;
}

struct PngReader {
    const unsigned char* data;
    size_t size;
    size_t offset;
};

cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    // The offset never passes size, so this subtraction cannot wrap; a read past the end makes
    // Cairo return an error surface instead.
    if (length > reader->size - reader->offset) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

// The image as a surface, decoded once and kept; null when the embedded data is damaged.
cairo_surface_t* Decode(const platform::ResourceImage& image) {
    // Each image is decoded at most once and the surface is shared by every bitmap and icon made
    // from it, so callers must not destroy what this returns.
    auto& decoded = Modules().decoded;
    auto found = decoded.find(&image);
    if (found != decoded.end()) {
        return found->second;
    }
    cairo_surface_t* surface = nullptr;
    bool good = false;
    if (image.encoding == platform::ResourceEncoding::PackedPixels) {
        // RGB24 ignores each pixel's top byte, which the packed data holds as 0xFF anyway.
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
        good = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
               InflatePixels(image, cairo_image_surface_get_data(surface),
                             cairo_image_surface_get_stride(surface));
        // The pixels were written behind Cairo's back, so it must be told before the surface is
        // read.
        if (good)
            cairo_surface_mark_dirty(surface);
    } else {
        PngReader reader{image.data, image.size, 0};
        surface = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
        good = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    }
    // Cairo returns an error surface rather than null on failure, which is why it is destroyed.
    // Failures are not cached, so a damaged image is decoded again on each request.
    if (!good) {
        cairo_surface_destroy(surface);
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    decoded.emplace(&image, surface);
    return surface;
}

// Draws an image onto a surface at a size, nearest pixel or smoothed.
void PaintScaled(cairo_surface_t* target, cairo_surface_t* image, int width, int height,
                 bool smooth) {
    const int imageWidth = cairo_image_surface_get_width(image);
    const int imageHeight = cairo_image_surface_get_height(image);
    cairo_t* cr = cairo_create(target);
    // Maps the whole image onto the target's width and height; for example, a 32x32 image painted
    // at 48x24 is scaled by 1.5 and 0.75.
    cairo_scale(cr, static_cast<double>(width) / imageWidth,
                static_cast<double>(height) / imageHeight);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr),
                             smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    // PAD samples past the edges from the edge pixels, so filtering does not pull transparency in
    // at the borders.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
}

// A width or height of 0 means the image's own size on that axis.
HBITMAP MakeBitmap(const platform::ResourceImage& image, int width, int height) {
    // At its own size a packed bitmap is inflated straight into the new bitmap's rows.
    if (image.encoding == platform::ResourceEncoding::PackedPixels &&
        (width == 0 || width == image.width) && (height == 0 || height == image.height)) {
        auto bitmap = NewBitmap(image.width, image.height);
        if (!bitmap) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // Data that is damaged or the wrong size fails the load before the bitmap gets a handle.
        if (!InflatePixels(image, bitmap->data, bitmap->stride)) {
            SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
            return nullptr;
        }
        cairo_surface_mark_dirty(bitmap->surface);
        return static_cast<HBITMAP>(Insert(bitmap));
    }
    cairo_surface_t* decoded = Decode(image);
    if (!decoded) {
        return nullptr;
    }
    // Sizes may mix; for example, 64 and 0 on a 32x32 image give a 64x32 bitmap.
    auto bitmap = NewBitmap(width ? width : image.width, height ? height : image.height);
    if (!bitmap) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Bitmaps are opaque; anything the artwork left transparent becomes white, the key
    // colour the screens use.
    cairo_t* cr = cairo_create(bitmap->surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Nearest sampling keeps hard pixel edges when scaled, so the white key colour stays exact.
    PaintScaled(bitmap->surface, decoded, bitmap->width, bitmap->height, false);
    cairo_surface_flush(bitmap->surface);
    return static_cast<HBITMAP>(Insert(bitmap));
}

HICON MakeIcon(const platform::ResourceImage& image, int width, int height) {
    cairo_surface_t* decoded = Decode(image);
    if (!decoded) {
        return nullptr;
    }
    width = width ? width : image.width;
    height = height ? height : image.height;
    // Sizes are checked only after the zero defaults are applied, so a damaged-free image of 0
    // width still fails here.
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto icon = std::make_shared<Icon>();
    // The new ARGB32 surface starts fully transparent, so the icon keeps the artwork's alpha.
    icon->image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    icon->width = width;
    icon->height = height;
    // The decoded surface's size, not the table's, decides whether the icon is resampled smoothly.
    const bool resized = width != cairo_image_surface_get_width(decoded) ||
                         height != cairo_image_surface_get_height(decoded);
    PaintScaled(icon->image, decoded, width, height, resized);
    return static_cast<HICON>(Insert(icon));
}

}  // namespace

Icon::~Icon() {
    if (image) {
        cairo_surface_destroy(image);
    }
}

// Registration order matters: FindModule returns the first module marked main.
HINSTANCE platform::RegisterResourceModule(const ResourceModule& module) {
    Guard guard(DrawingLock());
    Modules().modules.push_back(&module);
    return InstanceOf(&module);
}

HINSTANCE platform::MainResourceInstance() {
    Guard guard(DrawingLock());
    const auto* module = FindModule(nullptr);
    return module ? InstanceOf(module) : nullptr;
}

HINSTANCE platform::ResourceInstance(const char* name) {
    Guard guard(DrawingLock());
    for (const auto* module : Modules().modules) {
        // A null name matches nothing.
        if (name && std::strcmp(module->name, name) == 0) {
            return InstanceOf(module);
        }
    }
    return nullptr;
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    Guard guard(DrawingLock());
    const auto* image = FindImage(instance, name, platform::ResourceKind::Bitmap);
    return image ? MakeBitmap(*image, 0, 0) : nullptr;
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    Guard guard(DrawingLock());
    const auto* image = FindImage(instance, name, platform::ResourceKind::Icon);
    return image ? MakeIcon(*image, 0, 0) : nullptr;
}

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags) {
    Guard guard(DrawingLock());
    // Zero keeps the image's own size; negative sizes are rejected.
    if (width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (type == IMAGE_BITMAP) {
        const auto* image = FindImage(instance, name, platform::ResourceKind::Bitmap);
        return image ? MakeBitmap(*image, width, height) : nullptr;
    }
    if (type == IMAGE_ICON) {
        const auto* image = FindImage(instance, name, platform::ResourceKind::Icon);
        return image ? MakeIcon(*image, width, height) : nullptr;
    }
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

BOOL DestroyIcon(HICON handle) {
    Guard guard(DrawingLock());
    if (!LookupAs<Icon>(handle, Kind::Icon)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Remove(handle);
    return TRUE;
}

BOOL DrawIconEx(HDC dcHandle, int x, int y, HICON iconHandle, int width, int height, UINT step,
                HBRUSH flickerFreeBrush, UINT flags) {
    Guard guard(DrawingLock());
    auto dc = LookupDc(dcHandle);
    auto icon = LookupAs<Icon>(iconHandle, Kind::Icon);
    // At least one of the DI_NORMAL bits must be set.
    if (!dc || !icon || !(flags & DI_NORMAL)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    width = width ? width : icon->width;
    height = height ? height : icon->height;
    Canvas canvas(*dc, true);
    cairo_t* cr = canvas.Cairo();
    // When a visible background brush is given, it fills the whole destination box under the icon.
    if (auto brush = LookupAs<Brush>(flickerFreeBrush, Kind::Brush); brush && brush->Visible()) {
        SetCairoSource(cr, BrushPaint(*dc, *brush), *dc);
        cairo_rectangle(cr, x, y, width, height);
        cairo_fill(cr);
    }
    // The clip is set before the scale, so it bounds the requested box in device pixels.
    cairo_translate(cr, x, y);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    cairo_scale(cr, static_cast<double>(width) / icon->width,
                static_cast<double>(height) / icon->height);
    const bool resized = width != icon->width || height != icon->height;
    if ((flags & DI_NORMAL) == DI_MASK) {
        // The mask alone: black where the icon is opaque, white elsewhere.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        // The icon's alpha masks the black source, so opaque areas come out black over the white.
        cairo_mask_surface(cr, icon->image, 0, 0);
    } else {
        if ((flags & DI_NORMAL) == DI_IMAGE) {
            // The image alone, over black as the platform's colour plane holds it.
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_paint(cr);
        }
        // With both bits set, the icon is composited over what is already there.
        cairo_set_source_surface(cr, icon->image, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr),
                                 resized ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    return TRUE;
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
    Guard guard(DrawingLock());
    if (!buffer || bufferMax < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Any failure below leaves an empty string in a non-empty buffer.
    if (bufferMax > 0) {
        buffer[0] = 0;
    }
    const auto* module = FindModule(instance);
    if (!module) {
        return 0;
    }
    const platform::ResourceString* begin = module->strings;
    const platform::ResourceString* end = begin + module->stringCount;
    // Binary search, which relies on the module's strings being sorted by id.
    const auto* found = std::lower_bound(
        begin, end, id, [](const platform::ResourceString& s, UINT key) { return s.id < key; });
    // Empty strings do not exist in a string table.
    if (found == end || found->id != id || found->length == 0) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    if (bufferMax == 0) {
        *reinterpret_cast<LPCWSTR*>(buffer) = found->text;
        return static_cast<int>(found->length);
    }
    // Truncates so that the terminator always fits; for example, with bufferMax 5 and a
    // 10-character string, 4 characters are copied, buffer[4] is 0, and 4 is returned.
    const size_t copied = std::min(found->length, static_cast<size_t>(bufferMax - 1));
    std::memcpy(buffer, found->text, copied * sizeof(WCHAR));
    buffer[copied] = 0;
    return static_cast<int>(copied);
}
