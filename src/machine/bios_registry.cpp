/*
 * Keeps the table of BIOS backends and forwards guest execution to the active one. Registration
 * and the lookups seed the table first, so the built-in backends come ahead of later ones and win
 * a first-match search. Activation is a separate step that publishes one backend's descriptor and
 * kernel tables in the globals; the two dispatch forwarders do nothing until it has happened.
 */
#include "machine/bios_registry.h"

#include <cstring>

#include "machine/bios_hle_hook.h"

extern "C" {

const PsxBiosBackend* const psx_bios_builtin_registry[] = {&OpenBIOS_psx_bios_backend};
const uint32_t psx_bios_builtin_registry_count =
    sizeof psx_bios_builtin_registry / sizeof psx_bios_builtin_registry[0];

const PsxBiosBackend* psx_bios_registry[PSX_BIOS_REGISTRY_MAX] = {};
uint32_t psx_bios_registry_count = 0;
const PsxBiosBackend* psx_bios_active = nullptr;
PsxBiosImage psx_bios_image = {};
const PsxBiosKernelBody* psx_bios_kernel_bodies = nullptr;
uint32_t psx_bios_kernel_body_count = 0;
const PsxBiosPatchRange* psx_bios_kernel_patch_ranges = nullptr;
uint32_t psx_bios_kernel_patch_range_count = 0;

}  // extern "C"

namespace {

int32_t s_registry_seeded = 0;

// The duplicate test comes before the capacity test, so registering a known backend again succeeds
// even when all 8 slots are taken.
int append(const PsxBiosBackend* backend) {
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i)
        if (psx_bios_registry[i] == backend) return 1;
    if (psx_bios_registry_count >= PSX_BIOS_REGISTRY_MAX) return 0;
    psx_bios_registry[psx_bios_registry_count++] = backend;
    return 1;
}

void seed() {
    if (s_registry_seeded) return;
    // Set before the loop, so the built-ins are added once however many entry points call in.
    s_registry_seeded = 1;
    const uint32_t n = psx_bios_builtin_registry_count < PSX_BIOS_REGISTRY_MAX ? psx_bios_builtin_registry_count
                                                                               : PSX_BIOS_REGISTRY_MAX;
    for (uint32_t i = 0; i < n; ++i)
        if (psx_bios_builtin_registry[i]) append(psx_bios_builtin_registry[i]);
}

// Fills the table during static initialization, for code that reads psx_bios_registry directly. A
// constructor elsewhere that runs sooner is served by the seeding inside the functions.
struct RegistryCtor {
    RegistryCtor() { psx_bios_registry_ctor(); }
} s_registry_ctor;

}  // namespace

extern "C" {

void psx_bios_registry_ctor(void) { seed(); }

int psx_bios_register(const PsxBiosBackend* backend) {
    seed();
    if (!backend || !backend->image) return 0;
    return append(backend);
}

// Counts everything registered so far, later additions included.
uint32_t psx_bios_registry_seeded_count(void) {
    seed();
    return psx_bios_registry_count;
}

const PsxBiosBackend* psx_bios_find(const char* image_id) {
    seed();
    if (!image_id) return nullptr;
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        // The image is tested here because seeding, unlike psx_bios_register, doesn't check for
        // one.
        const PsxBiosImage* img = psx_bios_registry[i]->image;
        if (img && img->image_id && std::strcmp(img->image_id, image_id) == 0) return psx_bios_registry[i];
    }
    return nullptr;
}

const PsxBiosBackend* psx_bios_bundled(void) {
    seed();
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i)
        if (psx_bios_registry[i]->image && psx_bios_registry[i]->image->bundled) return psx_bios_registry[i];
    return nullptr;
}

int psx_bios_has_selectable(void) {
    seed();
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i)
        if (psx_bios_registry[i]->image && !psx_bios_registry[i]->image->bundled) return 1;
    return 0;
}

// A refused backend leaves the previous one active. The backend need not be registered.
int psx_bios_activate(const PsxBiosBackend* backend) {
    if (!backend || !backend->image) return 0;
    psx_bios_active = backend;
    // The descriptor is copied by value, but the kernel tables below are only pointed to, so the
    // backend's arrays must outlive its activation.
    psx_bios_image = *backend->image;
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = backend->kernel_body_count;
    psx_bios_kernel_patch_ranges = backend->kernel_patch_ranges;
    psx_bios_kernel_patch_range_count = backend->kernel_patch_range_count;
    psx_bios_hle_configure(0, 0);
    return 1;
}

void psx_dispatch(CPUState* cpu, uint32_t pc) {
    const PsxBiosBackend* b = psx_bios_active;
    if (b && b->dispatch) b->dispatch(cpu, pc);
}

void psx_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t stop) {
    const PsxBiosBackend* b = psx_bios_active;
    if (b && b->dispatch_call) b->dispatch_call(cpu, pc, stop);
}

}  // extern "C"
