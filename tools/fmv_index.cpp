// fmv-index: writes the index.bin of one HD movie folder (fmv_hd/<movie>/ with its frames/
// images), so a modder need not assemble it by hand. The movie's place on the disc comes from the
// disc itself: the movie file's sectors are read and each frame's first sector is found by the
// stream header every video sector carries. Each frame's signature is the mean luma of the
// cells of its first HD image over the whole picture (region 0, centred), which is the console's
// picture of the same frame at a larger size. The folder's name is added to the liste.txt beside
// it when missing. Exit status 0 written, 1 refused (the reason on standard error), 2 usage.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "disc/iso_reader.h"
#include "hd/stb_image_unit.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: fmv-index <movie folder> --disc <image> --file <movie file on the disc> "
                 "[--images-per-frame P] [--rate NUM/DEN] [--grid WxG]\n");
    return 2;
}

int refuse(const std::string& why) {
    std::fprintf(stderr, "fmv-index: %s\n", why.c_str());
    return 1;
}

bool read_file(const fs::path& path, std::vector<uint8_t>* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

// frames/NNNNNN.jpg, else .png, as the program looks for it; empty when neither is there.
fs::path frame_image(const fs::path& movie, uint64_t n) {
    char name[32];
    for (const char* ext : {"jpg", "png"}) {
        std::snprintf(name, sizeof name, "%06llu.%s", static_cast<unsigned long long>(n), ext);
        std::error_code ec;
        if (fs::is_regular_file(movie / "frames" / name, ec)) return movie / "frames" / name;
    }
    return {};
}

bool parse_pair(const std::string& text, char sep, uint32_t* a, uint32_t* b) {
    const size_t at = text.find(sep);
    if (at == std::string::npos || at == 0 || at + 1 >= text.size()) return false;
    char* end = nullptr;
    const unsigned long x = std::strtoul(text.c_str(), &end, 10);
    if (end != text.c_str() + at) return false;
    const unsigned long y = std::strtoul(text.c_str() + at + 1, &end, 10);
    if (*end != '\0' || x > 0xFFFFFFFFul || y > 0xFFFFFFFFul) return false;
    *a = static_cast<uint32_t>(x);
    *b = static_cast<uint32_t>(y);
    return true;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The LBA of each frame's first video sector, in frame order. A video sector's data starts with
// 0x0160, then its type, its number within the frame (at 4) and the frame's number (at 8);
// sectors without that header (interleaved audio, padding) belong to no frame.
bool frame_lbas(PS1::ISOReader& disc, const PS1::ISOFileEntry& file, std::vector<int32_t>* lbas, std::string* why) {
    const uint32_t sectors = (file.size + 2047) / 2048;
    uint8_t data[2048];
    bool have_frame = false;
    uint32_t frame = 0;
    for (uint32_t k = 0; k < sectors; ++k) {
        if (!disc.ReadSector(file.lba + k, data)) {
            *why = "cannot read sector " + std::to_string(file.lba + k) + " of the movie file";
            return false;
        }
        if (le16(data) != 0x0160) continue;
        const uint32_t number = le32(data + 8);
        if (have_frame && number == frame) continue;
        if (le16(data + 4) != 0) {
            *why = "frame " + std::to_string(number) + " does not start with its first sector (LBA " +
                   std::to_string(file.lba + k) + ")";
            return false;
        }
        have_frame = true;
        frame = number;
        lbas->push_back(static_cast<int32_t>(file.lba + k));
    }
    if (lbas->empty()) {
        *why = "the file holds no video sector (none starts with the stream header 60 01)";
        return false;
    }
    return true;
}

// Mean luma, (77 R + 150 G + 29 B) / 256, of each of G rows of W cells over the whole image.
bool signature(const fs::path& image, uint32_t W, uint32_t G, std::vector<uint8_t>* out, std::string* why) {
    std::vector<uint8_t> bytes;
    if (!read_file(image, &bytes)) {
        *why = "cannot read " + image.string();
        return false;
    }
    int w = 0, h = 0;
    uint8_t* px = cvx::hd::stb_load_rgba(bytes.data(), bytes.size(), &w, &h);
    if (!px) {
        *why = "cannot decode " + image.string() + " (a PNG or JPEG image)";
        return false;
    }
    if (uint32_t(w) < W || uint32_t(h) < G) {
        cvx::hd::stb_free(px);
        *why = image.string() + " is smaller than the signature grid";
        return false;
    }
    for (uint32_t r = 0; r < G; ++r) {
        const uint64_t y0 = uint64_t(r) * h / G, y1 = uint64_t(r + 1) * h / G;
        for (uint32_t c = 0; c < W; ++c) {
            const uint64_t x0 = uint64_t(c) * w / W, x1 = uint64_t(c + 1) * w / W;
            uint64_t sum = 0, n = 0;
            for (uint64_t y = y0; y < y1; ++y)
                for (uint64_t x = x0; x < x1; ++x) {
                    const uint8_t* p = px + (y * uint64_t(w) + x) * 4;
                    sum += (77u * p[0] + 150u * p[1] + 29u * p[2]) >> 8;
                    ++n;
                }
            out->push_back(static_cast<uint8_t>(n ? sum / n : 0));
        }
    }
    cvx::hd::stb_free(px);
    return true;
}

// Lists the movie in the liste.txt of its parent folder unless a line already names it. The list
// is read only when it is a regular file (a FIFO or device there is refused without waiting) and
// written back whole through a private temporary, so a link planted at the list is replaced, not
// written through.
bool list_movie(const fs::path& movie, bool* added, std::string* why) {
    const fs::path list = movie.parent_path() / "liste.txt";
    const std::string name = movie.filename().string();
    *added = false;
    std::string text;
    switch (cvx::platform::read_bounded_file(list.string(), 64ull << 20, &text, why, "a movie list")) {
        case cvx::platform::BoundedRead::kOk: break;
        case cvx::platform::BoundedRead::kMissing: text.clear(); break;
        default: return false;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == name) return true;
        start = end + 1;
    }
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += name + "\n";
    std::string error;
    if (!cvx::platform::replace_file_contents(list.string(), text, &error)) {
        if (why) *why = error;
        return false;
    }
    *added = true;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    fs::path movie = argv[1];
    std::string disc_path, file_path;
    uint32_t per_frame = 0, rate_num = 0, rate_den = 0, W = 16, G = 16;
    bool rate_given = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string v = argv[++i];
        if (a == "--disc") {
            disc_path = v;
        } else if (a == "--file") {
            file_path = v;
        } else if (a == "--images-per-frame") {
            char* end = nullptr;
            const unsigned long p = std::strtoul(v.c_str(), &end, 10);
            if (*end != '\0' || p < 1 || p > 1024) return usage();
            per_frame = static_cast<uint32_t>(p);
        } else if (a == "--rate") {
            if (!parse_pair(v, '/', &rate_num, &rate_den) || rate_num == 0 || rate_den == 0) return usage();
            rate_given = true;
        } else if (a == "--grid") {
            if (!parse_pair(v, 'x', &W, &G) || W < 1 || W > 64 || G < 1 || G > 64) return usage();
        } else {
            return usage();
        }
    }
    if (disc_path.empty() || file_path.empty()) return usage();
    // The name as a game writes it ("\\MOV\\INTRO.STR;1") names the same file.
    while (!file_path.empty() && (file_path.front() == '/' || file_path.front() == '\\')) file_path.erase(0, 1);
    if (file_path.size() > 2 && file_path.compare(file_path.size() - 2, 2, ";1") == 0) file_path.resize(file_path.size() - 2);
    std::error_code ec;
    movie = fs::absolute(movie, ec).lexically_normal();
    if (movie.filename().empty()) movie = movie.parent_path();
    if (!fs::is_directory(movie / "frames", ec)) return refuse("no frames/ folder in " + movie.string());

    PS1::ISOReader disc;
    if (!disc.Open(disc_path)) return refuse("cannot open the disc image " + disc_path);
    PS1::ISOFileEntry file;
    if (!disc.FindFile(file_path, &file) || file.is_directory)
        return refuse("the disc has no file " + file_path);
    std::vector<int32_t> lbas;
    std::string why;
    if (!frame_lbas(disc, file, &lbas, &why)) return refuse(file_path + ": " + why);
    const uint32_t F = static_cast<uint32_t>(lbas.size());

    uint64_t images = 0;
    while (!frame_image(movie, images).empty()) ++images;
    if (per_frame == 0) per_frame = images % F == 0 && images >= F ? static_cast<uint32_t>(images / F) : 1;
    if (images < uint64_t(F) * per_frame)
        return refuse(file_path + " has " + std::to_string(F) + " frames, which need " +
                      std::to_string(uint64_t(F) * per_frame) + " images (" + std::to_string(per_frame) +
                      " per frame), but frames/ numbers " + std::to_string(images) + " from 000000");
    if (per_frame > 1 && !rate_given)
        return refuse(std::to_string(per_frame) + " images per frame need the movie's frame rate (--rate NUM/DEN)");

    std::vector<uint8_t> out;
    out.insert(out.end(), {'F', 'M', 'V', 'H', 'D', '0', '0', '3'});
    put32(out, F);
    put32(out, W);
    put32(out, G);
    put32(out, per_frame);
    put32(out, rate_num);
    put32(out, rate_den);
    for (int i = 0; i < 4; ++i) put32(out, 0);  // region and reference: the whole displayed picture
    put32(out, 0xFFFFFFFFu);                    // left: centred
    put32(out, 0xFFFFFFFFu);                    // top: centred
    put32(out, file.lba);
    put32(out, file.lba + (file.size + 2047) / 2048 - 1);
    for (uint32_t f = 0; f < F; ++f)
        if (!signature(frame_image(movie, uint64_t(f) * per_frame), W, G, &out, &why)) return refuse(why);
    for (int32_t lba : lbas) put32(out, static_cast<uint32_t>(lba));

    // Whole or not at all, under a private temporary ("index.bin.part.<pid>.<random>.tmp"): a link
    // or FIFO planted at a guessable name is never opened.
    const fs::path index = movie / "index.bin";
    std::string error;
    if (!cvx::platform::atomic_replace_file(index.string(), index.string() + ".part",
                                            std::string_view(reinterpret_cast<const char*>(out.data()), out.size()),
                                            &error))
        return refuse("cannot write " + index.string() + ": " + error);
    bool added = false;
    if (!list_movie(movie, &added, &error))
        return refuse("cannot add " + movie.filename().string() + " to liste.txt: " + error);
    std::printf("fmv-index: %s: %u frames, %u image%s per frame, LBAs %u to %u%s\n", index.string().c_str(), F,
                per_frame, per_frame == 1 ? "" : "s", file.lba, file.lba + (file.size + 2047) / 2048 - 1,
                added ? "; added to liste.txt" : "");
    return 0;
}
