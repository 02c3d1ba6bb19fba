/*
 * SDMMC low-level layer: the chip vendor's command helpers for the SD/MMC
 * host, as our own small versions of exactly the functions the board's
 * driver calls, written against the register cells of stm32u5xx_sdmmc.h.
 *
 * A command helper sends one command and waits (bounded by
 * SDMMC_CMDTIMEOUT polls of the status register) for its response, checks
 * it as its response type requires and returns SDMMC_ERROR_NONE or the
 * SDMMC_ERROR_* bits of what went wrong: the host's own flags (time-out,
 * CRC) and, for R1 responses, the card status error bits.
 */
#ifndef STM32U5XX_LL_SDMMC_H
#define STM32U5XX_LL_SDMMC_H

#include <stdint.h>

#include <stm32u5xx_sdmmc.h>

#ifndef HAL_STATUS_TYPEDEF_DEFINED
#define HAL_STATUS_TYPEDEF_DEFINED
typedef enum {
    HAL_OK = 0x00U,
    HAL_ERROR = 0x01U,
    HAL_BUSY = 0x02U,
    HAL_TIMEOUT = 0x03U,
} HAL_StatusTypeDef;
#endif

/* Error bits, host and card */
#define SDMMC_ERROR_NONE 0x00000000U
#define SDMMC_ERROR_CMD_CRC_FAIL 0x00000001U
#define SDMMC_ERROR_DATA_CRC_FAIL 0x00000002U
#define SDMMC_ERROR_CMD_RSP_TIMEOUT 0x00000004U
#define SDMMC_ERROR_DATA_TIMEOUT 0x00000008U
#define SDMMC_ERROR_TX_UNDERRUN 0x00000010U
#define SDMMC_ERROR_RX_OVERRUN 0x00000020U
#define SDMMC_ERROR_ADDR_MISALIGNED 0x00000040U
#define SDMMC_ERROR_BLOCK_LEN_ERR 0x00000080U
#define SDMMC_ERROR_ERASE_SEQ_ERR 0x00000100U
#define SDMMC_ERROR_BAD_ERASE_PARAM 0x00000200U
#define SDMMC_ERROR_WRITE_PROT_VIOLATION 0x00000400U
#define SDMMC_ERROR_LOCK_UNLOCK_FAILED 0x00000800U
#define SDMMC_ERROR_COM_CRC_FAILED 0x00001000U
#define SDMMC_ERROR_ILLEGAL_CMD 0x00002000U
#define SDMMC_ERROR_CARD_ECC_FAILED 0x00004000U
#define SDMMC_ERROR_CC_ERR 0x00008000U
#define SDMMC_ERROR_GENERAL_UNKNOWN_ERR 0x00010000U
#define SDMMC_ERROR_STREAM_READ_UNDERRUN 0x00020000U
#define SDMMC_ERROR_STREAM_WRITE_OVERRUN 0x00040000U
#define SDMMC_ERROR_CID_CSD_OVERWRITE 0x00080000U
#define SDMMC_ERROR_WP_ERASE_SKIP 0x00100000U
#define SDMMC_ERROR_CARD_ECC_DISABLED 0x00200000U
#define SDMMC_ERROR_ERASE_RESET 0x00400000U
#define SDMMC_ERROR_AKE_SEQ_ERR 0x00800000U
#define SDMMC_ERROR_INVALID_VOLTRANGE 0x01000000U
#define SDMMC_ERROR_ADDR_OUT_OF_RANGE 0x02000000U
#define SDMMC_ERROR_REQUEST_NOT_APPLICABLE 0x04000000U
#define SDMMC_ERROR_INVALID_PARAMETER 0x08000000U
#define SDMMC_ERROR_UNSUPPORTED_FEATURE 0x10000000U
#define SDMMC_ERROR_BUSY 0x20000000U
#define SDMMC_ERROR_DMA 0x40000000U
#define SDMMC_ERROR_TIMEOUT 0x80000000U

/* Response types as CMD.WAITRESP encodes them */
#define SDMMC_RESPONSE_NO 0x00000000U
#define SDMMC_RESPONSE_SHORT SDMMC_CMD_WAITRESP_0
#define SDMMC_RESPONSE_LONG SDMMC_CMD_WAITRESP
#define SDMMC_WAIT_NO 0x00000000U
#define SDMMC_CPSM_ENABLE SDMMC_CMD_CPSMEN

#define SDMMC_RESP1 0x00000000U
#define SDMMC_RESP2 0x00000004U
#define SDMMC_RESP3 0x00000008U
#define SDMMC_RESP4 0x0000000CU

