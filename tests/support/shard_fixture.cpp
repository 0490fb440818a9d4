/*
 * Turns a ShardSpec into a loadable test shard: generated C, the shared library compiled from it
 * and the manifest beside that. The checksums are taken from guest RAM during build, so the guest
 * code has to be in place before, for instance through place_mips, unless a checksum is passed in.
 * The generated helpers call through a table that overlay_init stores, so a shard needs that call
 * before its functions use them. A failing command is recorded as a test failure and does not by
 * itself stop the helper.
 */
#include "support/shard_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "machine/memory.h"
#include "support/mips_asm.h"

namespace cvx_test {

ShardCache::ShardCache() { std::filesystem::create_directories(root()); }

// Only composes the path; build creates the folder it is given. The last part is
// cg19_f401f067_gc12345678_f4 with the fixed hash.
std::filesystem::path ShardCache::folder(const std::string& tier) const {
    char name[64];
    std::snprintf(name, sizeof name, "cg19_f401f067_gc%08x_f4", kConfigHash);
    return root() / kGame / tier / "linux-x64" / name;
}

// The ranges are joined in the order given, so the same ranges in another order give another
// checksum. At least one byte is needed, or python gets no argument to read.
uint32_t python_crc32(const std::vector<std::pair<uint32_t, uint32_t>>& ranges) {
    std::string hex;
    const uint8_t* ram = memory_get_ram_ptr();
    char b[3];
    for (const auto& r : ranges)
        for (uint32_t i = 0; i < r.second; ++i) {
            // The first mask drops the segment bits and the second wraps within 2 MB: 0x80100000
            // reads ram[0x100000].
            std::snprintf(b, sizeof b, "%02x", ram[((r.first & 0x1FFFFFFFu) + i) & 0x1FFFFFu]);
            hex += b;
        }
    std::string out;
    EXPECT_EQ(run_command("python3 -c \"import zlib,sys; print(zlib.crc32(bytes.fromhex(sys.argv[1])))\" " + hex, &out), 0);
    return static_cast<uint32_t>(std::stoul(out));
}

void place_mips(uint32_t addr, const std::string& source) {
    for (uint32_t w : assemble_mips_words(source)) {
        psx_write_word(addr, w);
        addr += 4;
    }
}

std::filesystem::path ShardCache::build(const std::filesystem::path& dir, const std::string& name,
                                        const ShardSpec& spec, const uint32_t* crc_override) {
    std::filesystem::create_directories(dir);
    // The shard sees the CPU record through the same frozen header generated code uses.
    std::string c = "#include <stdint.h>\n#include <stdio.h>\n#include \"machine/cpu_state.h\"\n"
                    "typedef CPUState Cpu;\n"
                    "static void** cb;\n"
                    "static void charge(uint32_t n) { ((void (*)(uint32_t))cb[3])(n); }\n"
                    "static void write_word(uint32_t a, uint32_t v) { ((void (*)(uint32_t, uint32_t))cb[58])(a, v); }\n"
                    "static void fetch(Cpu* c, uint32_t a) { ((void (*)(Cpu*, uint32_t))cb[21])(c, a); charge(1); }\n";
    c += spec.extra + "\n";
    char line[256];
    std::snprintf(line, sizeof line, "unsigned overlay_abi(void) { return 0x%Xu; }\n", spec.abi);
    c += line;
    c += "void overlay_init(void* t) { cb = (void**)t; " + spec.init_extra + " }\n";
    c += "void overlay_flush_cycles(void) {}\n";
    std::string manifest = "# test shard\n";
    for (const ShardFunction& f : spec.functions) {
        if (f.exported) {
            // pc is cleared ahead of the body, so a body that sets it has the last word.
            std::snprintf(line, sizeof line, "void func_%08X(Cpu* c) { c->pc = 0; ", f.entry);
            c += line + f.body + " (void)charge; (void)write_word; (void)fetch; }\n";
        }
        if (!f.in_manifest) continue;
        const uint32_t crc = crc_override ? *crc_override : python_crc32(f.ranges);
        std::snprintf(line, sizeof line, "F %08X %08X\n", f.entry, crc);
        manifest += line;
        for (const auto& r : f.ranges) {
            // The length is unpadded hexadecimal: 16 bytes at 80100000 give "R 80100000 10".
            std::snprintf(line, sizeof line, "R %08X %X\n", r.first, r.second);
            manifest += line;
        }
    }
    // The compiler is part of the source's name, so gcc and tcc builds of one shard name keep
    // separate sources.
    const std::filesystem::path src = dir_.path() / (name + "." + spec.compiler + ".c");
    write_text(src, c);
    const std::filesystem::path so = dir / name;
    const std::string inc = " -I" CVX_SOURCE_DIR "/src ";
    const std::string cmd = spec.compiler == "tcc" ? "tcc -shared" + inc + "-o " + so.string() + " " + src.string() + " 2>&1"
                                                   : "gcc -shared -fPIC -O1" + inc + "-o " + so.string() + " " + src.string() + " 2>&1";
    std::string out;
    EXPECT_EQ(run_command(cmd, &out), 0) << out;
    std::filesystem::path man = so;
    man.replace_extension(".ranges");
    write_text(man, manifest);
    return so;
}

}  // namespace cvx_test
