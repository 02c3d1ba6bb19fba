/*
 * Cortex-M33 core peripherals, host build: the System Control Space
 * registers (SysTick, NVIC, SCB, DWT, CoreDebug, SCnSCB) as register cells at
 * the architecture's addresses, their bit names, and the NVIC_* / SysTick_*
 * helpers.
 *
 * As with any core header, the device header defines IRQn_Type (with the
 * system exceptions at -14..-1 and the device's interrupts from 0) and
 * __NVIC_PRIO_BITS before including this one.
 */
#ifndef CORE_CM33_H
#define CORE_CM33_H

#include <stddef.h>
#include <stdint.h>

#include "cmsis_compiler.h"
#include "mmio.h"

#ifndef __NVIC_PRIO_BITS
#define __NVIC_PRIO_BITS 4U
#endif

/* ---------------------------------------------------------------- memory map */
#define SCS_BASE (0xE000E000UL)
#define DWT_BASE (0xE0001000UL)
#define SCnSCB_BASE (SCS_BASE)
#define SysTick_BASE (SCS_BASE + 0x0010UL)
#define NVIC_BASE (SCS_BASE + 0x0100UL)
#define SCB_BASE (SCS_BASE + 0x0D00UL)
#define MPU_BASE (SCS_BASE + 0x0D90UL)
#define CoreDebug_BASE (0xE000EDF0UL)
#define FPU_BASE (SCS_BASE + 0x0F30UL)

/* ------------------------------------------------------------------ SCnSCB */
typedef struct {
  uint32_t RESERVED0[1U];
  __IM32 ICTR;  /* 0x004 interrupt controller type */
  __IOM32 ACTLR; /* 0x008 auxiliary control */
} SCnSCB_Type;

#define SCnSCB_ICTR_INTLINESNUM_Pos 0U
#define SCnSCB_ICTR_INTLINESNUM_Msk (0xFUL << SCnSCB_ICTR_INTLINESNUM_Pos)

/* ----------------------------------------------------------------- SysTick */
typedef struct {
  __IOM32 CTRL;  /* 0x000 control and status */
  __IOM32 LOAD;  /* 0x004 reload value */
  __IOM32 VAL;   /* 0x008 current value */
  __IM32 CALIB;  /* 0x00C calibration */
} SysTick_Type;

#define SysTick_CTRL_COUNTFLAG_Pos 16U
#define SysTick_CTRL_COUNTFLAG_Msk (1UL << SysTick_CTRL_COUNTFLAG_Pos)
#define SysTick_CTRL_CLKSOURCE_Pos 2U
#define SysTick_CTRL_CLKSOURCE_Msk (1UL << SysTick_CTRL_CLKSOURCE_Pos)
#define SysTick_CTRL_TICKINT_Pos 1U
#define SysTick_CTRL_TICKINT_Msk (1UL << SysTick_CTRL_TICKINT_Pos)
#define SysTick_CTRL_ENABLE_Pos 0U
#define SysTick_CTRL_ENABLE_Msk (1UL << SysTick_CTRL_ENABLE_Pos)
#define SysTick_LOAD_RELOAD_Pos 0U
#define SysTick_LOAD_RELOAD_Msk (0xFFFFFFUL << SysTick_LOAD_RELOAD_Pos)
#define SysTick_VAL_CURRENT_Pos 0U
#define SysTick_VAL_CURRENT_Msk (0xFFFFFFUL << SysTick_VAL_CURRENT_Pos)
#define SysTick_CALIB_NOREF_Pos 31U
#define SysTick_CALIB_NOREF_Msk (1UL << SysTick_CALIB_NOREF_Pos)
#define SysTick_CALIB_SKEW_Pos 30U
#define SysTick_CALIB_SKEW_Msk (1UL << SysTick_CALIB_SKEW_Pos)
#define SysTick_CALIB_TENMS_Pos 0U
#define SysTick_CALIB_TENMS_Msk (0xFFFFFFUL << SysTick_CALIB_TENMS_Pos)

