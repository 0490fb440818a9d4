/* Words of bits kept by the setters of the flags they stand for (the slow-features word, the
 * dispatch switches, the interrupt check's rare word): a hot path reads one word instead of every
 * flag. Verify mode recomputes such a word from its flags and stops the machine when they differ.
 * The check is defined by core/kept_word.cpp. */
#ifndef CVX_MACHINE_KEPT_WORD_H
#define CVX_MACHINE_KEPT_WORD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sets or clears `bit` of a kept word: called by a flag's setter after it changes the flag.
 * Atomic, so setters on different threads cannot lose each other's bits; the hot path's read of
 * the word stays a plain load. */
static inline void psx_kept_word_set(uint32_t* word, uint32_t bit, int on) {
    if (on)
        __atomic_fetch_or(word, bit, __ATOMIC_RELAXED);
    else
        __atomic_fetch_and(word, ~bit, __ATOMIC_RELAXED);
}

/* Stops the machine (psx_fatal_halt, the message also on standard error) when `word` is not
 * `from_flags`: the message is `what` followed by the name of the lowest bit that differs (a
 * setter that changed its flag without its bit). Returns when they agree. */
void psx_kept_word_check(uint32_t word, uint32_t from_flags, const char* what, const char* (*name)(uint32_t bit));

/* The name of a single `bit` of a kept word whose bits are named in order by `names` (`count`
 * of them), or "?" for anything else: what the words' name functions answer. */
static inline const char* psx_kept_word_bit_name(const char* const* names, uint32_t count, uint32_t bit) {
    for (uint32_t i = 0; i < count; ++i)
        if (bit == (1u << i)) return names[i];
    return "?";
}

#ifdef __cplusplus
}
#endif

#endif
