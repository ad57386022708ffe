#include "pathlume/mapdb/map_file_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/map_file_lengths.h"
#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/data_file.h"
#include "pathlume/foundation/data_location.h"
#include "pathlume/mapdb/chunk_stream.h"
#include "platform/kernel/text.h"

namespace {
namespace map_files = formats::map_files;

// A map file of the data folder, read through a window of the file read at once. Not
// mapped: the check reads a few pieces of most files, and setting up and tearing down
// a mapping of each cost more than those reads (several times the whole check). The
// window, because the check walks the containers' blocks in small sequential reads:
// a seek and a read for each made 476 of the route tool's 734 system calls on Andorra.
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
        auto* to = static_cast<uint8_t*>(out);
        if (count >= kWindowBytes)
            return ReadFile(offset, to, count);
        while (count > 0) {
            if (offset < windowAt_ || offset - windowAt_ >= window_.size()) {
                const auto n =
                    static_cast<size_t>(std::min<uint64_t>(kWindowBytes, Size() - offset));
                window_.resize(n);
                if (!ReadFile(offset, window_.data(), n)) {
                    window_.clear();
                    return false;
                }
                windowAt_ = offset;
            }
            const auto from = static_cast<size_t>(offset - windowAt_);
            const size_t n = std::min(count, window_.size() - from);
            std::memcpy(to, window_.data() + from, n);
            to += n;
            offset += n;
            count -= n;
        }
        return true;
    }

  private:
    static constexpr size_t kWindowBytes = 32 * 1024;

    bool ReadFile(uint64_t offset, uint8_t* out, size_t count) {
        return file_.Seek(static_cast<int>(offset), 0) == 0 &&
               file_.Read(out, static_cast<int>(count)) == static_cast<int>(count);
    }

    CDataFile file_;
    std::vector<uint8_t> window_;
    uint64_t windowAt_ = 0;
};

// A map file of the check as a chunk stream's input, from a block's offset.
class SourceChunkInput : public IChunkInput {
  public:
    SourceChunkInput(map_files::ByteSource& file, uint64_t at) : file_(file), at_(at) {}
    int Read(void* buffer, int count) override {
        const uint64_t left = file_.Size() - std::min(file_.Size(), at_);
        const auto n = static_cast<size_t>(std::min<uint64_t>(left, std::max(count, 0)));
        if (n > 0 && !file_.ReadAt(at_, buffer, n))
            return 0;
        at_ += n;
        return static_cast<int>(n);
    }
    bool Seek(uint32_t offset) override {
        at_ = offset;
        return true;
    }

  private:
    map_files::ByteSource& file_;
    uint64_t at_;
};

bool IsContainer(std::u16string_view name) {
    return name == u"mapdata1.biz" || name == u"mapdatat.biz" || name == u"mapdata2.biz";
}

}  // namespace

map_files::BlockInflater CheckedBlockInflater() {
    // A stream of the check's own, as the map database inflates the cell with its
    // own: the check takes a block exactly when the reader does.
    auto stream = std::make_shared<ChunkStream>();
    return [stream](map_files::ByteSource& file, uint64_t offset, std::vector<uint8_t>* chunk) {
        if (offset > UINT32_MAX)
            return false;
        if (!stream->inputBuffer && stream->SetInputBuffer(ChunkStream::kInputBufferSize) != 0)
            return false;
        SourceChunkInput input(file, offset);
        stream->file = &input;
        const bool inflated = stream->Inflate() == 0;
        stream->file = nullptr;
        if (inflated && chunk)
            chunk->assign(stream->data, stream->data + stream->rawSize);
        return inflated;
    };
}

map_files::LengthCheck FirstRefusedMapFile(ContainerCheck containers) {
    const auto checks = map_files::CheckMapFiles(
        [](std::u16string_view name) -> std::unique_ptr<map_files::ByteSource> {
            auto file = std::make_unique<DataFileSource>();
            if (!file->Open(name))
                return nullptr;
            return file;
        },
        CheckedBlockInflater());
    for (const map_files::LengthCheck& check : checks) {
        const bool left = containers == ContainerCheck::kWithout && IsContainer(check.name);
        // Bytes no structure explains, or a block that does not inflate, the database
        // would not see before it reads them, if it reads them at all.
        if (((check.state == map_files::State::kCut ||
              check.state == map_files::State::kUnrecognised) &&
             !left) ||
            check.state == map_files::State::kMisplaced ||
            check.state == map_files::State::kDamaged)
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
