// A thread's vector registers, as fbclient's hot loops need them.
#pragma once

namespace db {

/// Marks the upper halves of the AVX registers unused on the calling thread (vzeroupper);
/// does nothing where the processor has no AVX.
///
/// A new thread starts with the register state of the thread that made it. The window's
/// thread has been seen with those upper halves in use (left so by one of the libraries
/// it runs), and as long as they are, every SSE instruction pays for merging with them:
/// fbclient's fetch, which is full of SSE moves, then took about a sixth more CPU time.
/// Nothing on a database thread uses AVX registers again, so one call at its start is
/// enough.
void clearUpperVectorState();

} // namespace db
