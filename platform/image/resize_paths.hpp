#pragma once

namespace lumenfold::image::detail {

// Whether this processor has the AVX2 vertical pass available.
bool resize_has_avx2();

// Chooses the vertical pass of `resize_triangle`: the AVX2 one where the processor has it (the
// default) or the SSE2 one that every x86-64 processor runs. Both give the same bytes; tests
// switch to check exactly that, since the machine that builds may not be the one that runs.
void resize_prefer_avx2(bool on);

} // namespace lumenfold::image::detail
