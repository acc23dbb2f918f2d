// Small loops over vector registers in the SIMD kernels, unrolled whatever the optimisation level.
#pragma once

// Left as loops (GCC does so at -O2), their arrays of registers live on the stack, and a kernel runs a quarter
// slower. Honoured by GCC and clang alike; goes on the line before the loop.
#define QX_UNROLLED _Pragma("GCC unroll 8")
