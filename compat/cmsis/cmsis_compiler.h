/*
 * Compiler and core intrinsics of the Cortex-M33. The names and meanings are
 * the usual CMSIS ones. Compiled for the device (an Arm target) each one is
 * its instruction; on the host each one is an instruction of the simulated
 * CPU (see cmsis_host.h).
 */
#ifndef CMSIS_COMPILER_H
#define CMSIS_COMPILER_H

#include <stdint.h>

#if !defined(__arm__)
#include "cmsis_host.h"
#endif

#ifndef __ASM
/* Each macro here is defined only when absent, so a definition already made by an earlier header
   or by the toolchain takes precedence. */
#define __ASM __asm
#endif
#ifndef __INLINE
#define __INLINE inline
#endif
#ifndef __STATIC_INLINE
#define __STATIC_INLINE static inline
#endif
#ifndef __STATIC_FORCEINLINE
/* always_inline makes the compiler inline the intrinsic even with optimization off, so each one
   stays a single instruction or simulator call where it is used. */
#define __STATIC_FORCEINLINE __attribute__((always_inline)) static inline
#endif
#ifndef __NO_RETURN
#define __NO_RETURN __attribute__((__noreturn__))
#endif
#ifndef __USED
#define __USED __attribute__((used))
#endif
#ifndef __WEAK
#define __WEAK __attribute__((weak))
#endif
#ifndef __PACKED
/* Adding aligned(1) to packed removes padding and lets the type sit at any address. */
#define __PACKED __attribute__((packed, aligned(1)))
#endif
#ifndef __PACKED_STRUCT
#define __PACKED_STRUCT struct __attribute__((packed, aligned(1)))
#endif
#ifndef __ALIGNED
#define __ALIGNED(x) __attribute__((aligned(x)))
#endif
#ifndef __RESTRICT
#define __RESTRICT __restrict
#endif
#ifndef __COMPILER_BARRIER
/* An empty asm with a memory clobber emits no instruction, but it stops the compiler from keeping
   memory values in registers or moving memory accesses across it. */
#define __COMPILER_BARRIER() __asm volatile("" ::: "memory")
#endif

#if defined(__arm__)

/* Interrupt masks. */
__STATIC_FORCEINLINE void __enable_irq(void) { __ASM volatile("cpsie i" ::: "memory"); }
/* The memory clobber stops loads and stores from being moved across the mask change, so a critical
   section's accesses stay between disable and enable. */
__STATIC_FORCEINLINE void __disable_irq(void) { __ASM volatile("cpsid i" ::: "memory"); }
__STATIC_FORCEINLINE uint32_t __get_PRIMASK(void) {
  uint32_t result;
  __ASM volatile("mrs %0, primask" : "=r"(result)::"memory");
  return result;
}
__STATIC_FORCEINLINE void __set_PRIMASK(uint32_t priMask) { __ASM volatile("msr primask, %0" ::"r"(priMask) : "memory"); }
__STATIC_FORCEINLINE void __enable_fault_irq(void) { __ASM volatile("cpsie f" ::: "memory"); }
__STATIC_FORCEINLINE void __disable_fault_irq(void) { __ASM volatile("cpsid f" ::: "memory"); }
__STATIC_FORCEINLINE uint32_t __get_FAULTMASK(void) {
  uint32_t result;
  __ASM volatile("mrs %0, faultmask" : "=r"(result)::"memory");
  return result;
}
__STATIC_FORCEINLINE void __set_FAULTMASK(uint32_t faultMask) {
  __ASM volatile("msr faultmask, %0" ::"r"(faultMask) : "memory");
}
__STATIC_FORCEINLINE uint32_t __get_BASEPRI(void) {
  uint32_t result;
  __ASM volatile("mrs %0, basepri" : "=r"(result));
  return result;
}
__STATIC_FORCEINLINE void __set_BASEPRI(uint32_t basePri) { __ASM volatile("msr basepri, %0" ::"r"(basePri) : "memory"); }
/* basepri_max takes the value only when it raises masking, that is when BASEPRI is 0 or the new
   nonzero value is numerically lower; it never lowers the level. */
__STATIC_FORCEINLINE void __set_BASEPRI_MAX(uint32_t basePri) {
  __ASM volatile("msr basepri_max, %0" ::"r"(basePri) : "memory");
}

/* Program status: the number of the exception being handled, 0 in thread mode. */
__STATIC_FORCEINLINE uint32_t __get_IPSR(void) {
  uint32_t result;
  __ASM volatile("mrs %0, ipsr" : "=r"(result));
  return result;
}

/* Barriers. */
__STATIC_FORCEINLINE void __DSB(void) { __ASM volatile("dsb 0xF" ::: "memory"); }
__STATIC_FORCEINLINE void __ISB(void) { __ASM volatile("isb 0xF" ::: "memory"); }
__STATIC_FORCEINLINE void __DMB(void) { __ASM volatile("dmb 0xF" ::: "memory"); }

