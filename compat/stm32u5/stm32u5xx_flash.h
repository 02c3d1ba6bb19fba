/*
 * STM32U5 embedded flash controller (FLASH): register cells at the reference
 * manual's offsets, with its register and bit names, and the fixed addresses
 * of the flash memory, the OTP area and the flash-size register. Shared by
 * the board's flash driver and the simulator's model of the controller.
 *
 * Only the non-secure registers are used by this system (TrustZone is off);
 * the secure alias and the watermark/privilege registers are declared for
 * the layout only.
 */
#ifndef STM32U5XX_FLASH_H
#define STM32U5XX_FLASH_H

#include <stdint.h>

#include <mmio.h>

/* Memory map */
#define FLASH_BASE 0x08000000UL        /* main flash memory, bank 1 then bank 2 */
#define FLASH_R_BASE 0x40022000UL      /* controller registers, non-secure alias */
#define FLASH_OTP_BASE 0x0BFA0000UL    /* one-time-programmable area */
#define FLASH_OTP_SIZE 0x200UL         /* 512 bytes */
#define FLASHSIZE_BASE 0x0BFA07A0UL    /* 16-bit flash size in KiB (device data) */
#define FLASH_PAGE_SIZE 0x2000UL       /* 8 KiB erase page */
#define FLASH_NB_PAGES_MAX_PER_BANK 256U /* pages of a bank on a 4 MiB device */

#ifdef __cplusplus
typedef struct {
    __IOM32 ACR;         /* 0x00 access control */
    uint32_t RESERVED0;  /* 0x04 */
    __OM32 NSKEYR;       /* 0x08 non-secure key */
    __OM32 SECKEYR;      /* 0x0C secure key */
    __OM32 OPTKEYR;      /* 0x10 option key */
    uint32_t RESERVED1;  /* 0x14 */
    __OM32 PDKEY1R;      /* 0x18 bank 1 power-down key */
    __OM32 PDKEY2R;      /* 0x1C bank 2 power-down key */
    __IOM32 NSSR;        /* 0x20 non-secure status */
    __IOM32 SECSR;       /* 0x24 secure status */
    __IOM32 NSCR;        /* 0x28 non-secure control */
    __IOM32 SECCR;       /* 0x2C secure control */
    __IOM32 ECCR;        /* 0x30 ECC */
    __IM32 OPSR;         /* 0x34 operation status */
    uint32_t RESERVED2[2]; /* 0x38 */
    __IOM32 OPTR;        /* 0x40 option register */
    __IOM32 NSBOOTADD0R; /* 0x44 */
    __IOM32 NSBOOTADD1R; /* 0x48 */
    __IOM32 SECBOOTADD0R; /* 0x4C */
    __IOM32 SECWM1R1;    /* 0x50 */
    __IOM32 SECWM1R2;    /* 0x54 */
    __IOM32 WRP1AR;      /* 0x58 bank 1 write protection area A */
    __IOM32 WRP1BR;      /* 0x5C bank 1 write protection area B */
    __IOM32 SECWM2R1;    /* 0x60 */
    __IOM32 SECWM2R2;    /* 0x64 */
    __IOM32 WRP2AR;      /* 0x68 bank 2 write protection area A */
    __IOM32 WRP2BR;      /* 0x6C bank 2 write protection area B */
} FLASH_TypeDef;

static_assert(sizeof(FLASH_TypeDef) == 0x70, "FLASH register block layout");

#define FLASH ((FLASH_TypeDef*)FLASH_R_BASE)
#endif