/* Host settings */
#define SDMMC_CLOCK_EDGE_RISING 0x00000000U
#define SDMMC_CLOCK_POWER_SAVE_DISABLE 0x00000000U
#define SDMMC_CLOCK_POWER_SAVE_ENABLE SDMMC_CLKCR_PWRSAV
#define SDMMC_BUS_WIDE_1B 0x00000000U
#define SDMMC_BUS_WIDE_4B SDMMC_CLKCR_WIDBUS_0
#define SDMMC_BUS_WIDE_8B SDMMC_CLKCR_WIDBUS_1
#define SDMMC_HARDWARE_FLOW_CONTROL_ENABLE SDMMC_CLKCR_HWFC_EN

/* Data path */
#define SDMMC_DATABLOCK_SIZE_8B (3U << 4)
#define SDMMC_DATABLOCK_SIZE_64B (6U << 4)
#define SDMMC_DATABLOCK_SIZE_512B (9U << 4)
#define SDMMC_TRANSFER_DIR_TO_CARD 0x00000000U
#define SDMMC_TRANSFER_DIR_TO_SDMMC SDMMC_DCTRL_DTDIR
#define SDMMC_TRANSFER_MODE_BLOCK 0x00000000U
#define SDMMC_DPSM_DISABLE 0x00000000U
#define SDMMC_DPSM_ENABLE SDMMC_DCTRL_DTEN

/* Polls of the status register a command may take */
#define SDMMC_CMDTIMEOUT 5000000U

/* Card status bits of an R1 response */
#define SDMMC_OCR_ERRORBITS 0xFDFFE008U
#define SDMMC_R6_GENERAL_UNKNOWN_ERROR 0x00002000U
#define SDMMC_R6_ILLEGAL_CMD 0x00004000U
#define SDMMC_R6_COM_CRC_FAILED 0x00008000U
#define SDMMC_CHECK_PATTERN 0x000001AAU
#define SDMMC_VOLTAGE_WINDOW_SD 0x80100000U
#define SDMMC_HIGH_CAPACITY 0x40000000U
#define SDMMC_STATIC_CMD_FLAGS                                                                     \
    (SDMMC_STA_CCRCFAIL | SDMMC_STA_CTIMEOUT | SDMMC_STA_CMDREND | SDMMC_STA_CMDSENT |             \
     SDMMC_STA_BUSYD0END)
#define SDMMC_STATIC_DATA_FLAGS                                                                    \
    (SDMMC_STA_DCRCFAIL | SDMMC_STA_DTIMEOUT | SDMMC_STA_TXUNDERR | SDMMC_STA_RXOVERR |            \
     SDMMC_STA_DATAEND | SDMMC_STA_DHOLD | SDMMC_STA_DBCKEND | SDMMC_STA_DABORT |                  \
     SDMMC_STA_IDMATE | SDMMC_STA_IDMABTC)
#define SDMMC_STATIC_FLAGS SDMMC_ICR_STATIC_MASK

typedef struct {
    uint32_t ClockEdge;
    uint32_t ClockPowerSave;
    uint32_t BusWide;
    uint32_t HardwareFlowControl;
    uint32_t ClockDiv; /* card clock = kernel clock / (2 x ClockDiv); 0: kernel clock */
} SDMMC_InitTypeDef;

typedef struct {
    uint32_t Argument;
    uint32_t CmdIndex;
    uint32_t Response;
    uint32_t WaitForInterrupt;
    uint32_t CPSM;
} SDMMC_CmdInitTypeDef;

typedef struct {
    uint32_t DataTimeOut; /* card clock periods */
    uint32_t DataLength; /* bytes */
    uint32_t DataBlockSize;
    uint32_t TransferDir;
    uint32_t TransferMode;
    uint32_t DPSM;
} SDMMC_DataInitTypeDef;

#define __SDMMC_GET_FLAG(INSTANCE, FLAG) (((INSTANCE)->STA & (FLAG)) != 0U)
#define __SDMMC_CLEAR_FLAG(INSTANCE, FLAG) ((INSTANCE)->ICR = (FLAG))
#define __SDMMC_ENABLE_IT(INSTANCE, IT) ((INSTANCE)->MASK |= (IT))
#define __SDMMC_DISABLE_IT(INSTANCE, IT) ((INSTANCE)->MASK &= ~(IT))
#define __SDMMC_CMDTRANS_ENABLE(INSTANCE) ((INSTANCE)->CMD |= SDMMC_CMD_CMDTRANS)
#define __SDMMC_CMDTRANS_DISABLE(INSTANCE) ((INSTANCE)->CMD &= ~SDMMC_CMD_CMDTRANS)
#define __SDMMC_CMDSTOP_ENABLE(INSTANCE) ((INSTANCE)->CMD |= SDMMC_CMD_CMDSTOP)
#define __SDMMC_CMDSTOP_DISABLE(INSTANCE) ((INSTANCE)->CMD &= ~SDMMC_CMD_CMDSTOP)

