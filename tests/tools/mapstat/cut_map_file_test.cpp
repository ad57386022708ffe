// A map file cut shorter than its own head, index and counts say, or a file of
// another kind in its place, is never read as a smaller map: the check finds it, and
// every tool that reads a map folder refuses the folder naming the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "formats/link_info.h"
#include "formats/little_endian.h"
#include "formats/map_file_lengths.h"
#include "formats/map_set.h"
#include "pathlume/mapdb/map_file_check.h"
#include "platform/kernel/roots.h"
#include "tests/support/device_maps.h"
#include "tests/support/map_damage.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_root.h"
#include "tests/support/tool_run.h"
#include "tests/tools/mapstat/map_readers.h"
#include "tools/discmaker/disc_builder.h"
#include "tools/discmaker/osm.h"
#include "tools/discmaker/town.h"
#include "tools/mapstat/mapstat.h"
#include "tools/mkmaps/mkmaps.h"

namespace cut_map_file_test {
namespace {

namespace fs = std::filesystem;
namespace mf = formats::map_files;

// A file's bytes as the check reads them, from memory.
class BytesSource : public mf::ByteSource {
  public:
    explicit BytesSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    uint64_t Size() const override { return bytes_.size(); }
    bool ReadAt(uint64_t offset, void* out, size_t count) override {
        if (offset > bytes_.size() || count > bytes_.size() - offset)
            return false;
        std::memcpy(out, bytes_.data() + offset, count);
        return true;
    }

  private:
    std::vector<uint8_t> bytes_;
};

class CutMapFileTest : public testing_support::RootsTest {
  protected:
    void SetUp() override {
        town_ = discmaker::BuildTown(3, 300);
        const fs::path disc = roots_.base() / "disc";
        discmaker::BuildDiscs(town_, disc);
        std::ostringstream out, err;
        ASSERT_TRUE(mkmaps::Generate({disc, whole_, {}}, out, err).completed)
            << out.str() << err.str();
        platform::SetCurrentSide(platform::Side::Device);
    }
    // The whole map with `file` cut to `size` bytes, in maps_.
    void CutCopy(const std::string& file, uintmax_t size) {
        fs::remove_all(maps_);
        fs::copy(whole_, maps_);
        fs::resize_file(maps_ / file, size);
    }
    testing_support::ToolRun Run(const std::string& tool, const std::string& args) {
        return map_readers::Run(tool, args, roots_.base());
    }
    // The check refuses `blamed` in maps_ first, and every other file of the set but
    // `alsoWrong` is whole; the start and every reader refuse the folder naming it and
    // no other file. The check's verdict on it.
    mf::LengthCheck ExpectEveryReaderBlames(const std::string& blamed,
                                            const std::vector<std::string>& alsoWrong = {}) {
        mf::LengthCheck verdict;
        std::string refused;
        for (const mf::LengthCheck& check : mf::CheckHostMapFolder(maps_, CheckedBlockInflater())) {
            const std::string file = fs::path(check.name).string();
            if (file == blamed) {
                verdict = check;
                EXPECT_NE(check.state, mf::State::kWhole) << mf::DescribeCheck(check);
            }
            const bool wrong =
                check.state != mf::State::kWhole && check.state != mf::State::kMissing;
            if (refused.empty() && wrong) {
                refused = file;
            } else if (file != blamed &&
                       std::count(alsoWrong.begin(), alsoWrong.end(), file) == 0) {
                EXPECT_EQ(check.state, mf::State::kWhole) << mf::DescribeCheck(check);
            }
        }
        EXPECT_EQ(refused, blamed);
        testing_support::SetDataFolder(maps_);
        EXPECT_EQ(fs::path(FirstRefusedMapFile(ContainerCheck::kWith).name).string(), blamed);
        testing_support::SetDataFolder({});

        for (const auto& [tool, args] : map_readers::Readers(maps_, town_, roots_.base())) {
            SCOPED_TRACE(tool);
            const testing_support::ToolRun run = Run(tool, args);
            const std::string said = run.out + run.err;
            EXPECT_EQ(run.status, 1) << said;
            EXPECT_NE(said.find(blamed), std::string::npos) << said;
            for (const char16_t* name : formats::map_set::kFileNames) {
                const std::string other = fs::path(std::u16string(name)).string();
                if (other == blamed || std::count(alsoWrong.begin(), alsoWrong.end(), other) > 0)
                    continue;
                for (const std::string& blame :
                     {"Data file: " + other, "open " + other, "read: " + other, other + ": "})
                    EXPECT_EQ(said.find(blame), std::string::npos) << said;
            }
        }
        return verdict;
    }