/* -------------------------------------------------------------------- NVIC */
typedef struct {
  __IOM32 ISER[16U];  /* 0x000 set enable */
  uint32_t RESERVED0[16U];
  __IOM32 ICER[16U];  /* 0x080 clear enable */
  uint32_t RESERVED1[16U];
  __IOM32 ISPR[16U];  /* 0x100 set pending */
  uint32_t RESERVED2[16U];
  __IOM32 ICPR[16U];  /* 0x180 clear pending */
  uint32_t RESERVED3[16U];
  __IOM32 IABR[16U];  /* 0x200 active bit */
  uint32_t RESERVED4[16U];
  __IOM32 ITNS[16U];  /* 0x280 target non-secure */
  uint32_t RESERVED5[16U];
  __IOM8 IPR[496U];   /* 0x300 priority, one byte per interrupt */
  uint32_t RESERVED6[580U];
  __OM32 STIR;        /* 0xE00 software trigger */
} NVIC_Type;

#define NVIC_STIR_INTID_Pos 0U
#define NVIC_STIR_INTID_Msk (0x1FFUL << NVIC_STIR_INTID_Pos)

/* --------------------------------------------------------------------- SCB */
typedef struct {
  __IM32 CPUID;      /* 0x000 CPUID base */
  __IOM32 ICSR;      /* 0x004 interrupt control and state */
  __IOM32 VTOR;      /* 0x008 vector table offset */
  __IOM32 AIRCR;     /* 0x00C application interrupt and reset control */
  __IOM32 SCR;       /* 0x010 system control */
  __IOM32 CCR;       /* 0x014 configuration and control */
  __IOM8 SHPR[12U];  /* 0x018 system handler priorities, exceptions 4..15 */
  __IOM32 SHCSR;     /* 0x024 system handler control and state */
  __IOM32 CFSR;      /* 0x028 configurable fault status */
  __IOM32 HFSR;      /* 0x02C hard fault status */
  __IOM32 DFSR;      /* 0x030 debug fault status */
  __IOM32 MMFAR;     /* 0x034 memory management fault address */
  __IOM32 BFAR;      /* 0x038 bus fault address */
  __IOM32 AFSR;      /* 0x03C auxiliary fault status */
  __IM32 ID_PFR[2U]; /* 0x040 processor feature */
  __IM32 ID_DFR;     /* 0x048 debug feature */
  __IM32 ID_AFR;     /* 0x04C auxiliary feature */
  __IM32 ID_MMFR[4U];/* 0x050 memory model feature */
  __IM32 ID_ISAR[6U];/* 0x060 instruction set attributes */
  __IM32 CLIDR;      /* 0x078 cache level ID */
  __IM32 CTR;        /* 0x07C cache type */
  __IM32 CCSIDR;     /* 0x080 cache size ID */
  __IOM32 CSSELR;    /* 0x084 cache size selection */
  __IOM32 CPACR;     /* 0x088 coprocessor access control */
  __IOM32 NSACR;     /* 0x08C non-secure access control */
} SCB_Type;

#define SCB_CPUID_IMPLEMENTER_Pos 24U
#define SCB_CPUID_PARTNO_Pos 4U
#define SCB_CPUID_PARTNO_Msk (0xFFFUL << SCB_CPUID_PARTNO_Pos)

