// Booting the memory with a BIOS image held in memory (the native kernel's empty ROM).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/memory.h"

namespace {

TEST(MemoryImage, CopiesTheImageAndZeroFillsTheRest) {
    std::vector<uint8_t> img(16, 0);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i + 1);
    memory_init_image(img.data(), img.size());
    const uint8_t* rom = memory_get_bios_ptr();
    EXPECT_EQ(std::memcmp(rom, img.data(), img.size()), 0);
    for (size_t i = img.size(); i < PSX_BIOS_BYTES; i += 4099) EXPECT_EQ(rom[i], 0) << i;
    // word sum of the image: 0x04030201 + 0x08070605 + 0x0C0B0A09 + 0x100F0E0D
    EXPECT_EQ(memory_get_bios_checksum(), 0x04030201u + 0x08070605u + 0x0C0B0A09u + 0x100F0E0Du);
    memory_init_image(nullptr, 0);
    EXPECT_EQ(memory_get_bios_checksum(), 0u);
    EXPECT_EQ(rom[0], 0);
}

}  // namespace