    discmaker::Network town_;
    const fs::path whole_ = roots_.base() / "whole";
    const fs::path maps_ = roots_.base() / "maps";
};

TEST_F(CutMapFileTest, EachFileIsCheckedAgainstItsOwnStructure) {
    // The generation writes every file to exactly the length its structure gives.
    for (const mf::LengthCheck& check : mf::CheckHostMapFolder(whole_)) {
        SCOPED_TRACE(fs::path(check.name).string());
        EXPECT_EQ(check.state, mf::State::kWhole);
        EXPECT_EQ(check.needed, check.size);
    }
    for (const char16_t* name : formats::map_set::kFileNames) {
        const std::string file = fs::path(std::u16string(name)).string();
        const uintmax_t size = fs::file_size(whole_ / file);
        // Nothing left, inside the magic, half, and one byte short.
        for (uintmax_t cut : {uintmax_t{0}, uintmax_t{3}, size / 2, size - 1}) {
            SCOPED_TRACE(file + " cut to " + std::to_string(cut));
            CutCopy(file, cut);
            for (const mf::LengthCheck& check : mf::CheckHostMapFolder(maps_)) {
                EXPECT_EQ(check.state, check.name == name ? mf::State::kCut : mf::State::kWhole)
                    << mf::DescribeCheck(check);
            }
            try {
                mapstat::Options options;
                options.folder = maps_;
                mapstat::Examine(options);
                ADD_FAILURE() << "mapstat read the folder";
            } catch (const mapstat::MapError& error) {
                const std::string said = error.what();
                EXPECT_NE(said.find(file + ": "), std::string::npos) << said;
            }
        }
    }
}

// "lsr.bin" and "lsrs.bin" have no count: cut between two records (two texts) they
// still read to their end, but the files that name their last ones tell.
TEST_F(CutMapFileTest, AWholeRecordCutOffIsFoundByTheFileThatNamesIt) {
    std::ifstream in(whole_ / "lsrs.bin", std::ios::binary);
    const std::vector<uint8_t> texts((std::istreambuf_iterator<char>(in)), {});
    size_t lastText = 4;
    for (size_t at = 4; at < texts.size(); at += 1 + texts[at])
        lastText = at;
    ASSERT_GT(lastText, 4u);
    const uintmax_t pairs = fs::file_size(whole_ / "lsr.bin");
    ASSERT_GE(pairs, 12u);
    for (const auto& [file, index, cut] :
         {std::tuple<std::string, size_t, uintmax_t>{"lsrs.bin", 7, lastText},
          {"lsr.bin", 6, pairs - 8}}) {
        SCOPED_TRACE(file);
        CutCopy(file, cut);
        const std::vector<mf::LengthCheck> checks = mf::CheckHostMapFolder(maps_);
        EXPECT_EQ(fs::path(checks[index].name).string(), file);
        EXPECT_EQ(checks[index].state, mf::State::kCut);
        EXPECT_GT(checks[index].needed, cut);
    }
}

// A link record's negative name pair names no "lsr.bin" record, as the program reads
// it: it never makes "lsr.bin" look cut short by gigabytes. With no pair named, the
// records of "lsr.bin" are bytes no link explains.
TEST_F(CutMapFileTest, ANegativeNamePairNamesNoRecord) {
    namespace li = formats::link_info;
    std::ifstream in(whole_ / "linkinfo.bin", std::ios::binary);
    std::vector<uint8_t> links((std::istreambuf_iterator<char>(in)), {});
    int patched = 0;
    const uint32_t entries = formats::LoadU32(links.data() + li::kEntryCountOffset);
    for (uint32_t e = 0; e < entries; ++e) {
        const li::Entry entry =
            li::DecodeEntry(links.data() + li::kEntriesOffset + size_t{li::kEntrySize} * e);
        if (entry.blockOffset == 0xFFFFFFFFu)
            continue;
        size_t offset = size_t{entry.blockOffset} + li::kPairTableSize;
        for (uint32_t record = 0; record < entry.recordCount; ++record) {
            const uint16_t flags = formats::LoadU16(links.data() + offset + li::kFlagsOffset);
            const uint16_t address =
                formats::LoadU16(links.data() + offset + li::kAddressWordOffset);
            const size_t fields = li::StoredFieldsSize(flags, address);
            if (address & li::kHasNamePair) {
                std::memset(links.data() + offset + li::kBaseSize + fields - li::kNamePairSize,
                            0xFF, li::kNamePairSize);
                ++patched;
            }
            offset += li::kBaseSize + fields + li::kNameItemSize * (flags & li::kItemCountMask);
        }
    }
    ASSERT_GT(patched, 0);
    const std::vector<mf::LengthCheck> checks =
        mf::CheckMapFiles([&](std::u16string_view name) -> std::unique_ptr<mf::ByteSource> {
            if (name == u"linkinfo.bin")
                return std::make_unique<BytesSource>(links);
            std::ifstream file(whole_ / fs::path(std::u16string(name)), std::ios::binary);
            return std::make_unique<BytesSource>(
                std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), {}));
        });
    for (const mf::LengthCheck& check : checks) {
        EXPECT_EQ(check.state, check.name == u"lsr.bin" ? mf::State::kDamaged : mf::State::kWhole)
            << mf::DescribeCheck(check);
        EXPECT_LE(check.needed, check.size) << mf::DescribeCheck(check);
    }
}