/* Offsets, for the model's register table */
#define FLASH_ACR_OFFSET 0x00U
#define FLASH_NSKEYR_OFFSET 0x08U
#define FLASH_SECKEYR_OFFSET 0x0CU
#define FLASH_OPTKEYR_OFFSET 0x10U
#define FLASH_PDKEY1R_OFFSET 0x18U
#define FLASH_PDKEY2R_OFFSET 0x1CU
#define FLASH_NSSR_OFFSET 0x20U
#define FLASH_SECSR_OFFSET 0x24U
#define FLASH_NSCR_OFFSET 0x28U
#define FLASH_SECCR_OFFSET 0x2CU
#define FLASH_ECCR_OFFSET 0x30U
#define FLASH_OPSR_OFFSET 0x34U
#define FLASH_OPTR_OFFSET 0x40U
#define FLASH_NSBOOTADD0R_OFFSET 0x44U
#define FLASH_NSBOOTADD1R_OFFSET 0x48U
#define FLASH_SECBOOTADD0R_OFFSET 0x4CU
#define FLASH_WRP1AR_OFFSET 0x58U
#define FLASH_WRP1BR_OFFSET 0x5CU
#define FLASH_WRP2AR_OFFSET 0x68U
#define FLASH_WRP2BR_OFFSET 0x6CU

/* Unlock sequences */
#define FLASH_KEY1 0x45670123U    /* NSKEYR / SECKEYR, first word */
#define FLASH_KEY2 0xCDEF89ABU    /* second word */
#define FLASH_OPTKEY1 0x08192A3BU /* OPTKEYR, first word */
#define FLASH_OPTKEY2 0x4C5D6E7FU /* second word */

/* FLASH_ACR */
#define FLASH_ACR_LATENCY_Pos 0U
#define FLASH_ACR_LATENCY_Msk (0xFU << FLASH_ACR_LATENCY_Pos)
#define FLASH_ACR_PRFTEN (1U << 8)
#define FLASH_ACR_LPM (1U << 11)
#define FLASH_ACR_PDREQ1 (1U << 12)
#define FLASH_ACR_PDREQ2 (1U << 13)
#define FLASH_ACR_SLEEP_PD (1U << 14)

/* FLASH_NSSR */
#define FLASH_NSSR_EOP (1U << 0)      /* end of operation (write 1 to clear) */
#define FLASH_NSSR_OPERR (1U << 1)    /* operation error */
#define FLASH_NSSR_PROGERR (1U << 3)  /* programming error: target not erased */
#define FLASH_NSSR_WRPERR (1U << 4)   /* write-protection error (also: locked) */
#define FLASH_NSSR_PGAERR (1U << 5)   /* programming alignment error */
#define FLASH_NSSR_SIZERR (1U << 6)   /* size error */
#define FLASH_NSSR_PGSERR (1U << 7)   /* programming sequence error */
#define FLASH_NSSR_OPTWERR (1U << 13) /* option write error */
#define FLASH_NSSR_BSY (1U << 16)     /* operation in progress (read-only) */
#define FLASH_NSSR_WDW (1U << 17)     /* wait data to write (read-only) */
#define FLASH_NSSR_OEM1LOCK (1U << 18)
#define FLASH_NSSR_OEM2LOCK (1U << 19)
#define FLASH_NSSR_PD1 (1U << 20)
#define FLASH_NSSR_PD2 (1U << 21)
/* every write-1-to-clear error flag */
#define FLASH_NSSR_ERRORS                                                                       \
    (FLASH_NSSR_OPERR | FLASH_NSSR_PROGERR | FLASH_NSSR_WRPERR | FLASH_NSSR_PGAERR |            \
     FLASH_NSSR_SIZERR | FLASH_NSSR_PGSERR | FLASH_NSSR_OPTWERR)

/* FLASH_NSCR */
#define FLASH_NSCR_PG (1U << 0)       /* programming */
#define FLASH_NSCR_PER (1U << 1)      /* page erase */
#define FLASH_NSCR_MER1 (1U << 2)     /* bank 1 mass erase */
#define FLASH_NSCR_PNB_Pos 3U
#define FLASH_NSCR_PNB_Msk (0xFFU << FLASH_NSCR_PNB_Pos) /* page number within the bank */
#define FLASH_NSCR_BKER (1U << 11)    /* bank selection for page erase: 1 = bank 2 */
#define FLASH_NSCR_BWR (1U << 14)     /* burst write */
#define FLASH_NSCR_MER2 (1U << 15)    /* bank 2 mass erase */
#define FLASH_NSCR_STRT (1U << 16)    /* start erase */
#define FLASH_NSCR_OPTSTRT (1U << 17) /* start option modification */
#define FLASH_NSCR_EOPIE (1U << 24)
#define FLASH_NSCR_ERRIE (1U << 25)
#define FLASH_NSCR_OBL_LAUNCH (1U << 27) /* reload option bytes (resets the device) */
#define FLASH_NSCR_OPTLOCK (1U << 30)
#define FLASH_NSCR_LOCK (1U << 31)

