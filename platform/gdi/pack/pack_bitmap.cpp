// pack_bitmap IN.png OUT: a bitmap's PNG as the resource modules embed it (see
// resource_module.h): the bitmap's own 32-bit pixels, rows top down, deflated, so that
// loading one is a single inflate straight into the bitmap. What the PNG leaves
// transparent becomes white, the screens' key colour, as Cairo paints it.
#include <png.h>

#include <libdeflate.h>
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Cairo's rounding of a channel times an alpha (its premultiplication).
uint32_t Multiply(uint32_t channel, uint32_t alpha) {
    const uint32_t t = channel * alpha + 0x80;
    return ((t >> 8) + t) >> 8;
}

// A channel painted over white: premultiplied, plus what the alpha leaves of white.
uint32_t OverWhite(uint32_t channel, uint32_t alpha) {
    return Multiply(channel, alpha) + 255 - alpha;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Packs an opaque bitmap's PNG as a resource module embeds it."};
    std::string in, out;
    app.add_option("IN", in, "the rasterised PNG")->required()->check(CLI::ExistingFile);
    app.add_option("OUT", out, "the packed pixels")->required();
    CLI11_PARSE(app, argc, argv);

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> rgba;
    if (png_image_begin_read_from_file(&png, in.c_str())) {
        png.format = PNG_FORMAT_BGRA;
        rgba.resize(PNG_IMAGE_SIZE(png));
        if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr))
            rgba.clear();
    }
    if (rgba.empty()) {
        std::fprintf(stderr, "pack_bitmap: %s: %s\n", in.c_str(), png.message);
        png_image_free(&png);
        return 1;
    }

    std::vector<uint32_t> pixels(static_cast<size_t>(png.width) * png.height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t* p = &rgba[i * 4];
        pixels[i] = 0xFF000000u | OverWhite(p[2], p[3]) << 16 | OverWhite(p[1], p[3]) << 8 |
                    OverWhite(p[0], p[3]);
    }
    const size_t size = pixels.size() * sizeof(uint32_t);
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(12), libdeflate_free_compressor);
    std::vector<char> packed(libdeflate_deflate_compress_bound(compressor.get(), size));
    packed.resize(libdeflate_deflate_compress(compressor.get(), pixels.data(), size, packed.data(),
                                              packed.size()));

    // Written beside and renamed, so that a failed run leaves no file that looks done.
    const std::string part = out + ".part";
    {
        std::ofstream file(part, std::ios::binary | std::ios::trunc);
        file.write(packed.data(), static_cast<std::streamsize>(packed.size()));
        if (packed.empty() || !file.flush()) {
            std::fprintf(stderr, "pack_bitmap: cannot write %s\n", part.c_str());
            std::filesystem::remove(part);
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(part, out, error);
    if (error) {
        std::fprintf(stderr, "pack_bitmap: cannot write %s: %s\n", out.c_str(),
                     error.message().c_str());
        std::filesystem::remove(part);
        return 1;
    }
    return 0;
}