// A count or offset of a damaged file (a word of its head, or of its end, set to a
// huge value) is never trusted: the check reads only within the file (the sanitizers
// see any other read), ends, and holds the file whole only when it reaches all that
// its damaged structure names.
TEST_F(CutMapFileTest, DamagedCountsAndOffsetsAreNeverTrusted) {
    std::map<std::u16string, std::vector<uint8_t>> whole;
    for (const char16_t* name : formats::map_set::kFileNames) {
        std::ifstream in(whole_ / fs::path(std::u16string(name)), std::ios::binary);
        whole[name] = std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
    }
    for (const char16_t* damaged : formats::map_set::kFileNames) {
        const std::vector<uint8_t>& bytes = whole[damaged];
        for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
            if (at >= 64 && at + 16 < bytes.size())
                continue;
            for (uint32_t value : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x00FFFFFFu}) {
                std::vector<uint8_t> patched = bytes;
                std::memcpy(patched.data() + at, &value, 4);
                const std::vector<mf::LengthCheck> checks =
                    mf::CheckMapFiles([&](std::u16string_view name) {
                        return std::make_unique<BytesSource>(
                            name == damaged ? patched : whole[std::u16string(name)]);
                    });
                for (const mf::LengthCheck& check : checks) {
                    ASSERT_NE(check.state, mf::State::kMissing);
                    if (check.state == mf::State::kWhole) {
                        EXPECT_LE(check.needed, check.size) << mf::DescribeCheck(check);
                    }
                }
            }
        }
    }
}

TEST_F(CutMapFileTest, EveryToolReadsTheWholeMap) {
    // gpslog then says its log is empty.
    for (const auto& [tool, args] : map_readers::Readers(maps_, town_, roots_.base())) {
        SCOPED_TRACE(tool);
        fs::remove_all(maps_);
        fs::copy(whole_, maps_);
        const testing_support::ToolRun run = Run(tool, args);
        const std::string said = run.out + run.err;
        EXPECT_EQ(run.status, tool == "gpslog" ? 1 : 0) << said;
        EXPECT_EQ(said.find("cannot"), std::string::npos) << said;
    }
}

// A file cut to `size` bytes; kHalf: to half its length.
struct Cut {
    const char16_t* file;
    uintmax_t size;
};
constexpr uintmax_t kHalf = UINTMAX_MAX;
void PrintTo(const Cut& cut, std::ostream* out) {
    *out << fs::path(std::u16string(cut.file)).string() << " cut to "
         << (cut.size == kHalf ? std::string("half") : std::to_string(cut.size));
}

// What an interrupted copy leaves, and four cuts that were read as whole maps. Each
// is a test of its own, as every cut runs all the tools.
std::vector<Cut> Cuts() {
    std::vector<Cut> cuts;
    for (const char16_t* name : formats::map_set::kFileNames)
        cuts.push_back({name, kHalf});
    cuts.insert(cuts.end(),
                {{u"linkinfo.bin", 1067}, {u"az.bin", 97}, {u"lsr.bin", 0}, {u"sttypes.bin", 1}});
    return cuts;
}

