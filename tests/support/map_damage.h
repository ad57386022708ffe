// Map folders made wrong in ways that once read as whole maps, or were blamed on
// the wrong file: a file of another map among the town's, a body zeroed behind its
// magic, bytes appended, a block zeroed behind its head. Each names the one file a
// reader must refuse. Shared by the tests of the tools and of the program's start.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/compressed_block.h"
#include "formats/link_info.h"
#include "formats/little_endian.h"
#include "formats/map_container.h"
#include "tests/support/device_maps.h"

namespace testing_support {

struct MapDamage {
    std::string name;    // for the test's name
    std::string blamed;  // the file the readers must name
    // Whether it starts from Monaco's maps (else the town's) and needs them at all.
    bool onMonaco = false;
    bool needsMonaco = false;
    // Makes `maps` (a copy of the town's or Monaco's) wrong; `town` and `monaco` are
    // the whole maps.
    std::function<void(const std::filesystem::path& maps, const std::filesystem::path& town,
                       const std::filesystem::path& monaco)>
        apply;
    // Other files that are wrong too, which a reader may name besides.
    std::vector<std::string> alsoWrong;
    // Whether it starts from Andorra's maps instead.
    bool onAndorra = false;
    // Whether `apply` takes a file of north Bayreuth's maps, which must be made first.
    bool needsBayreuth = false;
};

inline std::vector<uint8_t> DamageBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

inline void DamageWrite(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The stream of the first block a grid file's cell table names zeroed, its head kept
// (`withHead`: its head too, which then reads as an empty block).
inline void ZeroFirstBlock(const std::filesystem::path& file, bool withHead = false) {
    namespace container = formats::map_container;
    namespace block = formats::compressed_block;
    std::vector<uint8_t> bytes = DamageBytes(file);
    const container::GridHeader grid = container::DecodeHeader(bytes.data());
    for (uint32_t cell = 0; cell < container::CellCount(grid); ++cell) {
        const uint32_t at = formats::LoadU32(bytes.data() + container::CellEntryOffset(cell));
        if (at == 0)
            continue;
        const uint32_t packed = formats::LoadU32(bytes.data() + at + block::kPackedSizeOffset);
        std::fill_n(bytes.begin() + at + (withHead ? 0 : block::kHeadSize),
                    packed + (withHead ? block::kHeadSize : 0), 0);
        break;
    }
    DamageWrite(file, bytes);
}

// The blocks of a grid file in file order: their offsets.
inline std::vector<uint32_t> BlockOffsets(const std::vector<uint8_t>& bytes) {
    namespace container = formats::map_container;
    const container::GridHeader grid = container::DecodeHeader(bytes.data());
    std::vector<uint32_t> blocks;
    for (uint32_t cell = 0; cell < container::CellCount(grid); ++cell) {
        if (const uint32_t at = formats::LoadU32(bytes.data() + container::CellEntryOffset(cell)))
            blocks.push_back(at);
    }
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    return blocks;
}

// The stream of `block` inflated with its input used up, its raw size filled and
// nothing more; empty when it does not.
inline std::vector<uint8_t> InflatedWhole(const std::vector<uint8_t>& bytes, uint32_t block) {
    namespace blocks = formats::compressed_block;
    const uint32_t packed = formats::LoadU32(bytes.data() + block + blocks::kPackedSizeOffset);
    const uint32_t raw = formats::LoadU32(bytes.data() + block + blocks::kRawSizeOffset);
    std::vector<uint8_t> out(size_t{raw} + 1);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return {};
    stream.next_in = const_cast<uint8_t*>(bytes.data() + block + blocks::kHeadSize);
    stream.avail_in = packed;
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_SYNC_FLUSH);
    const bool whole = (result == Z_OK || result == Z_STREAM_END) && stream.avail_in == 0 &&
                       stream.total_out == raw;
    inflateEnd(&stream);
    out.resize(raw);
    return whole ? out : std::vector<uint8_t>{};
}

// Three bytes of the zlib stream of one block of a grid file changed so that the
// stream still inflates to its raw size, its sync flush at its end, with other bytes
// in it: `which` is the block's place in the file (0 the first, -1 the last, else
// the middle one). The changes are the first of a fixed sequence that do so.
inline void FlipInflatingBlock(const std::filesystem::path& file, int which) {
    std::vector<uint8_t> bytes = DamageBytes(file);
    const std::vector<uint32_t> blocks = BlockOffsets(bytes);
    const uint32_t block = which == 0    ? blocks.front()
                           : which == -1 ? blocks.back()
                                         : blocks[blocks.size() / 2];
    const std::vector<uint8_t> sound = InflatedWhole(bytes, block);
    const uint32_t packed = formats::LoadU32(bytes.data() + block);
    std::mt19937 random(85);
    for (int attempt = 0; attempt < 100000; ++attempt) {
        std::vector<uint8_t> flipped = bytes;
        for (int n = 0; n < 3; ++n) {
            const size_t at = block + formats::compressed_block::kHeadSize +
                              std::uniform_int_distribution<size_t>(0, packed - 1)(random);
            flipped[at] ^= static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 255)(random));
        }
        const std::vector<uint8_t> inflated = InflatedWhole(flipped, block);
        if (!inflated.empty() && inflated != sound) {
            DamageWrite(file, flipped);
            return;
        }
    }
    throw std::runtime_error("no three bytes of the block inflate whole");
}