#define SCB_ICSR_PENDNMISET_Pos 31U
#define SCB_ICSR_PENDNMISET_Msk (1UL << SCB_ICSR_PENDNMISET_Pos)
#define SCB_ICSR_PENDNMICLR_Pos 30U
#define SCB_ICSR_PENDNMICLR_Msk (1UL << SCB_ICSR_PENDNMICLR_Pos)
#define SCB_ICSR_PENDSVSET_Pos 28U
#define SCB_ICSR_PENDSVSET_Msk (1UL << SCB_ICSR_PENDSVSET_Pos)
#define SCB_ICSR_PENDSVCLR_Pos 27U
#define SCB_ICSR_PENDSVCLR_Msk (1UL << SCB_ICSR_PENDSVCLR_Pos)
#define SCB_ICSR_PENDSTSET_Pos 26U
#define SCB_ICSR_PENDSTSET_Msk (1UL << SCB_ICSR_PENDSTSET_Pos)
#define SCB_ICSR_PENDSTCLR_Pos 25U
#define SCB_ICSR_PENDSTCLR_Msk (1UL << SCB_ICSR_PENDSTCLR_Pos)
#define SCB_ICSR_ISRPREEMPT_Pos 23U
#define SCB_ICSR_ISRPREEMPT_Msk (1UL << SCB_ICSR_ISRPREEMPT_Pos)
#define SCB_ICSR_ISRPENDING_Pos 22U
#define SCB_ICSR_ISRPENDING_Msk (1UL << SCB_ICSR_ISRPENDING_Pos)
#define SCB_ICSR_VECTPENDING_Pos 12U
#define SCB_ICSR_VECTPENDING_Msk (0x1FFUL << SCB_ICSR_VECTPENDING_Pos)
#define SCB_ICSR_RETTOBASE_Pos 11U
#define SCB_ICSR_RETTOBASE_Msk (1UL << SCB_ICSR_RETTOBASE_Pos)
#define SCB_ICSR_VECTACTIVE_Pos 0U
#define SCB_ICSR_VECTACTIVE_Msk (0x1FFUL << SCB_ICSR_VECTACTIVE_Pos)

#define SCB_VTOR_TBLOFF_Pos 7U
#define SCB_VTOR_TBLOFF_Msk (0x1FFFFFFUL << SCB_VTOR_TBLOFF_Pos)

#define SCB_AIRCR_VECTKEY_Pos 16U
#define SCB_AIRCR_VECTKEY_Msk (0xFFFFUL << SCB_AIRCR_VECTKEY_Pos)
#define SCB_AIRCR_VECTKEYSTAT_Pos 16U
#define SCB_AIRCR_VECTKEYSTAT_Msk (0xFFFFUL << SCB_AIRCR_VECTKEYSTAT_Pos)
#define SCB_AIRCR_ENDIANESS_Pos 15U
#define SCB_AIRCR_ENDIANESS_Msk (1UL << SCB_AIRCR_ENDIANESS_Pos)
#define SCB_AIRCR_PRIGROUP_Pos 8U
#define SCB_AIRCR_PRIGROUP_Msk (7UL << SCB_AIRCR_PRIGROUP_Pos)
#define SCB_AIRCR_SYSRESETREQ_Pos 2U
#define SCB_AIRCR_SYSRESETREQ_Msk (1UL << SCB_AIRCR_SYSRESETREQ_Pos)
#define SCB_AIRCR_VECTCLRACTIVE_Pos 1U
#define SCB_AIRCR_VECTCLRACTIVE_Msk (1UL << SCB_AIRCR_VECTCLRACTIVE_Pos)

#define SCB_SCR_SEVONPEND_Pos 4U
#define SCB_SCR_SEVONPEND_Msk (1UL << SCB_SCR_SEVONPEND_Pos)
#define SCB_SCR_SLEEPDEEP_Pos 2U
#define SCB_SCR_SLEEPDEEP_Msk (1UL << SCB_SCR_SLEEPDEEP_Pos)
#define SCB_SCR_SLEEPONEXIT_Pos 1U
#define SCB_SCR_SLEEPONEXIT_Msk (1UL << SCB_SCR_SLEEPONEXIT_Pos)

#define SCB_CCR_DIV_0_TRP_Pos 4U
#define SCB_CCR_DIV_0_TRP_Msk (1UL << SCB_CCR_DIV_0_TRP_Pos)
#define SCB_CCR_UNALIGN_TRP_Pos 3U
#define SCB_CCR_UNALIGN_TRP_Msk (1UL << SCB_CCR_UNALIGN_TRP_Pos)