class CutShortTest : public CutMapFileTest, public testing::WithParamInterface<Cut> {};

TEST_P(CutShortTest, EveryToolRefusesTheFolderNamingTheFile) {
    const std::string file = fs::path(std::u16string(GetParam().file)).string();
    const uintmax_t size =
        GetParam().size == kHalf ? fs::file_size(whole_ / file) / 2 : GetParam().size;
    CutCopy(file, size);
    for (const auto& [tool, args] : map_readers::Readers(maps_, town_, roots_.base())) {
        SCOPED_TRACE(tool + ", " + file + " cut to " + std::to_string(size));
        const testing_support::ToolRun run = Run(tool, args);
        const std::string said = run.out + run.err;
        EXPECT_EQ(run.status, 1) << said;
        EXPECT_NE(said.find(file), std::string::npos) << said;
        EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutShortTest, testing::ValuesIn(Cuts()),
                         [](const testing::TestParamInfo<Cut>& info) {
                             std::string name = fs::path(std::u16string(info.param.file)).string();
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name + (info.param.size == kHalf
                                                ? std::string("_half")
                                                : "_" + std::to_string(info.param.size));
                         });

// A file copied over another of the folder (as a mistaken copy leaves it) is of
// another kind: the check says so with both magics.
TEST_F(CutMapFileTest, TheCheckNamesAFileOfAnotherKind) {
    auto magic = [&](const char16_t* name) {
        std::ifstream in(whole_ / fs::path(std::u16string(name)), std::ios::binary);
        std::string bytes(4, '\0');
        in.read(bytes.data(), 4);
        return bytes;
    };
    // Each file with the next one of another magic over it: the check alone.
    const auto& names = formats::map_set::kFileNames;
    for (size_t i = 0; i < std::size(names); ++i) {
        size_t donor = (i + 1) % std::size(names);
        while (magic(names[donor]) == magic(names[i]))
            donor = (donor + 1) % std::size(names);
        const std::string file = fs::path(std::u16string(names[i])).string();
        SCOPED_TRACE(fs::path(std::u16string(names[donor])).string() + " over " + file);
        fs::remove_all(maps_);
        fs::copy(whole_, maps_);
        fs::copy_file(whole_ / fs::path(std::u16string(names[donor])), maps_ / file,
                      fs::copy_options::overwrite_existing);
        for (const mf::LengthCheck& check : mf::CheckHostMapFolder(maps_)) {
            if (check.name != names[i]) {
                EXPECT_EQ(check.state, mf::State::kWhole) << mf::DescribeCheck(check);
            } else if (file == "strabbr.bin") {
                // A text file without a magic: what is not it lacks its end line.
                EXPECT_EQ(check.state, mf::State::kCut) << mf::DescribeCheck(check);
            } else {
                EXPECT_EQ(check.state, mf::State::kUnrecognised) << mf::DescribeCheck(check);
                EXPECT_EQ(check.found, magic(names[donor]));
                EXPECT_EQ(check.expected, file == "namdict.bin" ? "MDR1" : magic(names[i]));
            }
        }
    }
}

// The three road containers share one magic: each is told by what it holds and by
// what the other files say of it. One copied over another, or two swapped, leaves
// the file in the wrong place refused, and every other file whole.
TEST_F(CutMapFileTest, EachRoadContainerIsToldByWhatItHolds) {
    struct Case {
        const char* donor;
        const char* file;  // gets the donor's bytes; swapped: the donor gets its bytes
        bool swapped;
        std::vector<std::string> refused;
    };
    const Case cases[] = {
        {"mapdata1.biz", "mapdata2.biz", false, {"mapdata2.biz"}},
        {"mapdata2.biz", "mapdata1.biz", false, {"mapdata1.biz"}},
        {"mapdatat.biz", "mapdata1.biz", false, {"mapdata1.biz"}},
        {"mapdatat.biz", "mapdata2.biz", false, {"mapdata2.biz"}},
        {"mapdata1.biz", "mapdatat.biz", false, {"mapdatat.biz"}},
        {"mapdata2.biz", "mapdatat.biz", false, {"mapdatat.biz"}},
        {"mapdata1.biz", "mapdatat.biz", true, {"mapdata1.biz"}},
        {"mapdata1.biz", "mapdata2.biz", true, {"mapdata1.biz", "mapdata2.biz"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.donor) + (c.swapped ? " swapped with " : " over ") + c.file);
        fs::remove_all(maps_);
        fs::copy(whole_, maps_);
        fs::copy_file(whole_ / c.donor, maps_ / c.file, fs::copy_options::overwrite_existing);
        if (c.swapped)
            fs::copy_file(whole_ / c.file, maps_ / c.donor, fs::copy_options::overwrite_existing);
        for (const mf::LengthCheck& check : mf::CheckHostMapFolder(maps_, CheckedBlockInflater())) {
            const bool refused = std::find(c.refused.begin(), c.refused.end(),
                                           fs::path(check.name).string()) != c.refused.end();
            EXPECT_EQ(check.state, refused ? mf::State::kMisplaced : mf::State::kWhole)
                << mf::DescribeCheck(check);
        }
    }
}

// Where the files of the map name what another holds (the cells of the containers,
// the places of "az.bin", the street names of "names.bin"), the file of another map
// in its place is refused: the first file refused is that one.
TEST_F(CutMapFileTest, AFileOfAnotherMapIsRefused) {
    const fs::path extract = testing_support::SharedOsmFolder() / "monaco.osm.gz";
    if (!fs::exists(extract))
        GTEST_SKIP() << extract << " is not there";
    const fs::path disc = roots_.base() / "monaco-disc", other = roots_.base() / "monaco";
    discmaker::Network monaco = discmaker::ReadOsm(extract);
    discmaker::BuildDiscs(monaco, disc);
    std::ostringstream out, err;
    ASSERT_TRUE(mkmaps::Generate({disc, other, {}}, out, err).completed) << err.str();
    for (const char* file : {"names.bin", "az.bin", "mapdata2.biz", "mapdata1.biz"}) {
        SCOPED_TRACE(std::string("Monaco's ") + file);
        fs::remove_all(maps_);
        fs::copy(whole_, maps_);
        fs::copy_file(other / file, maps_ / file, fs::copy_options::overwrite_existing);
        for (const mf::LengthCheck& check : mf::CheckHostMapFolder(maps_, CheckedBlockInflater())) {
            if (fs::path(check.name).string() == file) {
                EXPECT_EQ(check.state, mf::State::kMisplaced) << mf::DescribeCheck(check);
                break;
            }
            EXPECT_EQ(check.state, mf::State::kWhole) << mf::DescribeCheck(check);
        }
        const testing_support::ToolRun run = Run("mapstat", "'" + maps_.string() + "'");
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.err.find(std::string("not this map's ") + file), std::string::npos)
            << run.err;
    }
}