// One byte of a place field of the first record of "linkinfo.bin" that names a place
// changed, so that it names none.
inline void MovePlaceOfFirstLink(const std::filesystem::path& file) {
    namespace li = formats::link_info;
    std::vector<uint8_t> bytes = DamageBytes(file);
    const uint32_t entries = formats::LoadU32(bytes.data() + li::kEntryCountOffset);
    for (uint32_t entry = 0; entry < entries; ++entry) {
        const li::Entry at = li::DecodeEntry(bytes.data() + li::EntryOffset(entry));
        size_t record = at.blockOffset + li::kPairTableSize;
        for (uint32_t n = 0; n < at.recordCount; ++n) {
            li::RecordFields fields;
            uint16_t flags = 0;
            const size_t size =
                li::DecodeRecordFields(bytes.data() + record, bytes.size() - record, fields, flags);
            if (size == 0)
                break;
            if (fields.leftPlace >= 0) {
                const size_t place =
                    record + li::kBaseSize +
                    ((fields.addressWord & li::kLeftKindMask) ? li::kRangeSize : 0) +
                    ((fields.addressWord & li::kRightKindMask) ? li::kRangeSize : 0);
                bytes[place + 1] ^= 0x40;
                DamageWrite(file, bytes);
                return;
            }
            record += size + li::kNameItemSize * (flags & li::kItemCountMask);
        }
    }
    throw std::runtime_error("no link names a place");
}

