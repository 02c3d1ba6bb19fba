/*
 * STM32U5 SD/MMC host interface (SDMMC1): register cells at the reference
 * manual's offsets, with its register and bit names. Shared by the board's
 * SD/MMC driver, the SDMMC command helpers (stm32u5xx_ll_sdmmc.h) and the
 * simulator's model of the host.
 */
#ifndef STM32U5XX_SDMMC_H
#define STM32U5XX_SDMMC_H

#include <stdint.h>

#include <mmio.h>

#define SDMMC1_BASE 0x420C8000UL /* non-secure alias, AHB2 */
#define SDMMC1_IRQn_NUMBER 78U

#ifdef __cplusplus
typedef struct {
    __IOM32 POWER;       /* 0x00 power control */
    __IOM32 CLKCR;       /* 0x04 clock control */
    __IOM32 ARG;         /* 0x08 command argument */
    __IOM32 CMD;         /* 0x0C command */
    __IM32 RESPCMD;      /* 0x10 command index of the last response */
    __IM32 RESP1;        /* 0x14 response bits 31..0 (long: 127..96) */
    __IM32 RESP2;        /* 0x18 long response 95..64 */
    __IM32 RESP3;        /* 0x1C long response 63..32 */
    __IM32 RESP4;        /* 0x20 long response 31..0 */
    __IOM32 DTIMER;      /* 0x24 data time-out in card clock periods */
    __IOM32 DLEN;        /* 0x28 data length in bytes */
    __IOM32 DCTRL;       /* 0x2C data control */
    __IM32 DCOUNT;       /* 0x30 data bytes still to move */
    __IM32 STA;          /* 0x34 status */
    __IOM32 ICR;         /* 0x38 interrupt (flag) clear */
    __IOM32 MASK;        /* 0x3C interrupt mask */
    __IOM32 ACKTIME;     /* 0x40 boot acknowledgment time-out */
    uint32_t RESERVED0[3]; /* 0x44..0x4C */
    __IOM32 IDMACTRL;    /* 0x50 internal DMA control */
    __IOM32 IDMABSIZE;   /* 0x54 internal DMA buffer size */
    __IOM32 IDMABASER;   /* 0x58 internal DMA buffer base address */
    uint32_t RESERVED1[2]; /* 0x5C..0x60 */
    __IOM32 IDMALAR;     /* 0x64 linked-list address */
    __IOM32 IDMABAR;     /* 0x68 linked-list base address */
    uint32_t RESERVED2[5]; /* 0x6C..0x7C */
    __IOM32 FIFO;        /* 0x80 data FIFO (0x80..0xBC alias the same FIFO) */
} SDMMC_TypeDef;

static_assert(sizeof(SDMMC_TypeDef) == 0x84, "SDMMC register block layout");

#define SDMMC1 ((SDMMC_TypeDef*)SDMMC1_BASE)
#endif

#define SDMMC_POWER_OFFSET 0x00U
#define SDMMC_CLKCR_OFFSET 0x04U
#define SDMMC_ARG_OFFSET 0x08U
#define SDMMC_CMD_OFFSET 0x0CU
#define SDMMC_RESPCMD_OFFSET 0x10U
#define SDMMC_RESP1_OFFSET 0x14U
#define SDMMC_DTIMER_OFFSET 0x24U
#define SDMMC_DLEN_OFFSET 0x28U
#define SDMMC_DCTRL_OFFSET 0x2CU
#define SDMMC_DCOUNT_OFFSET 0x30U
#define SDMMC_STA_OFFSET 0x34U
#define SDMMC_ICR_OFFSET 0x38U
#define SDMMC_MASK_OFFSET 0x3CU
#define SDMMC_ACKTIME_OFFSET 0x40U
#define SDMMC_IDMACTRL_OFFSET 0x50U
#define SDMMC_IDMABSIZE_OFFSET 0x54U
#define SDMMC_IDMABASER_OFFSET 0x58U
#define SDMMC_IDMALAR_OFFSET 0x64U
#define SDMMC_IDMABAR_OFFSET 0x68U
#define SDMMC_FIFO_OFFSET 0x80U
#define SDMMC_REGISTERS_SIZE 0x400U

/* POWER */
#define SDMMC_POWER_PWRCTRL (3U << 0) /* 00 reset, 10 power cycle, 11 on */
#define SDMMC_POWER_PWRCTRL_ON (3U << 0)
#define SDMMC_POWER_PWRCTRL_CYCLE (2U << 0)
#define SDMMC_POWER_VSWITCH (1U << 2)
#define SDMMC_POWER_VSWITCHEN (1U << 3)
#define SDMMC_POWER_DIRPOL (1U << 4)

/* CLKCR */
#define SDMMC_CLKCR_CLKDIV (0x3FFU << 0) /* card clock = kernel / (2 x CLKDIV); 0: kernel clock */
#define SDMMC_CLKCR_PWRSAV (1U << 12)    /* clock only while the bus is active */
#define SDMMC_CLKCR_WIDBUS (3U << 14)    /* 00 1 bit, 01 4 bits, 10 8 bits */
#define SDMMC_CLKCR_WIDBUS_0 (1U << 14)
#define SDMMC_CLKCR_WIDBUS_1 (2U << 14)
#define SDMMC_CLKCR_NEGEDGE (1U << 16)
#define SDMMC_CLKCR_HWFC_EN (1U << 17)
#define SDMMC_CLKCR_DDR (1U << 18)
#define SDMMC_CLKCR_BUSSPEED (1U << 19)
#define SDMMC_CLKCR_SELCLKRX (3U << 20)