/* Host */
HAL_StatusTypeDef SDMMC_Init(SDMMC_TypeDef* SDMMCx, SDMMC_InitTypeDef Init);
uint32_t SDMMC_ReadFIFO(SDMMC_TypeDef* SDMMCx);
HAL_StatusTypeDef SDMMC_PowerState_ON(SDMMC_TypeDef* SDMMCx);
HAL_StatusTypeDef SDMMC_PowerState_OFF(SDMMC_TypeDef* SDMMCx);
uint32_t SDMMC_GetPowerState(SDMMC_TypeDef* SDMMCx);
HAL_StatusTypeDef SDMMC_SendCommand(SDMMC_TypeDef* SDMMCx, SDMMC_CmdInitTypeDef* Command);
uint32_t SDMMC_GetCommandResponse(SDMMC_TypeDef* SDMMCx);
uint32_t SDMMC_GetResponse(SDMMC_TypeDef* SDMMCx, uint32_t Response);
HAL_StatusTypeDef SDMMC_ConfigData(SDMMC_TypeDef* SDMMCx, SDMMC_DataInitTypeDef* Data);

/* Commands */
uint32_t SDMMC_CmdGoIdleState(SDMMC_TypeDef* SDMMCx);                       /* CMD0 */
uint32_t SDMMC_CmdOpCondition(SDMMC_TypeDef* SDMMCx, uint32_t Argument);    /* CMD1, R3 */
uint32_t SDMMC_CmdSendCID(SDMMC_TypeDef* SDMMCx);                           /* CMD2, R2 */
uint32_t SDMMC_CmdSetRelAdd(SDMMC_TypeDef* SDMMCx, uint16_t* pRCA);         /* CMD3 SD, R6 */
uint32_t SDMMC_CmdSetRelAddMmc(SDMMC_TypeDef* SDMMCx, uint16_t RCA);        /* CMD3 MMC, R1 */
uint32_t SDMMC_CmdSwitch(SDMMC_TypeDef* SDMMCx, uint32_t Argument);         /* CMD6 MMC, R1b */
uint32_t SDMMC_CmdSelDesel(SDMMC_TypeDef* SDMMCx, uint32_t Addr);           /* CMD7, R1b */
uint32_t SDMMC_CmdOperCond(SDMMC_TypeDef* SDMMCx);                          /* CMD8 SD, R7 */
uint32_t SDMMC_CmdSendEXTCSD(SDMMC_TypeDef* SDMMCx, uint32_t Argument);     /* CMD8 MMC, R1 + data */
uint32_t SDMMC_CmdSendCSD(SDMMC_TypeDef* SDMMCx, uint32_t Argument);        /* CMD9, R2 */
uint32_t SDMMC_CmdStopTransfer(SDMMC_TypeDef* SDMMCx);                      /* CMD12, R1b */
uint32_t SDMMC_CmdSendStatus(SDMMC_TypeDef* SDMMCx, uint32_t Argument);     /* CMD13, R1 */
uint32_t SDMMC_CmdBlockLength(SDMMC_TypeDef* SDMMCx, uint32_t BlockSize);   /* CMD16, R1 */
uint32_t SDMMC_CmdReadSingleBlock(SDMMC_TypeDef* SDMMCx, uint32_t ReadAdd); /* CMD17 */
uint32_t SDMMC_CmdReadMultiBlock(SDMMC_TypeDef* SDMMCx, uint32_t ReadAdd);  /* CMD18 */
uint32_t SDMMC_CmdWriteSingleBlock(SDMMC_TypeDef* SDMMCx, uint32_t WriteAdd); /* CMD24 */
uint32_t SDMMC_CmdWriteMultiBlock(SDMMC_TypeDef* SDMMCx, uint32_t WriteAdd);  /* CMD25 */
uint32_t SDMMC_CmdAppCommand(SDMMC_TypeDef* SDMMCx, uint32_t Argument);     /* CMD55, R1 */
uint32_t SDMMC_CmdBusWidth(SDMMC_TypeDef* SDMMCx, uint32_t BusWidth);       /* ACMD6, R1 */
uint32_t SDMMC_CmdStatusRegister(SDMMC_TypeDef* SDMMCx);                    /* ACMD13, R1 */
uint32_t SDMMC_CmdAppOperCommand(SDMMC_TypeDef* SDMMCx, uint32_t Argument); /* ACMD41, R3 */
uint32_t SDMMC_CmdSendSCR(SDMMC_TypeDef* SDMMCx);                           /* ACMD51, R1 */

#endif
