// Fibers over ucontext with mmap'd stacks. Guard page below each stack so an overflow faults
// instead of silently corrupting the neighbouring mapping.
#include "platform/fiber.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

struct PsxFiber {
    ucontext_t ctx;
    void* map;          // whole mapping including the guard page; null for a converted thread
    size_t map_bytes;
    void* stack;        // usable stack bottom (above the guard page)
    size_t stack_bytes;
    psx_fiber_entry_fn entry;
    void* param;
    void* asan_fake_stack;  // AddressSanitizer's fake stack of this fiber while suspended
};

namespace {

thread_local PsxFiber* t_current = nullptr;

thread_local PsxFiber* t_previous = nullptr;  // the fiber that switched to the current one

void before_switch(PsxFiber* from, PsxFiber* to) {
    t_previous = from;
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_start_switch_fiber(&from->asan_fake_stack, to->stack, to->stack_bytes);
#else
    (void)to;
#endif
}

// `fake_stack` is what this fiber saved when it last switched out (null on its first run).
void after_switch(void* fake_stack) {
#if defined(__SANITIZE_ADDRESS__)
    const void* bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(fake_stack, &bottom, &size);
    // A converted thread's stack bounds are learnt the first time it is switched away from.
    if (t_previous && !t_previous->map && !t_previous->stack) {
        t_previous->stack = const_cast<void*>(bottom);
        t_previous->stack_bytes = size;
    }
#else
    (void)fake_stack;
#endif
}

void trampoline(unsigned hi, unsigned lo) {
    PsxFiber* self = reinterpret_cast<PsxFiber*>((static_cast<uintptr_t>(hi) << 32) | static_cast<uintptr_t>(lo));
    after_switch(nullptr);
    self->entry(self->param);
    // A fiber has nowhere to return to; continuing would run off its stack.
    std::fputs("fiber entry returned\n", stderr);
    std::abort();
}

size_t page_size() {
    long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<size_t>(p) : 4096u;
}

}  // namespace

extern "C" {

PsxFiber* psx_fiber_convert_thread(void) {
    if (t_current) return t_current;
    PsxFiber* f = static_cast<PsxFiber*>(std::calloc(1, sizeof(PsxFiber)));
    if (!f) return nullptr;
    t_current = f;
    return f;
}

PsxFiber* psx_fiber_current(void) { return t_current; }

PsxFiber* psx_fiber_create(size_t stack_bytes, psx_fiber_entry_fn entry, void* param) {
    if (!entry || stack_bytes == 0) return nullptr;
    const size_t page = page_size();
    const size_t stack = (stack_bytes + page - 1) / page * page;
    const size_t total = stack + page;
    if (total < stack) return nullptr;
    void* map = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    if (mprotect(map, page, PROT_NONE) != 0) {
        munmap(map, total);
        return nullptr;
    }
    PsxFiber* f = static_cast<PsxFiber*>(std::calloc(1, sizeof(PsxFiber)));
    if (!f || getcontext(&f->ctx) != 0) {
        std::free(f);
        munmap(map, total);
        return nullptr;
    }
    f->map = map;
    f->map_bytes = total;
    f->stack = static_cast<char*>(map) + page;
    f->stack_bytes = stack;
    f->entry = entry;
    f->param = param;
    f->ctx.uc_stack.ss_sp = f->stack;
    f->ctx.uc_stack.ss_size = stack;
    f->ctx.uc_link = nullptr;
    const uintptr_t p = reinterpret_cast<uintptr_t>(f);
    makecontext(&f->ctx, reinterpret_cast<void (*)()>(trampoline), 2, static_cast<unsigned>(p >> 32),
                static_cast<unsigned>(p & 0xFFFFFFFFu));
    return f;
}

void psx_fiber_switch(PsxFiber* to) {
    PsxFiber* from = t_current;
    if (!to || !from || to == from) return;
    t_current = to;
    before_switch(from, to);
    swapcontext(&from->ctx, &to->ctx);
    after_switch(from->asan_fake_stack);
}

void psx_fiber_destroy(PsxFiber* fiber) {
    if (!fiber || fiber == t_current) return;
    if (fiber->map) munmap(fiber->map, fiber->map_bytes);
    std::free(fiber);
}

}  // extern "C"
