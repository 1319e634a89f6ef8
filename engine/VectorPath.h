#pragma once

// The instruction sets the engine's vector kernels are built for. Every path does the same
// arithmetic per lane in the same order (a fused multiply-add only where it rounds exactly as
// the plain operation does), so all give bit-identical output; a wider one only does more
// lanes at once. Chosen once, when the engine is prepared.
enum class VectorPath
{
    portable, // plain C++, any processor
    sse2,     // x86-64 baseline: two doubles per instruction
    avx2,     // four doubles
    avx512    // eight doubles (AVX-512F)
};

namespace VectorPaths
{
constexpr VectorPath all[] = { VectorPath::portable, VectorPath::sse2, VectorPath::avx2, VectorPath::avx512 };

// True when this build has the path and this processor can run it.
bool isSupported (VectorPath path) noexcept;

// The widest supported path.
VectorPath best() noexcept;

const char* nameOf (VectorPath path) noexcept;
} // namespace VectorPaths
