// The BIOS backend registry: seeding with the built-in backend, registration limits, lookup,
// activation and the two forwarders.
#include <gtest/gtest.h>

#include <cstring>

#include "core/bios_dispatch.h"
#include "kernel/bios_hle.h"
#include "machine/bios_registry.h"

namespace {

// Serves only as a non-null hook value, so that the activation test can see the hook being
// cleared.
int s_hle_stub(CPUState*, uint32_t) { return 0; }

// Records what reached the module backend's functions. No test resets it, so its counts run on
// from one call to the next.
struct Forwarded {
    int calls = 0;
    uint32_t pc = 0, stop = 0;
    CPUState* cpu = nullptr;
} s_fwd;

void fwd_dispatch(CPUState* cpu, uint32_t pc) {
    ++s_fwd.calls;
    s_fwd.cpu = cpu;
    s_fwd.pc = pc;
}
// Goes through fwd_dispatch, so calls counts both kinds of forward; stop changes only here.
void fwd_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t stop) {
    fwd_dispatch(cpu, pc);
    s_fwd.stop = stop;
}

// The final 0 marks the image as not bundled, which makes a backend built on it count as
// selectable.
const PsxBiosImage k_module_image = {0x500, 0x4BA0, 0x1E4D4, 0, 0, 0x80000, 0x12345678, 0x9ABCDEF0, "", "SCPH1001", 0};

// Passing null gives a record that is complete except for its image, the case that registration
// and activation must refuse.
PsxBiosBackend module_backend(const PsxBiosImage* image) {
    PsxBiosBackend b{};
    b.image = image;
    b.dispatch = fwd_dispatch;
    b.dispatch_call = fwd_dispatch_call;
    b.name = "MODULE";
    return b;
}

// Puts the registry back as it was: the tests of one binary share it and run in any order.
struct RegistryRestore {
    const PsxBiosBackend* rows[PSX_BIOS_REGISTRY_MAX];
    uint32_t count;
    // The count is initialised before the body runs, so the rows are copied after the seeding call
    // has been made.
    RegistryRestore() : count(psx_bios_registry_seeded_count()) { std::memcpy(rows, psx_bios_registry, sizeof rows); }
    ~RegistryRestore() {
        std::memcpy(psx_bios_registry, rows, sizeof rows);
        psx_bios_registry_count = count;
    }
};

}  // namespace

TEST(BiosRegistry, SeedsTheBuiltInBackendAndFindsItByExactId) {
    EXPECT_EQ(psx_bios_registry_seeded_count(), 1u);
    EXPECT_EQ(psx_bios_registry[0], &OpenBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_find("OPENBIOS"), &OpenBIOS_psx_bios_backend);
    // The match is case-sensitive.
    EXPECT_EQ(psx_bios_find("openbios"), nullptr);
    EXPECT_EQ(psx_bios_find(nullptr), nullptr);
    EXPECT_EQ(psx_bios_bundled(), &OpenBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_has_selectable(), 0);
    EXPECT_STREQ(OpenBIOS_psx_bios_backend.name, "OPENBIOS");
    EXPECT_EQ(OpenBIOS_psx_bios_backend.kernel_patch_range_count, 3u);
}

TEST(BiosRegistry, RegistrationRefusesDuplicatesMissingImagesAndANinthBackend) {
    const RegistryRestore restore;
    EXPECT_EQ(psx_bios_register(&OpenBIOS_psx_bios_backend), 1);  // already there: no new row
    EXPECT_EQ(psx_bios_registry_seeded_count(), 1u);
    EXPECT_EQ(psx_bios_register(nullptr), 0);
    const PsxBiosBackend no_image = module_backend(nullptr);
    EXPECT_EQ(psx_bios_register(&no_image), 0);

    // The registry keeps pointers to the records, as the lookup below shows, so the modules need
    // storage that outlasts the registration.
    static PsxBiosBackend modules[8];
    // All eight share one image and therefore one id; they are distinct backends only by their
    // addresses.
    for (int i = 0; i < 8; ++i) modules[i] = module_backend(&k_module_image);
    // The built-in backend holds one row, so seven modules bring the count to 1 + 7 = 8.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(psx_bios_register(&modules[i]), 1) << i;
    EXPECT_EQ(psx_bios_registry_seeded_count(), 8u);
    // A full registry still accepts a record it already holds, so the duplicate check must come
    // before the limit check.
    EXPECT_EQ(psx_bios_register(&modules[0]), 1);  // same record again
    EXPECT_EQ(psx_bios_register(&modules[7]), 0);  // ninth distinct backend
    EXPECT_EQ(psx_bios_registry_seeded_count(), 8u);

    EXPECT_EQ(psx_bios_has_selectable(), 1);
    EXPECT_EQ(psx_bios_bundled(), &OpenBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_find("SCPH1001"), &modules[0]);  // first match in registration order
}