#define SCB_SHCSR_SECUREFAULTENA_Pos 19U
#define SCB_SHCSR_SECUREFAULTENA_Msk (1UL << SCB_SHCSR_SECUREFAULTENA_Pos)
#define SCB_SHCSR_USGFAULTENA_Pos 18U
#define SCB_SHCSR_USGFAULTENA_Msk (1UL << SCB_SHCSR_USGFAULTENA_Pos)
#define SCB_SHCSR_BUSFAULTENA_Pos 17U
#define SCB_SHCSR_BUSFAULTENA_Msk (1UL << SCB_SHCSR_BUSFAULTENA_Pos)
#define SCB_SHCSR_MEMFAULTENA_Pos 16U
#define SCB_SHCSR_MEMFAULTENA_Msk (1UL << SCB_SHCSR_MEMFAULTENA_Pos)

#define SCB_CFSR_USGFAULTSR_Pos 16U
#define SCB_CFSR_USGFAULTSR_Msk (0xFFFFUL << SCB_CFSR_USGFAULTSR_Pos)
#define SCB_CFSR_BUSFAULTSR_Pos 8U
#define SCB_CFSR_BUSFAULTSR_Msk (0xFFUL << SCB_CFSR_BUSFAULTSR_Pos)
#define SCB_CFSR_MEMFAULTSR_Pos 0U
#define SCB_CFSR_MEMFAULTSR_Msk (0xFFUL << SCB_CFSR_MEMFAULTSR_Pos)
#define SCB_CFSR_IACCVIOL_Msk (1UL << 0U)
#define SCB_CFSR_DACCVIOL_Msk (1UL << 1U)
#define SCB_CFSR_MUNSTKERR_Msk (1UL << 3U)
#define SCB_CFSR_MSTKERR_Msk (1UL << 4U)
#define SCB_CFSR_MLSPERR_Msk (1UL << 5U)
#define SCB_CFSR_MMARVALID_Msk (1UL << 7U)
#define SCB_CFSR_IBUSERR_Msk (1UL << 8U)
#define SCB_CFSR_PRECISERR_Msk (1UL << 9U)
#define SCB_CFSR_IMPRECISERR_Msk (1UL << 10U)
#define SCB_CFSR_UNSTKERR_Msk (1UL << 11U)
#define SCB_CFSR_STKERR_Msk (1UL << 12U)
#define SCB_CFSR_LSPERR_Msk (1UL << 13U)
#define SCB_CFSR_BFARVALID_Msk (1UL << 15U)
#define SCB_CFSR_UNDEFINSTR_Msk (1UL << 16U)
#define SCB_CFSR_INVSTATE_Msk (1UL << 17U)
#define SCB_CFSR_INVPC_Msk (1UL << 18U)
#define SCB_CFSR_NOCP_Msk (1UL << 19U)
#define SCB_CFSR_STKOF_Msk (1UL << 20U)
#define SCB_CFSR_UNALIGNED_Msk (1UL << 24U)
#define SCB_CFSR_DIVBYZERO_Msk (1UL << 25U)

#define SCB_HFSR_DEBUGEVT_Pos 31U
#define SCB_HFSR_DEBUGEVT_Msk (1UL << SCB_HFSR_DEBUGEVT_Pos)
#define SCB_HFSR_FORCED_Pos 30U
#define SCB_HFSR_FORCED_Msk (1UL << SCB_HFSR_FORCED_Pos)
#define SCB_HFSR_VECTTBL_Pos 1U
#define SCB_HFSR_VECTTBL_Msk (1UL << SCB_HFSR_VECTTBL_Pos)

/* --------------------------------------------------------------------- DWT */
typedef struct {
  __IOM32 CTRL;     /* 0x000 control */
  __IOM32 CYCCNT;   /* 0x004 cycle count */
  __IOM32 CPICNT;   /* 0x008 CPI count */
  __IOM32 EXCCNT;   /* 0x00C exception overhead count */
  __IOM32 SLEEPCNT; /* 0x010 sleep count */
  __IOM32 LSUCNT;   /* 0x014 LSU count */
  __IOM32 FOLDCNT;  /* 0x018 folded instruction count */
  __IM32 PCSR;      /* 0x01C program counter sample */
} DWT_Type;

