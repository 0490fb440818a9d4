// The cycle-paced GPU linked-list walker. One step per guest cycle: a header, a node start
// (free when it directly follows its header) or one command word.
#include "dma/dma_gpu_ll.h"

#include <cstring>

#include "machine/mod_memory.h"

namespace {

// Walks a chain of GPU packets against a cycle budget, keeping its progress in DmaGpuLinkedList so
// that a walk can pause after a step and resume on the next advance. dma_gpu_ll_start arms it,
// dma_gpu_ll_cycles_to_event tells the caller when the next step is due, and dma_gpu_ll_advance
// runs the phases until a link ends the chain. Guest memory and the GPU are reached through the
// ops table. A callback can clear the walk, so active is tested again after a step.
constexpr uint32_t kEndLink = 0xFFFFFFu;

uint32_t resolve(const DmaGpuLlOps* ops, void* ctx, uint32_t a) {
    return ops->resolve_address ? ops->resolve_address(ctx, a) : a;
}

int begin(const DmaGpuLlOps* ops, void* ctx, uint32_t node, uint32_t count) {
    return ops->begin_node ? (ops->begin_node(ctx, node, count) != 0) : 1;
}

// complete runs last, on a walk that is already idle, so the callback can start a new one in the
// same struct. Callers must therefore return at once without touching ll.
void finish(DmaGpuLinkedList* ll, const DmaGpuLlOps* ops, void* ctx) {
    ll->step_wait = 0;
    ll->active = 0;
    ll->phase = DMA_GPU_LL_PHASE_IDLE;
    if (ops->complete) ops->complete(ctx, ll->fault != 0);
}

}  // namespace

extern "C" {

int dma_gpu_ll_is_end(uint32_t link) {
    link &= kEndLink;
    // With mod_gpu_dma_memory_used at 0x100, link 0x800080 continues into the arena while 0x800100
    // ends the chain.
    return link == kEndLink || ((link & 0x800000u) && (link & 0x7FFFFFu) >= mod_gpu_dma_memory_used);
}

void dma_gpu_ll_start(DmaGpuLinkedList* ll, uint32_t first_node, uint32_t node_limit) {
    std::memset(ll, 0, sizeof *ll);
    ll->active = 1;
    ll->phase = DMA_GPU_LL_PHASE_HEADER;
    ll->step_wait = 1;
    ll->limit = node_limit;
    ll->rank = -1;
    ll->start = ll->node = first_node;
}

void dma_gpu_ll_cancel(DmaGpuLinkedList* ll) { std::memset(ll, 0, sizeof *ll); }

uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLinkedList* ll) {
    if (!ll->active) return 0xFFFFFFFFu;
    return ll->step_wait ? ll->step_wait : 1u;
}

void dma_gpu_ll_advance(DmaGpuLinkedList* ll, uint32_t b, const DmaGpuLlOps* ops, void* ctx) {
    if (!ll->active || b == 0 || !ops || !ops->read_word) return;
    uint32_t cost = ll->step_wait;
    if (b < ll->step_wait) {
        ll->step_wait -= b;
        return;
    }
    for (;;) {
        ll->step_wait = 0;
        switch (ll->phase) {
            case DMA_GPU_LL_PHASE_HEADER: {
                // A link is resolved when the previous node ends and again here, so
                // resolve_address has to accept its own output.
                ll->node = resolve(ops, ctx, ll->node);
                const uint32_t h = ops->read_word(ctx, ll->node);
                if (ops->observe_header) ops->observe_header(ctx, ll->node, h);
                ++ll->nodes;
                ++ll->words;
                ll->count = h >> 24;
                ll->index = 0;
                ll->next = h & kEndLink;
                if (ll->count > 0) {
                    ll->phase = DMA_GPU_LL_PHASE_NODE;
                    ll->emit = 1;
                    if (!ll->active) return;
                    // b may reach 0 here, yet the free node start still runs. With 3 cycles and a
                    // two-word node, the first covers header and node start, the others one word
                    // each.
                    b -= cost;
                    cost = 0;  // the node start rides on the header's cycle
                    continue;
                }
                ll->rank = ll->rank == -1 ? 0 : ll->rank + 1;
                ll->emit = static_cast<uint8_t>(begin(ops, ctx, ll->node, 0));
                if (dma_gpu_ll_is_end(ll->next)) {
                    finish(ll, ops, ctx);
                    return;
                }
                ll->node = resolve(ops, ctx, ll->next);
                break;
            }
            case DMA_GPU_LL_PHASE_NODE:
                ll->emit = static_cast<uint8_t>(begin(ops, ctx, ll->node, ll->count));
                ll->phase = DMA_GPU_LL_PHASE_WORDS;
                break;
            case DMA_GPU_LL_PHASE_WORDS: {
                const uint32_t a = resolve(ops, ctx, ll->node + 4u + 4u * ll->index);
                // A node refused by begin_node still spends one cycle per word and counts in
                // words; only the read and the emit are left out.
                if (ll->emit) {
                    const uint32_t w = ops->read_word(ctx, a);
                    if (ops->emit_word) ops->emit_word(ctx, a, w);
                }
                ++ll->index;
                ++ll->words;
                if (ll->index >= ll->count) {
                    if (dma_gpu_ll_is_end(ll->next)) {
                        finish(ll, ops, ctx);
                        return;
                    }
                    ll->phase = DMA_GPU_LL_PHASE_HEADER;
                    ll->node = resolve(ops, ctx, ll->next);
                }
                break;
            }
            default:
                ll->fault = 1;
                ll->active = 0;
                ll->phase = DMA_GPU_LL_PHASE_IDLE;
                if (ops->complete) ops->complete(ctx, 1);
                return;
        }
        // One step done.
        ll->step_wait = 1;
        if (!ll->active) return;
        b -= cost;
        if (b == 0) return;
        cost = 1;
    }
}

}  // extern "C"
