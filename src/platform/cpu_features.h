// The processor's optional instruction sets that the engines choose their loops by, read with
// CPUID when first asked. The compiler's __builtin_cpu_supports reads a table that the run-time
// library fills in a constructor before main, a dozen CPUID instructions (each a trap to the
// host under a hypervisor) at every start of the console program, whatever its command.
#pragma once

namespace quorvel::platform {

// AVX2, with the system saving the 256-bit registers across switches.
bool cpu_has_avx2();
// The carry-less multiply (PCLMULQDQ).
bool cpu_has_pclmul();

}  // namespace quorvel::platform