#define DWT_CTRL_NUMCOMP_Pos 28U
#define DWT_CTRL_NUMCOMP_Msk (0xFUL << DWT_CTRL_NUMCOMP_Pos)
#define DWT_CTRL_NOCYCCNT_Pos 25U
#define DWT_CTRL_NOCYCCNT_Msk (1UL << DWT_CTRL_NOCYCCNT_Pos)
#define DWT_CTRL_CYCCNTENA_Pos 0U
#define DWT_CTRL_CYCCNTENA_Msk (1UL << DWT_CTRL_CYCCNTENA_Pos)

/* --------------------------------------------------------------------- MPU */
typedef struct {
  __IM32 TYPE;      /* 0x000 type */
  __IOM32 CTRL;     /* 0x004 control */
  __IOM32 RNR;      /* 0x008 region number */
  __IOM32 RBAR;     /* 0x00C region base address */
  __IOM32 RLAR;     /* 0x010 region limit address */
  __IOM32 RBAR_A1;  /* 0x014 alias 1 */
  __IOM32 RLAR_A1;  /* 0x018 */
  __IOM32 RBAR_A2;  /* 0x01C alias 2 */
  __IOM32 RLAR_A2;  /* 0x020 */
  __IOM32 RBAR_A3;  /* 0x024 alias 3 */
  __IOM32 RLAR_A3;  /* 0x028 */
  uint32_t RESERVED0[1];
  __IOM32 MAIR0;    /* 0x030 memory attribute indirection 0 */
  __IOM32 MAIR1;    /* 0x034 memory attribute indirection 1 */
} MPU_Type;

#define MPU_TYPE_DREGION_Pos 8U
#define MPU_TYPE_DREGION_Msk (0xFFUL << MPU_TYPE_DREGION_Pos)
#define MPU_CTRL_PRIVDEFENA_Pos 2U
#define MPU_CTRL_PRIVDEFENA_Msk (1UL << MPU_CTRL_PRIVDEFENA_Pos)
#define MPU_CTRL_HFNMIENA_Pos 1U
#define MPU_CTRL_HFNMIENA_Msk (1UL << MPU_CTRL_HFNMIENA_Pos)
#define MPU_CTRL_ENABLE_Pos 0U
#define MPU_CTRL_ENABLE_Msk (1UL << MPU_CTRL_ENABLE_Pos)
#define MPU_RNR_REGION_Pos 0U
#define MPU_RNR_REGION_Msk (0xFFUL << MPU_RNR_REGION_Pos)
#define MPU_RBAR_BASE_Pos 5U
#define MPU_RBAR_BASE_Msk (0x7FFFFFFUL << MPU_RBAR_BASE_Pos)
#define MPU_RBAR_SH_Pos 3U
#define MPU_RBAR_SH_Msk (3UL << MPU_RBAR_SH_Pos)
#define MPU_RBAR_AP_Pos 1U
#define MPU_RBAR_AP_Msk (3UL << MPU_RBAR_AP_Pos)
#define MPU_RBAR_XN_Pos 0U
#define MPU_RBAR_XN_Msk (1UL << MPU_RBAR_XN_Pos)
#define MPU_RLAR_LIMIT_Pos 5U
#define MPU_RLAR_LIMIT_Msk (0x7FFFFFFUL << MPU_RLAR_LIMIT_Pos)
#define MPU_RLAR_AttrIndx_Pos 1U
#define MPU_RLAR_AttrIndx_Msk (7UL << MPU_RLAR_AttrIndx_Pos)
#define MPU_RLAR_EN_Pos 0U
#define MPU_RLAR_EN_Msk (1UL << MPU_RLAR_EN_Pos)

/* --------------------------------------------------------------------- FPU */
typedef struct {
  uint32_t RESERVED0[1U];
  __IOM32 FPCCR;   /* 0x004 floating-point context control */
  __IOM32 FPCAR;   /* 0x008 floating-point context address */
  __IOM32 FPDSCR;  /* 0x00C floating-point default status control */
  __IM32 MVFR0;    /* 0x010 media and FP feature 0 */
  __IM32 MVFR1;    /* 0x014 media and FP feature 1 */
  __IM32 MVFR2;    /* 0x018 media and FP feature 2 */
} FPU_Type;