TEST(BiosRegistry, ForwardersDoNothingBeforeActivation) {
    ASSERT_EQ(psx_bios_active, nullptr);
    CPUState cpu, before;
    // A non-zero fill makes a stray clearing of a register show up in the comparison, as zeros
    // would not.
    std::memset(&cpu, 0xA5, sizeof cpu);
    before = cpu;
    const int32_t depth = g_psx_dispatch_depth;
    psx_dispatch(&cpu, 0xBFC00000u);
    psx_dispatch_call(&cpu, 0xBFC00000u, 0x80001000u);
    EXPECT_EQ(std::memcmp(&cpu, &before, sizeof cpu), 0);
    EXPECT_EQ(g_psx_dispatch_depth, depth);
}

TEST(BiosRegistry, ActivationCopiesTheDescriptorSwitchesHleOffAndForwards) {
    EXPECT_EQ(psx_bios_activate(nullptr), 0);
    const PsxBiosBackend no_image = module_backend(nullptr);
    EXPECT_EQ(psx_bios_activate(&no_image), 0);
    EXPECT_EQ(psx_bios_active, nullptr);

    // Installs a hook first; otherwise the null check after activation would pass without
    // activation doing anything.
    g_psx_bios_hle_hook = s_hle_stub;
    ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0);
    EXPECT_EQ(psx_bios_active, &OpenBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_image.kbless_ram_lo, 0x500u);
    EXPECT_EQ(psx_bios_image.kbless_ram_hi, 0x4BA0u);
    EXPECT_EQ(psx_bios_image.kbless_rom_off, 0x1E4D4u);
    EXPECT_EQ(psx_bios_image.shell_entry_phys, 0x30000u);
    EXPECT_EQ(psx_bios_image.deliver_event_ret, 0u);
    EXPECT_EQ(psx_bios_image.size, 0x80000u);
    EXPECT_EQ(psx_bios_image.bundled, 1u);
    EXPECT_STREQ(psx_bios_image.image_id, "OPENBIOS");
    // Stops the test here if the count is wrong, because the next checks read index 2.
    ASSERT_EQ(psx_bios_kernel_patch_range_count, 3u);
    EXPECT_EQ(psx_bios_kernel_patch_ranges[2].begin, 0x357Cu);
    EXPECT_EQ(psx_bios_kernel_patch_ranges[2].end, 0x358Cu);

    // The last activation wins and the forwarders pass their arguments through unchanged.
    const PsxBiosBackend mod = module_backend(&k_module_image);
    // This backend was never registered: activation needs only a record with an image.
    ASSERT_EQ(psx_bios_activate(&mod), 1);
    EXPECT_EQ(psx_bios_image.crc32, 0x12345678u);
    EXPECT_EQ(psx_bios_image.bundled, 0u);
    CPUState cpu{};
    psx_dispatch(&cpu, 0x80010000u);
    // No other test here activates a backend with these functions, so this is the first forward
    // counted.
    EXPECT_EQ(s_fwd.calls, 1);
    EXPECT_EQ(s_fwd.cpu, &cpu);
    EXPECT_EQ(s_fwd.pc, 0x80010000u);
    psx_dispatch_call(&cpu, 0x80020000u, 0x80001234u);
    EXPECT_EQ(s_fwd.calls, 2);
    EXPECT_EQ(s_fwd.pc, 0x80020000u);
    EXPECT_EQ(s_fwd.stop, 0x80001234u);
    // The active pointer refers to mod, a local, and must be cleared before mod goes out of scope.
    // The test of the inactive forwarders also requires it to be null, whichever runs first.
    psx_bios_active = nullptr;
}

TEST(BiosRegistry, CpsModeIsSetBeforeMain) { EXPECT_EQ(g_psx_cps_mode, 1); }
