// Building a resident pack from the disc as the guest sees it under the mod plan: each listed
// file read whole, compared with its stock digest, stored once per distinct content, and handed
// to the requester's derive callback, which may add derived blocks through the sink.
#include <new>

#include "mods/mod_disc_view.h"
#include "mods/mod_resident_internal.h"
#include "base/hash_sha256.h"

namespace CorvantixV4::resident {
namespace {

// Reads the requested disc files in order and turns each one into a blob and a file record, then
// lets the derive callback add blocks for that file. A single sink lives for the whole build, and
// its digest map is shared by file data and derived data, so equal bytes are stored once whichever
// route brings them. psx_resident_emit() re-enters that same sink and pack while the callback
// runs. Failed reads and checks give null with a text, while the size limit is thrown as Failure:
// psx_resident_emit() catches it, build() lets it pass to its caller.
constexpr uint32_t kDefaultFileLimit = 737280000u;  // 360,000 sectors

std::string hex(const Key& k) {
    char out[65];
    psx_sha256_to_hex(k.data(), out);
    return out;
}

// The file the pack would make must stay readable: its whole size, not only its data area,
// within the reader's 2^31 bytes.
bool fits(const PSXResidentSink& sink, uint64_t extra_derived, uint64_t extra_blobs, uint64_t data_end) {
    const PSXResidentPack& p = *sink.pack;
    // Counts file_limit rows, the number requested, so the records of files still to come are
    // already paid for.
    return file_bytes(sink.file_limit, p.derived.size() + extra_derived, p.blobs.size() + extra_blobs, data_end) <=
           kMaxDataBytes;
}

}  // namespace

// Returns the index of the blob with this content, adding it only if the digest is new. A given
// buffer must own `bytes`; it is moved from for a new blob and left alone for a duplicate.
uint32_t add_blob(PSXResidentSink& sink, const uint8_t* bytes, uint32_t size, const Key* digest,
                  std::vector<uint8_t>* buffer) {
    const Key d = digest ? *digest : sha(bytes, size);
    const auto it = sink.by_sha256.find(d);
    if (it != sink.by_sha256.end()) return it->second;
    PSXResidentPack& p = *sink.pack;
    // Rounds up to a multiple of 16: after 100 bytes of data the next blob starts at 112.
    const uint64_t offset = (p.data_bytes + 15) & ~uint64_t{15};
    // Checked before anything changes, so a refused blob leaves the pack as it was.
    if (offset + size > kMaxDataBytes || !fits(sink, 1, 1, offset + size)) throw Failure("pack size limit");
    if (buffer) {
        p.blob_buffers.push_back(std::move(*buffer));
    } else {
        p.blob_buffers.emplace_back(bytes, bytes + size);
    }
    p.data_bytes = offset + size;
    p.blobs.push_back({offset, size, d});
    const uint32_t index = static_cast<uint32_t>(p.blobs.size() - 1);
    sink.by_sha256.emplace(d, index);
    return index;
}

std::unique_ptr<PSXResidentPack> build(const PSXResidentSpec& spec, std::string* error) {
    auto pack = std::make_unique<PSXResidentPack>();
    pack->built = true;
    PSXResidentSink sink{pack.get(), {}, spec.file_count, {}};
    const uint64_t limit = spec.limit ? spec.limit : kDefaultFileLimit;
    auto fail = [error](const std::string& text) {
        if (error) *error = text;
        return nullptr;
    };
    for (uint32_t i = 0; i < spec.file_count; ++i) {
        const PSXResidentFile& row = spec.files[i];
        std::vector<uint8_t> bytes;
        uint32_t lba = 0, size = 0;
        std::string read_error;
        if (!mod_runtime_read_disc_file_sectors(row.path, limit, &bytes, &lba, &size, &read_error))
            return fail(read_error);
        const Key digest = sha(bytes.data(), bytes.size());
        const bool stock = row.sha256 && (row.size == 0 || row.size == size) && hex(digest) == row.sha256;
        if (row.sha256 && !stock && spec.strict == 1)
            return fail(std::string(row.path) + ": differs from the original disc");
        // Taken before add_blob(), which may empty `bytes`; from there on the content is reached
        // through the pack.
        const uint32_t stored = static_cast<uint32_t>(bytes.size());
        const uint32_t blob = add_blob(sink, bytes.data(), stored, &digest, &bytes);
        pack->files.push_back({lba, size, stored, stock ? 1u : 0u, blob});
        if (spec.validator) {
            const size_t before = pack->derived.size();
            // The pointer stays good while the callback emits: growing blob_buffers moves the
            // inner vectors but not their heap storage.
            const int accepted = spec.validator(&sink, i, pack->blob_bytes(blob), stored, stock ? 1 : 0,
                                                spec.validator_context);
            if (!accepted) return fail(sink.error.empty() ? std::string(row.path) + ": derive failed" : sink.error);
            // psx_resident_emit() accepts any index below the file count, so records naming
            // another file are caught here.
            for (size_t k = before; k < pack->derived.size(); ++k)
                if (pack->derived[k].file != i) return fail(std::string(row.path) + ": derived blob names another file");
        }
    }
    index_lba(*pack);
    return pack;
}

}  // namespace CorvantixV4::resident

using namespace CorvantixV4::resident;

extern "C" int psx_resident_emit(void* sink_ptr, uint32_t file_index, uint32_t tag, const uint8_t* params,
                                 const uint8_t* data, uint32_t size) {
    auto* sink = static_cast<PSXResidentSink*>(sink_ptr);
    if (!sink || file_index >= sink->file_limit || (!data && size != 0)) return 0;
    static const uint8_t empty[1] = {};
    try {
        const uint32_t blob = add_blob(*sink, data ? data : empty, size, nullptr, nullptr);
        // For a new blob add_blob() has checked this same total, so the test below can only fail
        // for a reused one.
        PSXResidentPack& p = *sink->pack;
        // A record that names an existing blob still lengthens the tables.
        if (file_bytes(sink->file_limit, p.derived.size() + 1, p.blobs.size(), p.data_bytes) > kMaxDataBytes)
            throw Failure("pack size limit");
        PSXResidentPack::DerivedRec rec{file_index, tag, {}, blob};
        // Reads exactly 16 bytes; null params leave the record's field all zero.
        if (params) std::copy(params, params + 16, rec.params.begin());
        p.derived.push_back(rec);
        return 1;
    } catch (const std::bad_alloc&) {
        sink->error = "out of memory";
    } catch (const std::exception& e) {
        sink->error = e.what();
    }
    return 0;
}
