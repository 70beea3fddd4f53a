#pragma once

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace ThudmorDsp
{
// Flush-to-zero and denormals-are-zero for a scope, as the plug-in's audio callback renders.
// Engine callers outside the plug-in (tests, the benchmark) use it to run the same arithmetic.
class FlushDenormals
{
public:
    FlushDenormals() noexcept
    {
#if defined(__SSE__) || defined(_M_X64)
        saved = _mm_getcsr();
        _mm_setcsr (saved | 0x8040u);
#endif
    }

    ~FlushDenormals()
    {
#if defined(__SSE__) || defined(_M_X64)
        _mm_setcsr (saved);
#endif
    }

    FlushDenormals (const FlushDenormals&) = delete;
    FlushDenormals& operator= (const FlushDenormals&) = delete;

private:
    unsigned int saved = 0;
};
} // namespace ThudmorDsp
