/* Values the emulator thread owns and the diagnostic threads (freeze heartbeat, phase and host
 * samplers, freeze dumps) read while it runs. The emulator thread is the only writer, so it may
 * read them plainly; every write goes through a relaxed atomic store, which compiles to the same
 * single store instruction as a plain one on x86-64, so a reader's relaxed load never races with
 * it. An increment is a plain read and a relaxed store, not an atomic read-modify-write (which
 * would cost a locked instruction on the hot path). */
#ifndef CVX_CORE_PUBLISHED_H
#define CVX_CORE_PUBLISHED_H

#ifdef __cplusplus

#include <type_traits>

template <typename T>
__attribute__((always_inline)) inline void published_set(T& v, std::type_identity_t<T> x) {
    __atomic_store_n(&v, x, __ATOMIC_RELAXED);
}

/* Answers the new value, so the owner need not read the variable back after the store. */
template <typename T, typename N>
__attribute__((always_inline)) inline T published_add(T& v, N n) {
    const T x = static_cast<T>(v + n);
    __atomic_store_n(&v, x, __ATOMIC_RELAXED);
    return x;
}

template <typename T>
__attribute__((always_inline)) inline void published_inc(T& v) {
    __atomic_store_n(&v, static_cast<T>(v + 1), __ATOMIC_RELAXED);
}

/* The reader's side, for threads other than the owner. */
template <typename T>
__attribute__((always_inline)) inline T published_get(const T& v) {
    return __atomic_load_n(&v, __ATOMIC_RELAXED);
}

#endif

#endif