/* CMD */
#define SDMMC_CMD_CMDINDEX (0x3FU << 0)
#define SDMMC_CMD_CMDTRANS (1U << 6) /* the command starts a data transfer */
#define SDMMC_CMD_CMDSTOP (1U << 7)  /* the command stops a data transfer */
#define SDMMC_CMD_WAITRESP (3U << 8) /* 00 none, 01 short, 10 short without CRC, 11 long */
#define SDMMC_CMD_WAITRESP_0 (1U << 8)
#define SDMMC_CMD_WAITRESP_1 (2U << 8)
#define SDMMC_CMD_WAITINT (1U << 10)
#define SDMMC_CMD_WAITPEND (1U << 11)
#define SDMMC_CMD_CPSMEN (1U << 12)
#define SDMMC_CMD_DTHOLD (1U << 13)
#define SDMMC_CMD_BOOTMODE (1U << 14)
#define SDMMC_CMD_BOOTEN (1U << 15)
#define SDMMC_CMD_CMDSUSPEND (1U << 16)

/* DCTRL */
#define SDMMC_DCTRL_DTEN (1U << 0)
#define SDMMC_DCTRL_DTDIR (1U << 1) /* 1: card to host */
#define SDMMC_DCTRL_DTMODE (3U << 2)
#define SDMMC_DCTRL_DBLOCKSIZE (0xFU << 4) /* block size 2^n bytes */
#define SDMMC_DCTRL_DBLOCKSIZE_Pos 4U
#define SDMMC_DCTRL_RWSTART (1U << 8)
#define SDMMC_DCTRL_RWSTOP (1U << 9)
#define SDMMC_DCTRL_RWMOD (1U << 10)
#define SDMMC_DCTRL_SDIOEN (1U << 11)
#define SDMMC_DCTRL_BOOTACKEN (1U << 12)
#define SDMMC_DCTRL_FIFORST (1U << 13)

/* STA, ICR and MASK share the bit positions */
#define SDMMC_STA_CCRCFAIL (1U << 0)
#define SDMMC_STA_DCRCFAIL (1U << 1)
#define SDMMC_STA_CTIMEOUT (1U << 2)
#define SDMMC_STA_DTIMEOUT (1U << 3)
#define SDMMC_STA_TXUNDERR (1U << 4)
#define SDMMC_STA_RXOVERR (1U << 5)
#define SDMMC_STA_CMDREND (1U << 6)
#define SDMMC_STA_CMDSENT (1U << 7)
#define SDMMC_STA_DATAEND (1U << 8)
#define SDMMC_STA_DHOLD (1U << 9)
#define SDMMC_STA_DBCKEND (1U << 10)
#define SDMMC_STA_DABORT (1U << 11)
#define SDMMC_STA_DPSMACT (1U << 12)
#define SDMMC_STA_CPSMACT (1U << 13)
#define SDMMC_STA_TXFIFOHE (1U << 14)
#define SDMMC_STA_RXFIFOHF (1U << 15)
#define SDMMC_STA_TXFIFOF (1U << 16)
#define SDMMC_STA_RXFIFOF (1U << 17)
#define SDMMC_STA_TXFIFOE (1U << 18)
#define SDMMC_STA_RXFIFOE (1U << 19)
#define SDMMC_STA_BUSYD0 (1U << 20)
#define SDMMC_STA_BUSYD0END (1U << 21)
#define SDMMC_STA_SDIOIT (1U << 22)
#define SDMMC_STA_ACKFAIL (1U << 23)
#define SDMMC_STA_ACKTIMEOUT (1U << 24)
#define SDMMC_STA_VSWEND (1U << 25)
#define SDMMC_STA_CKSTOP (1U << 26)
#define SDMMC_STA_IDMATE (1U << 27)
#define SDMMC_STA_IDMABTC (1U << 28)

/* the flags ICR clears: every latched event, none of the live states */
#define SDMMC_ICR_STATIC_MASK                                                                      \
    (SDMMC_STA_CCRCFAIL | SDMMC_STA_DCRCFAIL | SDMMC_STA_CTIMEOUT | SDMMC_STA_DTIMEOUT |          \
     SDMMC_STA_TXUNDERR | SDMMC_STA_RXOVERR | SDMMC_STA_CMDREND | SDMMC_STA_CMDSENT |              \
     SDMMC_STA_DATAEND | SDMMC_STA_DHOLD | SDMMC_STA_DBCKEND | SDMMC_STA_DABORT |                  \
     SDMMC_STA_BUSYD0END | SDMMC_STA_SDIOIT | SDMMC_STA_ACKFAIL | SDMMC_STA_ACKTIMEOUT |           \
     SDMMC_STA_VSWEND | SDMMC_STA_CKSTOP | SDMMC_STA_IDMATE | SDMMC_STA_IDMABTC)

/* IDMACTRL */
#define SDMMC_IDMA_IDMAEN (1U << 0)
#define SDMMC_IDMA_IDMABMODE (1U << 1) /* linked-list mode */

#endif