// A file of another kind, or of the same kind but another's, over one of the
// folder: the donor ("zeros": as many zero bytes) and the file it replaces.
using Mistake = std::pair<const char*, const char*>;

class AnotherKindTest : public CutMapFileTest, public testing::WithParamInterface<Mistake> {};

// Every tool refuses the folder naming the file, as the program's start does. Each
// mistake is a test of its own, as each runs all the tools.
TEST_P(AnotherKindTest, EveryToolRefusesTheFolderNamingTheFile) {
    const auto [donor, file] = GetParam();
    fs::remove_all(maps_);
    fs::copy(whole_, maps_);
    if (std::string(donor) == "zeros")
        std::ofstream(maps_ / file, std::ios::binary)
            << std::string(fs::file_size(whole_ / file), '\0');
    else
        fs::copy_file(whole_ / donor, maps_ / file, fs::copy_options::overwrite_existing);
    for (const auto& [tool, args] : map_readers::Readers(maps_, town_, roots_.base())) {
        SCOPED_TRACE(tool + ", " + donor + " over " + file);
        const testing_support::ToolRun run = Run(tool, args);
        const std::string said = run.out + run.err;
        EXPECT_EQ(run.status, 1) << said;
        EXPECT_NE(said.find(file), std::string::npos) << said;
    }
}