/* Waiting and debugging. */
__STATIC_FORCEINLINE void __NOP(void) { __ASM volatile("nop"); }
__STATIC_FORCEINLINE void __WFI(void) { __ASM volatile("wfi" ::: "memory"); }
__STATIC_FORCEINLINE void __WFE(void) { __ASM volatile("wfe" ::: "memory"); }
__STATIC_FORCEINLINE void __SEV(void) { __ASM volatile("sev"); }
/* The argument is stringized into the instruction text, so it must be a literal immediate that the
   assembler accepts, such as __BKPT(0). */
#define __BKPT(value) __ASM volatile("bkpt " #value)

#else /* host: the simulated CPU */

/* Interrupt masks. */
__STATIC_FORCEINLINE void __enable_irq(void) { sim_cpu_set_primask(0); }
/* Each call is an instruction boundary in the simulated CPU, so clearing the mask here can run a
   pending handler before this returns. */
__STATIC_FORCEINLINE void __disable_irq(void) { sim_cpu_set_primask(1); }
__STATIC_FORCEINLINE uint32_t __get_PRIMASK(void) { return sim_cpu_get_primask(); }
__STATIC_FORCEINLINE void __set_PRIMASK(uint32_t priMask) { sim_cpu_set_primask(priMask); }
__STATIC_FORCEINLINE void __enable_fault_irq(void) { sim_cpu_set_faultmask(0); }
__STATIC_FORCEINLINE void __disable_fault_irq(void) { sim_cpu_set_faultmask(1); }
__STATIC_FORCEINLINE uint32_t __get_FAULTMASK(void) { return sim_cpu_get_faultmask(); }
__STATIC_FORCEINLINE void __set_FAULTMASK(uint32_t faultMask) { sim_cpu_set_faultmask(faultMask); }
__STATIC_FORCEINLINE uint32_t __get_BASEPRI(void) { return sim_cpu_get_basepri(); }
__STATIC_FORCEINLINE void __set_BASEPRI(uint32_t basePri) { sim_cpu_set_basepri(basePri); }
__STATIC_FORCEINLINE void __set_BASEPRI_MAX(uint32_t basePri) { sim_cpu_set_basepri_max(basePri); }

/* Program status: the number of the exception being handled, 0 in thread mode. */
__STATIC_FORCEINLINE uint32_t __get_IPSR(void) { return sim_cpu_get_ipsr(); }

/* Barriers: instruction boundaries at which a newly unmasked interrupt is taken. */
__STATIC_FORCEINLINE void __DSB(void) { sim_cpu_barrier(); }
/* All three barriers map to the same simulator call, so the host build does not tell DSB, ISB and
   DMB apart. */
__STATIC_FORCEINLINE void __ISB(void) { sim_cpu_barrier(); }
__STATIC_FORCEINLINE void __DMB(void) { sim_cpu_barrier(); }

/* Waiting and debugging. __NOP takes no virtual time. */
__STATIC_FORCEINLINE void __NOP(void) { __COMPILER_BARRIER(); }
__STATIC_FORCEINLINE void __WFI(void) { sim_cpu_wfi(); }
/* WFE uses the same call as WFI, and SEV only makes a barrier call, so on the host these
   intrinsics pass no event to each other. */
__STATIC_FORCEINLINE void __WFE(void) { sim_cpu_wfi(); }
__STATIC_FORCEINLINE void __SEV(void) { sim_cpu_barrier(); }
#define __BKPT(value) sim_cpu_bkpt(value)

#endif

/* Bit manipulation. */
__STATIC_FORCEINLINE uint32_t __REV(uint32_t value) { return __builtin_bswap32(value); }
__STATIC_FORCEINLINE uint32_t __REV16(uint32_t value) {
  /* Swaps the two bytes inside each halfword: 0x11223344 becomes 0x22114433. */
  return ((value & 0xFF00FF00u) >> 8) | ((value & 0x00FF00FFu) << 8);
}
__STATIC_FORCEINLINE uint32_t __RBIT(uint32_t value) {
  uint32_t result = 0;
  /* Bit i of value enters at the bottom and each later step pushes it up, so it ends at bit 31 -
     i; for example, 0x00000001 becomes 0x80000000. */
  for (int i = 0; i < 32; i++) {
    result = (result << 1) | ((value >> i) & 1u);
  }
  return result;
}
__STATIC_FORCEINLINE uint8_t __CLZ(uint32_t value) {
  /* __builtin_clz is undefined for 0, so zero returns 32 directly; 0x00010000 gives 15. */
  return value == 0 ? 32u : (uint8_t)__builtin_clz(value);
}

#endif