/* FLASH_OPTR */
#define FLASH_OPTR_RDP_Pos 0U
#define FLASH_OPTR_RDP_Msk (0xFFU << FLASH_OPTR_RDP_Pos)
#define FLASH_OPTR_BOR_LEV_Pos 8U
#define FLASH_OPTR_BOR_LEV_Msk (0x7U << FLASH_OPTR_BOR_LEV_Pos)
#define FLASH_OPTR_nRST_STOP (1U << 12)
#define FLASH_OPTR_nRST_STDBY (1U << 13)
#define FLASH_OPTR_nRST_SHDW (1U << 14)
#define FLASH_OPTR_SRAM1345_RST (1U << 15)
#define FLASH_OPTR_IWDG_SW (1U << 16)
#define FLASH_OPTR_IWDG_STOP (1U << 17)
#define FLASH_OPTR_IWDG_STDBY (1U << 18)
#define FLASH_OPTR_WWDG_SW (1U << 19)
#define FLASH_OPTR_SWAP_BANK (1U << 20)
#define FLASH_OPTR_DUALBANK (1U << 21)
#define FLASH_OPTR_BKPRAM_ECC (1U << 22)
#define FLASH_OPTR_SRAM3_ECC (1U << 23)
#define FLASH_OPTR_SRAM2_ECC (1U << 24)
#define FLASH_OPTR_SRAM2_RST (1U << 25)
#define FLASH_OPTR_nSWBOOT0 (1U << 26)
#define FLASH_OPTR_nBOOT0 (1U << 27)
#define FLASH_OPTR_PA15_PUPEN (1U << 28) /* PA15 pull-up enable */
#define FLASH_OPTR_IO_VDD_HSLV (1U << 29)
#define FLASH_OPTR_IO_VDDIO2_HSLV (1U << 30)
#define FLASH_OPTR_TZEN (1U << 31)

/* FLASH_ECCR: the first ECC error's quad word, held until ECCC/ECCD are cleared */
#define FLASH_ECCR_ADDR_ECC_Pos 0U
#define FLASH_ECCR_ADDR_ECC_Msk (0x1FFFFFU << FLASH_ECCR_ADDR_ECC_Pos) /* byte offset in its bank */
#define FLASH_ECCR_BK_ECC (1U << 21)   /* the error is in bank 2 */
#define FLASH_ECCR_SYSF_ECC (1U << 22) /* the error is in the system flash */
#define FLASH_ECCR_ECCIE (1U << 24)    /* interrupt on a corrected error */
#define FLASH_ECCR_ECCC (1U << 30)     /* one error corrected (write 1 to clear) */
#define FLASH_ECCR_ECCD (1U << 31)     /* two errors detected: NMI (write 1 to clear) */

/* FLASH_OPSR */
#define FLASH_OPSR_ADDR_OP_Pos 0U
#define FLASH_OPSR_ADDR_OP_Msk (0xFFFFFU << FLASH_OPSR_ADDR_OP_Pos)
#define FLASH_OPSR_BK_OP (1U << 21)
#define FLASH_OPSR_SYSF_OP (1U << 22)
#define FLASH_OPSR_CODE_OP_Pos 29U
#define FLASH_OPSR_CODE_OP_Msk (0x7U << FLASH_OPSR_CODE_OP_Pos)

/* Programming units */
#define FLASH_QUAD_WORD_SIZE 16U   /* one programming operation */
#define FLASH_BURST_SIZE 128U      /* eight quad words with BWR */

#endif
