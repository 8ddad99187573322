// For the few one-line steps that every piece of output takes (an append of
// its bytes, of its notice): the compiler must not leave them as calls,
// whatever its inlining budget decides for the function around them.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define QZS_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define QZS_ALWAYS_INLINE inline
#endif
