#pragma once

// Internal to the numeric libraries: hot loops compiled in one copy per instruction-set level
// (AVX-512, AVX2 with FMA, the baseline), the loader picking the one for the running processor.
// Only GCC on x86-64 makes the copies; elsewhere there is the one plain copy.

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MORVA_INSTRUCTION_SET_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#define MORVA_HAS_INSTRUCTION_SET_CLONES 1
#else
#define MORVA_INSTRUCTION_SET_CLONES
#define MORVA_HAS_INSTRUCTION_SET_CLONES 0
#endif

// For the helpers of a cloned function: inlined into each copy, so that each is compiled for its
// own instruction set.
#define MORVA_ALWAYS_INLINE inline __attribute__((always_inline))
