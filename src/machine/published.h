/* Values the emulator thread owns and the diagnostic threads (freeze heartbeat, phase and host
 * samplers, freeze dumps) read while it runs. The emulator thread is the only writer, so it may
 * read them plainly. Every write is one store instruction, which x86-64 makes whole at these
 * aligned widths, so a reader's relaxed load sees the value before it or the value after it: a
 * set is a relaxed atomic store, an addition one add instruction into memory (see published_add).
 * Neither is an atomic read-modify-write, which would cost a locked instruction on the hot path.
 * Here, below the devices, since the devices publish counters of their own. */
#ifndef CVX_MACHINE_PUBLISHED_H
#define CVX_MACHINE_PUBLISHED_H

#ifdef __cplusplus

#include <type_traits>

/* ThreadSanitizer sees no write an asm statement makes: under it the additions stay relaxed
 * stores it can follow. */
#if defined(__SANITIZE_THREAD__)
#define CVX_PUBLISHED_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CVX_PUBLISHED_TSAN 1
#endif
#endif

template <typename T>
__attribute__((always_inline)) inline void published_set(T& v, std::type_identity_t<T> x) {
    __atomic_store_n(&v, x, __ATOMIC_RELAXED);
}

/* An addition is one add instruction with a memory destination, written as an asm statement so
 * that it stays one: a relaxed store of a plain read and an add takes three instructions. It is
 * volatile, so that the compiler neither drops nor merges an addition whose answer goes unused.
 * The variable is read back for the answer only where the caller uses it. */
template <typename T, typename N>
__attribute__((always_inline)) inline T published_add(T& v, N n) {
    static_assert(std::is_integral_v<T> && (sizeof(T) == 4 || sizeof(T) == 8), "a 32- or 64-bit counter");
#if defined(__x86_64__) && !defined(CVX_PUBLISHED_TSAN)
    if constexpr (sizeof(T) == 8)
        __asm__ volatile("addq %1, %0" : "+m"(v) : "er"(static_cast<T>(n)) : "cc");
    else
        __asm__ volatile("addl %1, %0" : "+m"(v) : "ir"(static_cast<T>(n)) : "cc");
    return v;
#else
    const T x = static_cast<T>(v + n);
    __atomic_store_n(&v, x, __ATOMIC_RELAXED);
    return x;
#endif
}

template <typename T>
__attribute__((always_inline)) inline void published_inc(T& v) {
    published_add(v, 1);
}

/* The reader's side, for threads other than the owner. */
template <typename T>
__attribute__((always_inline)) inline T published_get(const T& v) {
    return __atomic_load_n(&v, __ATOMIC_RELAXED);
}

#endif

#endif
