// For the few one-line steps that every piece of output takes (an append of
// its bytes, of its notice): the compiler must not leave them as calls,
// whatever its inlining budget decides for the function around them. And the
// other way round, for a rare path that would otherwise be inlined into such
// a step and make every call of it set up for the rare case.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define QZS_ALWAYS_INLINE [[gnu::always_inline]] inline
#define QZS_NEVER_INLINE [[gnu::noinline]]
#else
#define QZS_ALWAYS_INLINE inline
#define QZS_NEVER_INLINE
#endif
