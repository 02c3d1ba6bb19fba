/*
 * STM32U5 instruction cache (ICACHE): register cells at the reference
 * manual's offsets, with its register and bit names.
 */
#ifndef STM32U5XX_ICACHE_H
#define STM32U5XX_ICACHE_H

#include <stdint.h>

#include <mmio.h>

#define ICACHE_BASE 0x40030400UL /* non-secure alias */

#ifdef __cplusplus
typedef struct {
    __IOM32 CR;    /* 0x00 control */
    __IM32 SR;     /* 0x04 status */
    __IOM32 IER;   /* 0x08 interrupt enable */
    __OM32 FCR;    /* 0x0C flag clear */
    __IM32 HMONR;  /* 0x10 hit monitor */
    __IM32 MMONR;  /* 0x14 miss monitor */
} ICACHE_TypeDef;

static_assert(sizeof(ICACHE_TypeDef) == 0x18, "ICACHE register block layout");

#define ICACHE ((ICACHE_TypeDef*)ICACHE_BASE)
#endif

#define ICACHE_CR_OFFSET 0x00U
#define ICACHE_SR_OFFSET 0x04U
#define ICACHE_IER_OFFSET 0x08U
#define ICACHE_FCR_OFFSET 0x0CU
#define ICACHE_HMONR_OFFSET 0x10U
#define ICACHE_MMONR_OFFSET 0x14U

#define ICACHE_CR_EN (1U << 0)       /* enable */
#define ICACHE_CR_CACHEINV (1U << 1) /* invalidate the whole cache */
#define ICACHE_CR_WAYSEL (1U << 2)   /* 1: 2-way, 0: direct mapped */
#define ICACHE_CR_HITMEN (1U << 16)  /* hit monitor enable */
#define ICACHE_CR_MISSMEN (1U << 17) /* miss monitor enable */
#define ICACHE_CR_HITMRST (1U << 18) /* hit monitor reset */
#define ICACHE_CR_MISSMRST (1U << 19) /* miss monitor reset */
#define ICACHE_SR_BUSYF (1U << 0)    /* invalidation in progress */
#define ICACHE_SR_BSYENDF (1U << 1)  /* invalidation finished */
#define ICACHE_SR_ERRF (1U << 2)
#define ICACHE_IER_BSYENDIE (1U << 1)
#define ICACHE_IER_ERRIE (1U << 2)
#define ICACHE_FCR_CBSYENDF (1U << 1)
#define ICACHE_FCR_CERRF (1U << 2)

#endif