#define FPU_FPCCR_ASPEN_Pos 31U
#define FPU_FPCCR_ASPEN_Msk (1UL << FPU_FPCCR_ASPEN_Pos)
#define FPU_FPCCR_LSPEN_Pos 30U
#define FPU_FPCCR_LSPEN_Msk (1UL << FPU_FPCCR_LSPEN_Pos)

/* --------------------------------------------------------------- CoreDebug */
typedef struct {
  __IOM32 DHCSR; /* 0x000 debug halting control and status */
  __OM32 DCRSR;  /* 0x004 debug core register selector */
  __IOM32 DCRDR; /* 0x008 debug core register data */
  __IOM32 DEMCR; /* 0x00C debug exception and monitor control */
} CoreDebug_Type;

#define CoreDebug_DHCSR_DBGKEY_Pos 16U
#define CoreDebug_DHCSR_DBGKEY_Msk (0xFFFFUL << CoreDebug_DHCSR_DBGKEY_Pos)
#define CoreDebug_DHCSR_S_RESET_ST_Msk (1UL << 25U)
#define CoreDebug_DHCSR_S_RETIRE_ST_Msk (1UL << 24U)
#define CoreDebug_DHCSR_S_LOCKUP_Msk (1UL << 19U)
#define CoreDebug_DHCSR_S_SLEEP_Msk (1UL << 18U)
#define CoreDebug_DHCSR_S_HALT_Msk (1UL << 17U)
#define CoreDebug_DHCSR_S_REGRDY_Msk (1UL << 16U)
#define CoreDebug_DHCSR_C_MASKINTS_Msk (1UL << 3U)
#define CoreDebug_DHCSR_C_STEP_Msk (1UL << 2U)
#define CoreDebug_DHCSR_C_HALT_Msk (1UL << 1U)
#define CoreDebug_DHCSR_C_DEBUGEN_Pos 0U
#define CoreDebug_DHCSR_C_DEBUGEN_Msk (1UL << CoreDebug_DHCSR_C_DEBUGEN_Pos)
#define CoreDebug_DEMCR_TRCENA_Pos 24U
#define CoreDebug_DEMCR_TRCENA_Msk (1UL << CoreDebug_DEMCR_TRCENA_Pos)
#define CoreDebug_DEMCR_MON_EN_Msk (1UL << 16U)
#define CoreDebug_DEMCR_VC_HARDERR_Msk (1UL << 10U)
#define CoreDebug_DEMCR_VC_CORERESET_Msk (1UL << 0U)

/* ------------------------------------------------------------ peripherals */
#define SCnSCB ((SCnSCB_Type*)SCnSCB_BASE)
#define SysTick ((SysTick_Type*)SysTick_BASE)
#define NVIC ((NVIC_Type*)NVIC_BASE)
#define SCB ((SCB_Type*)SCB_BASE)
#define MPU ((MPU_Type*)MPU_BASE)
#define FPU ((FPU_Type*)FPU_BASE)
#define DWT ((DWT_Type*)DWT_BASE)
#define CoreDebug ((CoreDebug_Type*)CoreDebug_BASE)

static_assert(offsetof(SysTick_Type, CALIB) == 0x00C, "SysTick layout");
static_assert(offsetof(NVIC_Type, IPR) == 0x300, "NVIC layout");
static_assert(offsetof(NVIC_Type, STIR) == 0xE00, "NVIC layout");
static_assert(offsetof(SCB_Type, SHPR) == 0x018, "SCB layout");
static_assert(offsetof(SCB_Type, SHCSR) == 0x024, "SCB layout");
static_assert(offsetof(SCB_Type, CPACR) == 0x088, "SCB layout");
static_assert(offsetof(DWT_Type, PCSR) == 0x01C, "DWT layout");
static_assert(offsetof(MPU_Type, MAIR1) == 0x034, "MPU layout");
static_assert(offsetof(FPU_Type, MVFR2) == 0x018, "FPU layout");
static_assert(offsetof(CoreDebug_Type, DEMCR) == 0x00C, "CoreDebug layout");

