#include "pathlume/mapdb/map_file_check.h"

#include <algorithm>
#include <memory>

#include <zlib.h>

#include "formats/compressed_block.h"
#include "formats/map_file_lengths.h"
#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/data_file.h"
#include "pathlume/foundation/data_location.h"
#include "pathlume/mapdb/chunk_stream.h"
#include "platform/kernel/text.h"

namespace {
namespace map_files = formats::map_files;

// A map file of the data folder, read where the check asks. Not mapped: the check
// reads a few pieces of most files, and setting up and tearing down a mapping of
// each cost more than those reads (several times the whole check).
class DataFileSource : public map_files::ByteSource {
  public:
    bool Open(std::u16string_view name) {
        const std::u16string text(name);
        return file_.OpenInFolder(g_dataFolder, text.c_str(), kDataFileRead, nullptr) == 0 &&
               file_.IsOpen() && file_.Size() >= 0;
    }
    uint64_t Size() const override { return static_cast<uint64_t>(file_.Size()); }
    bool ReadAt(uint64_t offset, void* out, size_t count) override {
        if (offset > Size() || count > Size() - offset)
            return false;
        return file_.Seek(static_cast<int>(offset), 0) == 0 &&
               file_.Read(out, static_cast<int>(count)) == static_cast<int>(count);
    }

  private:
    CDataFile file_;
};

bool IsContainer(std::u16string_view name) {
    return name == u"mapdata1.biz" || name == u"mapdatat.biz" || name == u"mapdata2.biz";
}

}  // namespace

bool InflateCheckedBlock(map_files::ByteSource& file, uint64_t offset,
                         std::vector<uint8_t>* chunk) {
    namespace block = formats::compressed_block;
    uint8_t head[block::kHeadSize];
    if (!file.ReadAt(offset, head, sizeof head))
        return false;
    const block::BlockHead blockHead = block::DecodeHead(head);
    if (!block::IsPlausibleHead(blockHead) || blockHead.rawSize > ChunkStream::kRegionSize ||
        blockHead.packedSize > file.Size() - std::min(file.Size(), offset + block::kHeadSize))
        return false;
    std::vector<uint8_t> packed(blockHead.packedSize);
    if (!file.ReadAt(offset + block::kHeadSize, packed.data(), packed.size()))
        return false;
    chunk->assign(blockHead.rawSize, 0);
    // Our blocks end with a sync flush, never with a stream end.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = packed.data();
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = chunk->data();
    stream.avail_out = static_cast<uInt>(chunk->size());
    const int result = inflate(&stream, Z_SYNC_FLUSH);
    const bool whole = (result == Z_OK || result == Z_STREAM_END) && stream.avail_in == 0 &&
                       stream.total_out == chunk->size();
    inflateEnd(&stream);
    return whole;
}

map_files::LengthCheck FirstRefusedMapFile(ContainerCheck containers) {
    const auto checks = map_files::CheckMapFiles(
        [](std::u16string_view name) -> std::unique_ptr<map_files::ByteSource> {
            auto file = std::make_unique<DataFileSource>();
            if (!file->Open(name))
                return nullptr;
            return file;
        },
        InflateCheckedBlock);
    for (const map_files::LengthCheck& check : checks) {
        const bool left = containers == ContainerCheck::kWithout && IsContainer(check.name);
        if (((check.state == map_files::State::kCut ||
              check.state == map_files::State::kUnrecognised) &&
             !left) ||
            check.state == map_files::State::kMisplaced)
            return check;
    }
    return {};
}

int RefuseDamagedMapFiles(ContainerCheck containers, std::u16string* refusedFile) {
    const map_files::LengthCheck refused = FirstRefusedMapFile(containers);
    if (refusedFile)
        *refusedFile = refused.name;
    if (refused.name.empty())
        return 0;
    if (refused.state == map_files::State::kUnrecognised)
        CheckDataFileVersion(refused.expected.c_str(), refused.found.c_str(), refused.name.c_str());
    else
        ShowInvalidDataFile(refused.name.c_str());
    return 1;
}

std::string MapOpenFailureText(const std::string& folder, const std::u16string& refusedFile,
                               std::string box) {
    while (!box.empty() && (box.back() == '\n' || box.back() == '\r'))
        box.pop_back();
    return folder + ": the map database cannot open " +
           (refusedFile.empty() ? std::string("the files") : platform::WideToUtf8(refusedFile)) +
           (box.empty() ? "" : " (" + box + ")");
}
