// A thread's vector registers, as fbclient's hot loops need them.
#include "db/VectorState.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace db {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

namespace {
// Built for AVX on its own, so that the rest of the program keeps running anywhere.
__attribute__((target("avx"))) void zeroUpperHalves()
{
    _mm256_zeroupper();
}
} // namespace

void clearUpperVectorState()
{
    // Also false when the system does not save the AVX registers for its threads.
    if (__builtin_cpu_supports("avx"))
        zeroUpperHalves();
}

#else

void clearUpperVectorState()
{
    // Other compilers and processors: left as the thread found it.
}

#endif

} // namespace db