/* ------------------------------------------------------------ NVIC helpers */
#define NVIC_USER_IRQ_OFFSET 16

__STATIC_INLINE void __NVIC_SetPriorityGrouping(uint32_t PriorityGroup) {
  uint32_t value = SCB->AIRCR;
  value &= ~(SCB_AIRCR_VECTKEY_Msk | SCB_AIRCR_PRIGROUP_Msk);
  value |= (0x5FAUL << SCB_AIRCR_VECTKEY_Pos) | ((PriorityGroup & 7UL) << SCB_AIRCR_PRIGROUP_Pos);
  SCB->AIRCR = value;
}

__STATIC_INLINE uint32_t __NVIC_GetPriorityGrouping(void) {
  return (SCB->AIRCR & SCB_AIRCR_PRIGROUP_Msk) >> SCB_AIRCR_PRIGROUP_Pos;
}

__STATIC_INLINE void __NVIC_EnableIRQ(IRQn_Type IRQn) {
  if ((int32_t)IRQn >= 0) {
    NVIC->ISER[((uint32_t)IRQn) >> 5U] = 1UL << (((uint32_t)IRQn) & 0x1FUL);
  }
}

__STATIC_INLINE uint32_t __NVIC_GetEnableIRQ(IRQn_Type IRQn) {
  if ((int32_t)IRQn < 0) {
    return 0U;
  }
  return (NVIC->ISER[((uint32_t)IRQn) >> 5U] >> (((uint32_t)IRQn) & 0x1FUL)) & 1UL;
}

__STATIC_INLINE void __NVIC_DisableIRQ(IRQn_Type IRQn) {
  if ((int32_t)IRQn >= 0) {
    NVIC->ICER[((uint32_t)IRQn) >> 5U] = 1UL << (((uint32_t)IRQn) & 0x1FUL);
    __DSB();
    __ISB();
  }
}

__STATIC_INLINE uint32_t __NVIC_GetPendingIRQ(IRQn_Type IRQn) {
  if ((int32_t)IRQn < 0) {
    return 0U;
  }
  return (NVIC->ISPR[((uint32_t)IRQn) >> 5U] >> (((uint32_t)IRQn) & 0x1FUL)) & 1UL;
}

__STATIC_INLINE void __NVIC_SetPendingIRQ(IRQn_Type IRQn) {
  if ((int32_t)IRQn >= 0) {
    NVIC->ISPR[((uint32_t)IRQn) >> 5U] = 1UL << (((uint32_t)IRQn) & 0x1FUL);
  }
}

__STATIC_INLINE void __NVIC_ClearPendingIRQ(IRQn_Type IRQn) {
  if ((int32_t)IRQn >= 0) {
    NVIC->ICPR[((uint32_t)IRQn) >> 5U] = 1UL << (((uint32_t)IRQn) & 0x1FUL);
  }
}

__STATIC_INLINE uint32_t __NVIC_GetActive(IRQn_Type IRQn) {
  if ((int32_t)IRQn < 0) {
    return 0U;
  }
  return (NVIC->IABR[((uint32_t)IRQn) >> 5U] >> (((uint32_t)IRQn) & 0x1FUL)) & 1UL;
}

/* Priorities live in the top __NVIC_PRIO_BITS of each byte. */
__STATIC_INLINE void __NVIC_SetPriority(IRQn_Type IRQn, uint32_t priority) {
  uint8_t value = (uint8_t)((priority << (8U - __NVIC_PRIO_BITS)) & 0xFFUL);
  if ((int32_t)IRQn >= 0) {
    NVIC->IPR[(uint32_t)IRQn] = value;
  } else {
    SCB->SHPR[(((uint32_t)IRQn) & 0xFUL) - 4UL] = value;
  }
}