inline std::vector<MapDamage> MapDamages() {
    namespace fs = std::filesystem;
    std::vector<MapDamage> damages;
    // The files the containers, "linkinfo.bin", "az.bin" and "names.bin" do not hold
    // to the set by themselves: each of Monaco's in the town's folder.
    for (const char* file :
         {"stnl.bin", "poi.bin", "sttypes.bin", "lfoidx.bin", "azbc.bin", "lsr.bin", "lsrs.bin"}) {
        damages.push_back({std::string("monacos_") + file, file, false, true,
                           [file](const fs::path& maps, const fs::path&, const fs::path& monaco) {
                               fs::copy_file(monaco / file, maps / file,
                                             fs::copy_options::overwrite_existing);
                           }});
    }
    // Monaco's files that hold the set together, with the town's others: the town's
    // are the ones that are not this map's (sttypes.bin, the first of them, may be
    // alike in both and be left).
    damages.push_back(
        {"monacos_centre_in_the_town",
         "lfoidx.bin",
         false,
         true,
         [](const fs::path& maps, const fs::path&, const fs::path& monaco) {
             for (const char* file : {"names.bin", "linkinfo.bin", "az.bin", "mapdata1.biz",
                                      "mapdatat.biz", "mapdata2.biz", "polygons.biz"})
                 fs::copy_file(monaco / file, maps / file, fs::copy_options::overwrite_existing);
         },
         {"sttypes.bin", "azbc.bin", "lsr.bin", "lsrs.bin", "stnl.bin", "poi.bin", "namdict.bin",
          "strabbr.bin"}});
    // A body zeroed behind its magic.
    for (const char* file : {"linkinfo.bin", "poi.bin", "sttypes.bin", "lfoidx.bin", "azbc.bin",
                             "stnl.bin", "polygons.biz", "namdict.bin"}) {
        damages.push_back({std::string("zeroed_") + file, file, false, false,
                           [file](const fs::path& maps, const fs::path&, const fs::path&) {
                               std::vector<uint8_t> bytes = DamageBytes(maps / file);
                               std::fill(bytes.begin() + 4, bytes.end(), 0);
                               DamageWrite(maps / file, bytes);
                           }});
    }
    // 64 KiB appended.
    for (const char* file : {"linkinfo.bin", "names.bin", "lsr.bin", "mapdata2.biz"}) {
        damages.push_back({std::string("appended_") + file, file, false, false,
                           [file](const fs::path& maps, const fs::path&, const fs::path&) {
                               std::vector<uint8_t> bytes = DamageBytes(maps / file);
                               bytes.resize(bytes.size() + 65536, 0x5A);
                               DamageWrite(maps / file, bytes);
                           }});
    }
    // Zeros appended, which "names.bin" could take for empty names.
    damages.push_back({"zeros_appended_names.bin", "names.bin", false, false,
                       [](const fs::path& maps, const fs::path&, const fs::path&) {
                           std::vector<uint8_t> bytes = DamageBytes(maps / "names.bin");
                           bytes.resize(bytes.size() + 65536, 0);
                           DamageWrite(maps / "names.bin", bytes);
                       }});
    // A block's stream zeroed, its head kept.
    for (const char* file : {"polygons.biz", "mapdata1.biz", "mapdata2.biz"}) {
        damages.push_back({std::string("block_zeroed_") + file, file, false, false,
                           [file](const fs::path& maps, const fs::path&, const fs::path&) {
                               ZeroFirstBlock(maps / file);
                           }});
    }
    // The first block zeroed with its head, which read as a cell without rivers.
    damages.push_back({"block_and_head_zeroed_polygons.biz", "polygons.biz", false, false,
                       [](const fs::path& maps, const fs::path&, const fs::path&) {
                           ZeroFirstBlock(maps / "polygons.biz", true);
                       }});
    // Three bytes of a block's stream changed, which still inflates to its raw size:
    // read as whole, or failing one reader cell by cell.
    damages.push_back({"flipped_last_block_monacos_mapdata1.biz", "mapdata1.biz", true, true,
                       [](const fs::path& maps, const fs::path&, const fs::path&) {
                           FlipInflatingBlock(maps / "mapdata1.biz", -1);
                       }});
    for (const auto& [file, which] :
         {std::pair{"mapdata2.biz", -1}, std::pair{"polygons.biz", 1}}) {
        MapDamage damage{std::string("flipped_block_andorras_") + file, file, false, false,
                         [file, which](const fs::path& maps, const fs::path&, const fs::path&) {
                             FlipInflatingBlock(maps / file, which);
                         }};
        damage.onAndorra = true;
        damages.push_back(damage);
    }
    // One byte of the street types changed, which was blamed on strabbr.bin: a type
    // two of its lines name turned into another (AVE into AXE), or a letter into a
    // byte no type has; and a byte of an abbreviation that no word has.
    const auto changeByte = [](const char* file, const std::string& text, size_t at, uint8_t to) {
        return [file, text, at, to](const fs::path& maps, const fs::path&, const fs::path&) {
            std::vector<uint8_t> bytes = DamageBytes(maps / file);
            const auto found = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
            if (found == bytes.end())
                throw std::runtime_error(text + " is not in " + file);
            found[static_cast<ptrdiff_t>(at)] = to;
            DamageWrite(maps / file, bytes);
        };
    };
    damages.push_back({"type_letter_changed_sttypes.bin", "sttypes.bin", false, false,
                       changeByte("sttypes.bin", std::string("\0AVE\0", 5), 2, 'X')});
    damages.push_back({"type_byte_changed_sttypes.bin", "sttypes.bin", false, false,
                       changeByte("sttypes.bin", std::string("\0RD\0", 4), 1, 0xD2)});
    damages.push_back({"word_byte_changed_strabbr.bin", "strabbr.bin", false, false,
                       changeByte("strabbr.bin", "\r\nROAD=RD", 3, 0x8F)});
    // A record of lsr.bin naming a text inside the magic of lsrs.bin (its body
    // zeroed), or one naming no text (a byte of it changed): both were blamed on
    // lsrs.bin.
    damages.push_back({"zeroed_lsr.bin", "lsr.bin", false, false,
                       [](const fs::path& maps, const fs::path&, const fs::path&) {
                           std::vector<uint8_t> bytes = DamageBytes(maps / "lsr.bin");
                           std::fill(bytes.begin() + 4, bytes.end(), 0);
                           DamageWrite(maps / "lsr.bin", bytes);
                       }});
    damages.push_back({"byte_changed_lsr.bin", "lsr.bin", false, false,
                       [](const fs::path& maps, const fs::path&, const fs::path&) {
                           std::vector<uint8_t> bytes = DamageBytes(maps / "lsr.bin");
                           bytes.at(6) ^= 0x20;
                           DamageWrite(maps / "lsr.bin", bytes);
                       }});
    // One record of linkinfo.bin naming a place az.bin does not hold: blamed on az.bin.
    damages.push_back({"place_moved_linkinfo.bin", "linkinfo.bin", false, false,
                       [](const fs::path& maps, const fs::path&, const fs::path&) {
                           MovePlaceOfFirstLink(maps / "linkinfo.bin");
                       }});
    // Files of another map that were blamed on the map's own.
    damages.push_back({"monacos_linkinfo", "linkinfo.bin", false, true,
                       [](const fs::path& maps, const fs::path&, const fs::path& monaco) {
                           fs::copy_file(monaco / "linkinfo.bin", maps / "linkinfo.bin",
                                         fs::copy_options::overwrite_existing);
                       }});
    for (const char* file : {"linkinfo.bin", "az.bin"}) {
        damages.push_back({std::string("towns_") + file + "_in_monaco", file, true, true,
                           [file](const fs::path& maps, const fs::path& town, const fs::path&) {
                               fs::copy_file(town / file, maps / file,
                                             fs::copy_options::overwrite_existing);
                           }});
    }
    // North Bayreuth's az.bin, whose place records start where Monaco's links name
    // theirs: blamed on azbc.bin.
    MapDamage bayreuths{
        "bayreuths_az.bin_in_monaco", "az.bin", true, true,
        [](const fs::path& maps, const fs::path&, const fs::path&) {
            fs::copy_file(MapsOfSharedExtract("north-bayreuth.osm.gz").maps->folder() / "az.bin",
                          maps / "az.bin", fs::copy_options::overwrite_existing);
        }};
    bayreuths.needsBayreuth = true;
    damages.push_back(bayreuths);
    return damages;
}

}  // namespace testing_support