std::string MistakeName(const testing::TestParamInfo<Mistake>& info) {
    std::string name = std::string(info.param.first) + "_over_" + info.param.second;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

// The copies that were read as whole maps, and two files read at every opening.
INSTANTIATE_TEST_SUITE_P(Mistakes, AnotherKindTest,
                         testing::Values(Mistake{"stnl.bin", "az.bin"},
                                         Mistake{"lsrs.bin", "polygons.biz"},
                                         Mistake{"azbc.bin", "lfoidx.bin"},
                                         Mistake{"lsr.bin", "names.bin"},
                                         Mistake{"strabbr.bin", "poi.bin"}),
                         MistakeName);

// The road containers one over another, and "mapdatat.biz", which every reader
// checks as the program's start does.
INSTANTIATE_TEST_SUITE_P(Containers, AnotherKindTest,
                         testing::Values(Mistake{"mapdata1.biz", "mapdata2.biz"},
                                         Mistake{"mapdata2.biz", "mapdata1.biz"},
                                         Mistake{"mapdatat.biz", "mapdata1.biz"},
                                         Mistake{"mapdatat.biz", "mapdata2.biz"},
                                         Mistake{"mapdata1.biz", "mapdatat.biz"},
                                         Mistake{"mapdata2.biz", "mapdatat.biz"},
                                         Mistake{"names.bin", "mapdatat.biz"},
                                         Mistake{"polygons.biz", "mapdatat.biz"},
                                         Mistake{"zeros", "mapdatat.biz"}),
                         MistakeName);

// Files of another map, bodies zeroed behind their magic, bytes appended and blocks
// zeroed behind their heads: the check refuses the one file that is wrong, and every
// reader names it and no other file of the set. Each is a test of its own, as each
// runs all the tools.
class DamagedMapTest : public CutMapFileTest,
                       public testing::WithParamInterface<testing_support::MapDamage> {};

TEST_P(DamagedMapTest, EveryReaderRefusesTheFolderNamingTheFileThatIsWrong) {
    const testing_support::MapDamage& damage = GetParam();
    fs::path monaco, base = whole_;
    for (const auto& [needed, extract] : {std::pair{damage.needsMonaco, "monaco.osm.gz"},
                                          std::pair{damage.onAndorra, "andorra.osm.pbf"}}) {
        if (!needed)
            continue;
        if (!fs::exists(testing_support::SharedOsmFolder() / extract))
            GTEST_SKIP() << "no " << extract << " in " << testing_support::SharedOsmFolder();
        const fs::path maps = testing_support::MapsOfSharedExtract(extract).maps->folder();
        (std::string(extract) == "monaco.osm.gz" ? monaco : base) = maps;
    }
    if (damage.needsBayreuth) {
        if (!fs::exists(testing_support::SharedOsmFolder() / "north-bayreuth.osm.gz"))
            GTEST_SKIP() << "no north-bayreuth.osm.gz in " << testing_support::SharedOsmFolder();
        testing_support::MapsOfSharedExtract("north-bayreuth.osm.gz");
    }
    if (damage.onMonaco)
        base = monaco;
    fs::remove_all(maps_);
    fs::copy(base, maps_);
    damage.apply(maps_, whole_, monaco);
    ExpectEveryReaderBlames(damage.blamed, damage.alsoWrong);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedMapTest, testing::ValuesIn(testing_support::MapDamages()),
                         [](const testing::TestParamInfo<testing_support::MapDamage>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// Another map's file in the folder, or bytes after a file's end: the check and every
// reader name that file, as another map's (kMisplaced) or as holding bytes its
// structure does not explain (kDamaged). The towns of seeds 1 and 2 lie where the
// fixture's town does, on grids of one size, so their files fit its containers'
// cells, places and names. Each is a test of its own, as each runs all the tools.
struct Blame {
    const char* name;
    int base;          // the town whose maps the folder starts from: 3 is the fixture's
    int donor;         // the town whose `file` is copied in; 0: `appended` instead
    const char* file;  // also the file the readers must name
    std::string appended;
    mf::State state;
    int donorLinks = 300;  // the size of the donor town
    // Further files of the donor copied in, which may be refused too.
    std::vector<std::string> alsoCopied = {};
};
void PrintTo(const Blame& blame, std::ostream* out) {
    *out << blame.name;
}

class BlameTest : public CutMapFileTest, public testing::WithParamInterface<Blame> {
  protected:
    // The device maps of the town of `seed` and `links`, made once a test.
    fs::path TownMaps(int seed, int links = 300) {
        if (seed == 3 && links == 300)
            return whole_;
        const std::string name = std::to_string(seed) + "_" + std::to_string(links);
        const fs::path maps = roots_.base() / ("town" + name);
        if (!fs::exists(maps)) {
            const fs::path disc = roots_.base() / ("disc" + name);
            discmaker::Network town = discmaker::BuildTown(seed, links);
            discmaker::BuildDiscs(town, disc);
            std::ostringstream out, err;
            EXPECT_TRUE(mkmaps::Generate({disc, maps, {}}, out, err).completed) << err.str();
            platform::SetCurrentSide(platform::Side::Device);
        }
        return maps;
    }
};

TEST_P(BlameTest, EveryReaderNamesTheFileThatIsWrong) {
    const Blame& blame = GetParam();
    fs::remove_all(maps_);
    fs::copy(TownMaps(blame.base), maps_);
    if (blame.donor != 0) {
        std::vector<std::string> files = blame.alsoCopied;
        files.push_back(blame.file);
        for (const std::string& file : files)
            fs::copy_file(TownMaps(blame.donor, blame.donorLinks) / file, maps_ / file,
                          fs::copy_options::overwrite_existing);
    } else {
        std::ofstream(maps_ / blame.file, std::ios::binary | std::ios::app) << blame.appended;
    }
    const mf::LengthCheck verdict = ExpectEveryReaderBlames(blame.file, blame.alsoCopied);
    EXPECT_EQ(verdict.state, blame.state) << mf::DescribeCheck(verdict);
    if (blame.state == mf::State::kDamaged) {
        EXPECT_EQ(verdict.needed, fs::file_size(TownMaps(blame.base) / blame.file))
            << mf::DescribeCheck(verdict);
    }
}

const std::string kFewBytes("\x13\x07\xA5\x5A\xE1", 5);

// `file` of the fixture's town built with `links` links copied in, and `alsoCopied`,
// which may be refused too.
Blame OtherBuild(const char* name, int links, const char* file,
                 std::vector<std::string> alsoCopied = {}) {
    return {name, 3, 3, file, {}, mf::State::kMisplaced, links, std::move(alsoCopied)};
}

INSTANTIATE_TEST_SUITE_P(
    Blames, BlameTest,
    testing::Values(
        // Blamed on lfoidx.bin and poi.bin.
        Blame{"town1s_linkinfo", 3, 1, "linkinfo.bin", {}, mf::State::kMisplaced},
        Blame{"town2s_linkinfo", 3, 2, "linkinfo.bin", {}, mf::State::kMisplaced},
        Blame{"towns_linkinfo_in_town1", 1, 3, "linkinfo.bin", {}, mf::State::kMisplaced},
        // Blamed on lsr.bin, cut short of the pairs its links name.
        Blame{"towns_linkinfo_in_town2", 2, 3, "linkinfo.bin", {}, mf::State::kMisplaced},
        // Once blamed on lsrs.bin.
        Blame{"zeros_after_lsr", 3, 0, "lsr.bin", std::string(65536, '\0'), mf::State::kDamaged},
        Blame{"bytes_after_lsr", 3, 0, "lsr.bin", kFewBytes, mf::State::kDamaged},
        // Read as another map's lsrs.bin, and as one cut short.
        Blame{"zeros_after_lsrs", 3, 0, "lsrs.bin", std::string(65536, '\0'), mf::State::kDamaged},
        Blame{"three_zeros_after_lsrs", 3, 0, "lsrs.bin", std::string(3, '\0'),
              mf::State::kDamaged},
        Blame{"bytes_after_lsrs", 3, 0, "lsrs.bin", kFewBytes, mf::State::kDamaged},
        // The containers of a larger build of the town, on the same grid: each was
        // read as whole and failed cell by cell, and two or three together were
        // blamed on linkinfo.bin, which lfoidx.bin and poi.bin hold to.
        OtherBuild("larger_towns_mapdata1", 320, "mapdata1.biz"),
        OtherBuild("larger_towns_mapdata2", 320, "mapdata2.biz"),
        OtherBuild("larger_towns_mapdata1_and_2", 320, "mapdata1.biz", {"mapdata2.biz"}),
        OtherBuild("larger_towns_containers", 320, "mapdata1.biz",
                   {"mapdatat.biz", "mapdata2.biz"}),
        // A smaller build's containers lack cells linkinfo.bin names, and were blamed
        // on linkinfo.bin.
        OtherBuild("smaller_towns_containers", 200, "mapdata1.biz",
                   {"mapdatat.biz", "mapdata2.biz"})),
    [](const testing::TestParamInfo<Blame>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cut_map_file_test