__STATIC_INLINE uint32_t __NVIC_GetPriority(IRQn_Type IRQn) {
  if ((int32_t)IRQn >= 0) {
    return ((uint32_t)NVIC->IPR[(uint32_t)IRQn]) >> (8U - __NVIC_PRIO_BITS);
  }
  return ((uint32_t)SCB->SHPR[(((uint32_t)IRQn) & 0xFUL) - 4UL]) >> (8U - __NVIC_PRIO_BITS);
}

__STATIC_INLINE uint32_t NVIC_EncodePriority(uint32_t PriorityGroup, uint32_t PreemptPriority,
                                             uint32_t SubPriority) {
  uint32_t group = PriorityGroup & 7UL;
  uint32_t preempt_bits = ((7UL - group) > __NVIC_PRIO_BITS) ? __NVIC_PRIO_BITS : (7UL - group);
  uint32_t sub_bits = ((group + __NVIC_PRIO_BITS) < 7UL) ? 0UL : ((group - 7UL) + __NVIC_PRIO_BITS);
  return ((PreemptPriority & ((1UL << preempt_bits) - 1UL)) << sub_bits) |
         (SubPriority & ((1UL << sub_bits) - 1UL));
}

__STATIC_INLINE void NVIC_DecodePriority(uint32_t Priority, uint32_t PriorityGroup,
                                         uint32_t* const pPreemptPriority,
                                         uint32_t* const pSubPriority) {
  uint32_t group = PriorityGroup & 7UL;
  uint32_t preempt_bits = ((7UL - group) > __NVIC_PRIO_BITS) ? __NVIC_PRIO_BITS : (7UL - group);
  uint32_t sub_bits = ((group + __NVIC_PRIO_BITS) < 7UL) ? 0UL : ((group - 7UL) + __NVIC_PRIO_BITS);
  *pPreemptPriority = (Priority >> sub_bits) & ((1UL << preempt_bits) - 1UL);
  *pSubPriority = Priority & ((1UL << sub_bits) - 1UL);
}

/* Requests a system reset; does not return. */
__NO_RETURN __STATIC_INLINE void __NVIC_SystemReset(void) {
  __DSB();
  SCB->AIRCR = (0x5FAUL << SCB_AIRCR_VECTKEY_Pos) | (SCB->AIRCR & SCB_AIRCR_PRIGROUP_Msk) |
               SCB_AIRCR_SYSRESETREQ_Msk;
  __DSB();
  for (;;) {
    __NOP();
  }
}

#define NVIC_SetPriorityGrouping __NVIC_SetPriorityGrouping
#define NVIC_GetPriorityGrouping __NVIC_GetPriorityGrouping
#define NVIC_EnableIRQ __NVIC_EnableIRQ
#define NVIC_GetEnableIRQ __NVIC_GetEnableIRQ
#define NVIC_DisableIRQ __NVIC_DisableIRQ
#define NVIC_GetPendingIRQ __NVIC_GetPendingIRQ
#define NVIC_SetPendingIRQ __NVIC_SetPendingIRQ
#define NVIC_ClearPendingIRQ __NVIC_ClearPendingIRQ
#define NVIC_GetActive __NVIC_GetActive
#define NVIC_SetPriority __NVIC_SetPriority
#define NVIC_GetPriority __NVIC_GetPriority
#define NVIC_SystemReset __NVIC_SystemReset

/* Starts SysTick with a period of `ticks` core clocks and its interrupt at
 * the lowest priority; returns 1 when `ticks` does not fit the reload. */
__STATIC_INLINE uint32_t SysTick_Config(uint32_t ticks) {
  if ((ticks - 1UL) > SysTick_LOAD_RELOAD_Msk) {
    return 1UL;
  }
  SysTick->LOAD = ticks - 1UL;
  SCB->SHPR[11] = (uint8_t)(((1UL << __NVIC_PRIO_BITS) - 1UL) << (8U - __NVIC_PRIO_BITS));
  SysTick->VAL = 0UL;
  SysTick->CTRL = SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_TICKINT_Msk | SysTick_CTRL_ENABLE_Msk;
  return 0UL;
}

#endif
