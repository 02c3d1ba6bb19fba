/*
 * SDMMC low-level layer (see stm32u5xx_ll_sdmmc.h): host set-up, FIFO and
 * response access, and the command helpers with their response checks.
 */
#include "stm32u5xx_ll_sdmmc.h"

/*------------------------------------------------------------------- host */

HAL_StatusTypeDef SDMMC_Init(SDMMC_TypeDef* SDMMCx, SDMMC_InitTypeDef Init) {
    // Only the clock divider, power-save, bus width, edge and flow-control fields are replaced;
    // every other CLKCR bit keeps its value. `ClockDiv` is masked to its field, while the other
    // `Init` values are ORed in as given.
    uint32_t keep = SDMMCx->CLKCR & ~(SDMMC_CLKCR_CLKDIV | SDMMC_CLKCR_PWRSAV | SDMMC_CLKCR_WIDBUS |
                                      SDMMC_CLKCR_NEGEDGE | SDMMC_CLKCR_HWFC_EN);
    SDMMCx->CLKCR = keep | Init.ClockEdge | Init.ClockPowerSave | Init.BusWide | Init.HardwareFlowControl |
                    (Init.ClockDiv & SDMMC_CLKCR_CLKDIV);
    return HAL_OK;
}

uint32_t SDMMC_ReadFIFO(SDMMC_TypeDef* SDMMCx) {
    return SDMMCx->FIFO;
}

HAL_StatusTypeDef SDMMC_PowerState_ON(SDMMC_TypeDef* SDMMCx) {
    // Only the PWRCTRL field changes; the other POWER bits are written back unchanged.
    SDMMCx->POWER = (SDMMCx->POWER & ~SDMMC_POWER_PWRCTRL) | SDMMC_POWER_PWRCTRL_ON;
    return HAL_OK;
}

HAL_StatusTypeDef SDMMC_PowerState_OFF(SDMMC_TypeDef* SDMMCx) {
    SDMMCx->POWER = SDMMCx->POWER & ~SDMMC_POWER_PWRCTRL;
    return HAL_OK;
}

uint32_t SDMMC_GetPowerState(SDMMC_TypeDef* SDMMCx) {
    return SDMMCx->POWER & SDMMC_POWER_PWRCTRL;
}

HAL_StatusTypeDef SDMMC_SendCommand(SDMMC_TypeDef* SDMMCx, SDMMC_CmdInitTypeDef* Command) {
    // ARG is written before CMD, so the argument is in place when the CMD write with CPSM enabled
    // issues the command.
    SDMMCx->ARG = Command->Argument;
    // keep CMDTRANS / CMDSTOP as the caller set them up
    uint32_t keep = SDMMCx->CMD & (SDMMC_CMD_CMDTRANS | SDMMC_CMD_CMDSTOP);
    SDMMCx->CMD = keep | (Command->CmdIndex & SDMMC_CMD_CMDINDEX) | Command->Response |
                  Command->WaitForInterrupt | Command->CPSM;
    return HAL_OK;
}

uint32_t SDMMC_GetCommandResponse(SDMMC_TypeDef* SDMMCx) {
    // Only the low six bits of RESPCMD are returned, the command index to compare with the one
    // sent.
    return SDMMCx->RESPCMD & 0x3FU;
}

uint32_t SDMMC_GetResponse(SDMMC_TypeDef* SDMMCx, uint32_t Response) {
    // `Response` is added as a byte offset to RESP1's address, so callers pass the register's
    // offset, not an index.
    return mmio_read32((uint32_t)(uintptr_t)&SDMMCx->RESP1 + Response);
}

HAL_StatusTypeDef SDMMC_ConfigData(SDMMC_TypeDef* SDMMCx, SDMMC_DataInitTypeDef* Data) {
    // Timeout and length are set before DCTRL, whose write may enable the data path via `DPSM`;
    // the other DCTRL bits are kept.
    SDMMCx->DTIMER = Data->DataTimeOut;
    SDMMCx->DLEN = Data->DataLength;
    uint32_t keep = SDMMCx->DCTRL & ~(SDMMC_DCTRL_DTEN | SDMMC_DCTRL_DTDIR | SDMMC_DCTRL_DTMODE |
                                      SDMMC_DCTRL_DBLOCKSIZE);
    SDMMCx->DCTRL = keep | Data->DataBlockSize | Data->TransferDir | Data->TransferMode | Data->DPSM;
    return HAL_OK;
}

/*--------------------------------------------------------- response checks */

// One command; `extra` is CMDTRANS for a command that starts a transfer,
// CMDSTOP for one that ends it, else 0.
static void sdmmc_send(SDMMC_TypeDef* SDMMCx, uint32_t index, uint32_t argument, uint32_t response, uint32_t extra = 0) {
    // Unlike `SDMMC_SendCommand`, CMD is overwritten whole, so CMDTRANS or CMDSTOP is set only
    // when passed in `extra`.
    SDMMCx->ARG = argument;
    SDMMCx->CMD = extra | (index & SDMMC_CMD_CMDINDEX) | response | SDMMC_WAIT_NO | SDMMC_CPSM_ENABLE;
}

// Waits until one of `flags` is up; false after SDMMC_CMDTIMEOUT polls.
static bool sdmmc_wait_flags(SDMMC_TypeDef* SDMMCx, uint32_t flags, uint32_t* sta) {
    // The limit counts polls of STA, not time. A flag counts only once the command path state
    // machine is no longer active.
    for(uint32_t count = SDMMC_CMDTIMEOUT; count > 0; count--) {
        uint32_t status = SDMMCx->STA;
        if((status & flags) != 0U && (status & SDMMC_STA_CPSMACT) == 0U) {
            *sta = status;
            return true;
        }
    }
    return false;
}

static uint32_t sdmmc_resp_none(SDMMC_TypeDef* SDMMCx) {
    uint32_t sta = 0;
    // A command without response finishes at CMDSENT; the static command flags are cleared on
    // success only.
    if(!sdmmc_wait_flags(SDMMCx, SDMMC_STA_CMDSENT, &sta)) return SDMMC_ERROR_TIMEOUT;
    __SDMMC_CLEAR_FLAG(SDMMCx, SDMMC_STATIC_CMD_FLAGS);
    return SDMMC_ERROR_NONE;
}

// Waits for a response; CRC failures count unless `ignore_crc`.
static uint32_t sdmmc_wait_response(SDMMC_TypeDef* SDMMCx, bool ignore_crc) {
    uint32_t sta = 0;
    // A command timeout is checked before a CRC failure, so a status with both reports
    // CMD_RSP_TIMEOUT.
    if(!sdmmc_wait_flags(SDMMCx, SDMMC_STA_CCRCFAIL | SDMMC_STA_CMDREND | SDMMC_STA_CTIMEOUT, &sta)) {
        return SDMMC_ERROR_TIMEOUT;
    }
    if(sta & SDMMC_STA_CTIMEOUT) {
        __SDMMC_CLEAR_FLAG(SDMMCx, SDMMC_STA_CTIMEOUT);
        return SDMMC_ERROR_CMD_RSP_TIMEOUT;
    }
    // With `ignore_crc`, CCRCFAIL is left set and the call succeeds; the caller clears the static
    // flags afterwards.
    if((sta & SDMMC_STA_CCRCFAIL) && !ignore_crc) {
        __SDMMC_CLEAR_FLAG(SDMMCx, SDMMC_STA_CCRCFAIL);
        return SDMMC_ERROR_CMD_CRC_FAIL;
    }
    return SDMMC_ERROR_NONE;
}

// The card status error bits of an R1 response as error bits.
static uint32_t sdmmc_status_errors(uint32_t status) {
    // Only the highest set bit in the list is reported. For example, bits 31 and 22 together give
    // ADDR_OUT_OF_RANGE. A bit in SDMMC_OCR_ERRORBITS that is not listed gives
    // GENERAL_UNKNOWN_ERR.
    if((status & SDMMC_OCR_ERRORBITS) == 0U) return SDMMC_ERROR_NONE;
    if(status & (1U << 31)) return SDMMC_ERROR_ADDR_OUT_OF_RANGE;
    if(status & (1U << 30)) return SDMMC_ERROR_ADDR_MISALIGNED;
    if(status & (1U << 29)) return SDMMC_ERROR_BLOCK_LEN_ERR;
    if(status & (1U << 28)) return SDMMC_ERROR_ERASE_SEQ_ERR;
    if(status & (1U << 27)) return SDMMC_ERROR_BAD_ERASE_PARAM;
    if(status & (1U << 26)) return SDMMC_ERROR_WRITE_PROT_VIOLATION;
    if(status & (1U << 24)) return SDMMC_ERROR_LOCK_UNLOCK_FAILED;
    if(status & (1U << 23)) return SDMMC_ERROR_COM_CRC_FAILED;
    if(status & (1U << 22)) return SDMMC_ERROR_ILLEGAL_CMD;
    if(status & (1U << 21)) return SDMMC_ERROR_CARD_ECC_FAILED;
    if(status & (1U << 20)) return SDMMC_ERROR_CC_ERR;
    if(status & (1U << 18)) return SDMMC_ERROR_STREAM_READ_UNDERRUN;
    if(status & (1U << 17)) return SDMMC_ERROR_STREAM_WRITE_OVERRUN;
    if(status & (1U << 16)) return SDMMC_ERROR_CID_CSD_OVERWRITE;
    if(status & (1U << 15)) return SDMMC_ERROR_WP_ERASE_SKIP;
    if(status & (1U << 14)) return SDMMC_ERROR_CARD_ECC_DISABLED;
    if(status & (1U << 13)) return SDMMC_ERROR_ERASE_RESET;
    if(status & (1U << 3)) return SDMMC_ERROR_AKE_SEQ_ERR;
    return SDMMC_ERROR_GENERAL_UNKNOWN_ERR;
}

static uint32_t sdmmc_resp1(SDMMC_TypeDef* SDMMCx, uint32_t index) {
    uint32_t error = sdmmc_wait_response(SDMMCx, false);
    if(error != SDMMC_ERROR_NONE) return error;
    // A response carrying a different command index than the one sent is reported as a CRC
    // failure.
    if(SDMMC_GetCommandResponse(SDMMCx) != index) {
        __SDMMC_CLEAR_FLAG(SDMMCx, SDMMC_STATIC_CMD_FLAGS);
        return SDMMC_ERROR_CMD_CRC_FAIL;
    }
    __SDMMC_CLEAR_FLAG(SDMMCx, SDMMC_STA_CCRCFAIL | SDMMC_STA_CMDREND | SDMMC_STA_CTIMEOUT | SDMMC_STA_CMDSENT);
    // After a good response, the result is the card status error of the R1 word, or NONE.
    return sdmmc_status_errors(SDMMC_GetResponse(SDMMCx, SDMMC_RESP1));
}

// R1b: the response, then the end of the busy signal on DAT0.
static uint32_t sdmmc_resp1b(SDMMC_TypeDef* SDMMCx, uint32_t index) {
    uint32_t error = sdmmc_resp1(SDMMCx, index);
    // Transport failures return at once; a card status error still waits for the busy signal to
    // end and is returned with it.
    if(error & (SDMMC_ERROR_CMD_RSP_TIMEOUT | SDMMC_ERROR_CMD_CRC_FAIL | SDMMC_ERROR_TIMEOUT)) return error;
    for(uint32_t count = SDMMC_CMDTIMEOUT; count > 0; count--) {
        uint32_t sta = SDMMCx->STA;
        if((sta & SDMMC_STA_BUSYD0) == 0U) {
            __SDMMC_CLEAR_FLAG(SDMMCx, SDMMC_STA_BUSYD0END);
            return error;
        }
    }
    // When DAT0 stays busy for every poll, TIMEOUT is ORed onto any card status error already
    // found.
    return error | SDMMC_ERROR_TIMEOUT;
}

static uint32_t sdmmc_resp2(SDMMC_TypeDef* SDMMCx) {
    uint32_t error = sdmmc_wait_response(SDMMCx, false);
    if(error != SDMMC_ERROR_NONE) return error;
    __SDMMC_CLEAR_FLAG(SDMMCx, SDMMC_STATIC_CMD_FLAGS);
    return SDMMC_ERROR_NONE;
}

// R3 carries no valid CRC: a CRC failure is the normal case.
static uint32_t sdmmc_resp3(SDMMC_TypeDef* SDMMCx) {
    uint32_t error = sdmmc_wait_response(SDMMCx, true);
    if(error != SDMMC_ERROR_NONE) return error;
    __SDMMC_CLEAR_FLAG(SDMMCx, SDMMC_STATIC_CMD_FLAGS);
    return SDMMC_ERROR_NONE;
}

static uint32_t sdmmc_resp6(SDMMC_TypeDef* SDMMCx, uint32_t index, uint16_t* rca) {
    uint32_t error = sdmmc_wait_response(SDMMCx, false);
    if(error != SDMMC_ERROR_NONE) return error;
    if(SDMMC_GetCommandResponse(SDMMCx) != index) {
        __SDMMC_CLEAR_FLAG(SDMMCx, SDMMC_STATIC_CMD_FLAGS);
        return SDMMC_ERROR_CMD_CRC_FAIL;
    }
    __SDMMC_CLEAR_FLAG(SDMMCx, SDMMC_STATIC_CMD_FLAGS);
    uint32_t response = SDMMC_GetResponse(SDMMCx, SDMMC_RESP1);
    if(response & SDMMC_R6_COM_CRC_FAILED) return SDMMC_ERROR_COM_CRC_FAILED;
    if(response & SDMMC_R6_ILLEGAL_CMD) return SDMMC_ERROR_ILLEGAL_CMD;
    if(response & SDMMC_R6_GENERAL_UNKNOWN_ERROR) return SDMMC_ERROR_GENERAL_UNKNOWN_ERR;
    *rca = (uint16_t)(response >> 16);
    return SDMMC_ERROR_NONE;
}

static uint32_t sdmmc_resp7(SDMMC_TypeDef* SDMMCx) {
    uint32_t error = sdmmc_wait_response(SDMMCx, false);
    if(error != SDMMC_ERROR_NONE) return error;
    __SDMMC_CLEAR_FLAG(SDMMCx, SDMMC_STATIC_CMD_FLAGS);
    // The card must echo the check pattern sent by `SDMMC_CmdOperCond` in the low 12 bits of its
    // reply.
    if((SDMMC_GetResponse(SDMMCx, SDMMC_RESP1) & 0xFFFU) != SDMMC_CHECK_PATTERN) return SDMMC_ERROR_GENERAL_UNKNOWN_ERR;
    return SDMMC_ERROR_NONE;
}

/*--------------------------------------------------------------- commands */

uint32_t SDMMC_CmdGoIdleState(SDMMC_TypeDef* SDMMCx) {
    sdmmc_send(SDMMCx, 0, 0, SDMMC_RESPONSE_NO);
    return sdmmc_resp_none(SDMMCx);
}

uint32_t SDMMC_CmdOpCondition(SDMMC_TypeDef* SDMMCx, uint32_t Argument) {
    sdmmc_send(SDMMCx, 1, Argument, SDMMC_RESPONSE_SHORT);
    return sdmmc_resp3(SDMMCx);
}

uint32_t SDMMC_CmdSendCID(SDMMC_TypeDef* SDMMCx) {
    sdmmc_send(SDMMCx, 2, 0, SDMMC_RESPONSE_LONG);
    return sdmmc_resp2(SDMMCx);
}

uint32_t SDMMC_CmdSetRelAdd(SDMMC_TypeDef* SDMMCx, uint16_t* pRCA) {
    sdmmc_send(SDMMCx, 3, 0, SDMMC_RESPONSE_SHORT);
    return sdmmc_resp6(SDMMCx, 3, pRCA);
}

uint32_t SDMMC_CmdSetRelAddMmc(SDMMC_TypeDef* SDMMCx, uint16_t RCA) {
    sdmmc_send(SDMMCx, 3, (uint32_t)RCA << 16, SDMMC_RESPONSE_SHORT);
    return sdmmc_resp1(SDMMCx, 3);
}

uint32_t SDMMC_CmdSwitch(SDMMC_TypeDef* SDMMCx, uint32_t Argument) {
    sdmmc_send(SDMMCx, 6, Argument, SDMMC_RESPONSE_SHORT);
    return sdmmc_resp1b(SDMMCx, 6);
}

uint32_t SDMMC_CmdSelDesel(SDMMC_TypeDef* SDMMCx, uint32_t Addr) {
    sdmmc_send(SDMMCx, 7, Addr, SDMMC_RESPONSE_SHORT);
    return sdmmc_resp1b(SDMMCx, 7);
}

uint32_t SDMMC_CmdOperCond(SDMMC_TypeDef* SDMMCx) {
    sdmmc_send(SDMMCx, 8, SDMMC_CHECK_PATTERN, SDMMC_RESPONSE_SHORT);
    return sdmmc_resp7(SDMMCx);
}

uint32_t SDMMC_CmdSendEXTCSD(SDMMC_TypeDef* SDMMCx, uint32_t Argument) {
    // Same index as `SDMMC_CmdOperCond`, but with CMDTRANS and an R1 check, since here the card
    // answers with a data block.
    sdmmc_send(SDMMCx, 8, Argument, SDMMC_RESPONSE_SHORT, SDMMC_CMD_CMDTRANS);
    return sdmmc_resp1(SDMMCx, 8);
}

uint32_t SDMMC_CmdSendCSD(SDMMC_TypeDef* SDMMCx, uint32_t Argument) {
    sdmmc_send(SDMMCx, 9, Argument, SDMMC_RESPONSE_LONG);
    return sdmmc_resp2(SDMMCx);
}

uint32_t SDMMC_CmdStopTransfer(SDMMC_TypeDef* SDMMCx) {
    sdmmc_send(SDMMCx, 12, 0, SDMMC_RESPONSE_SHORT, SDMMC_CMD_CMDSTOP);
    uint32_t error = sdmmc_resp1b(SDMMCx, 12);
    // the card may have left the sending state by itself: not an error
    if(error == SDMMC_ERROR_ADDR_OUT_OF_RANGE) error = SDMMC_ERROR_NONE;
    return error;
}

uint32_t SDMMC_CmdSendStatus(SDMMC_TypeDef* SDMMCx, uint32_t Argument) {
    sdmmc_send(SDMMCx, 13, Argument, SDMMC_RESPONSE_SHORT);
    return sdmmc_resp1(SDMMCx, 13);
}

uint32_t SDMMC_CmdBlockLength(SDMMC_TypeDef* SDMMCx, uint32_t BlockSize) {
    sdmmc_send(SDMMCx, 16, BlockSize, SDMMC_RESPONSE_SHORT);
    return sdmmc_resp1(SDMMCx, 16);
}

static uint32_t sdmmc_data_command(SDMMC_TypeDef* SDMMCx, uint32_t index, uint32_t address) {
    // CMDTRANS marks each of these commands as the start of a data transfer.
    sdmmc_send(SDMMCx, index, address, SDMMC_RESPONSE_SHORT, SDMMC_CMD_CMDTRANS);
    return sdmmc_resp1(SDMMCx, index);
}

uint32_t SDMMC_CmdReadSingleBlock(SDMMC_TypeDef* SDMMCx, uint32_t ReadAdd) {
    return sdmmc_data_command(SDMMCx, 17, ReadAdd);
}

uint32_t SDMMC_CmdReadMultiBlock(SDMMC_TypeDef* SDMMCx, uint32_t ReadAdd) {
    return sdmmc_data_command(SDMMCx, 18, ReadAdd);
}

uint32_t SDMMC_CmdWriteSingleBlock(SDMMC_TypeDef* SDMMCx, uint32_t WriteAdd) {
    return sdmmc_data_command(SDMMCx, 24, WriteAdd);
}

uint32_t SDMMC_CmdWriteMultiBlock(SDMMC_TypeDef* SDMMCx, uint32_t WriteAdd) {
    return sdmmc_data_command(SDMMCx, 25, WriteAdd);
}

uint32_t SDMMC_CmdAppCommand(SDMMC_TypeDef* SDMMCx, uint32_t Argument) {
    sdmmc_send(SDMMCx, 55, Argument, SDMMC_RESPONSE_SHORT);
    return sdmmc_resp1(SDMMCx, 55);
}

uint32_t SDMMC_CmdBusWidth(SDMMC_TypeDef* SDMMCx, uint32_t BusWidth) {
    sdmmc_send(SDMMCx, 6, BusWidth, SDMMC_RESPONSE_SHORT);
    // Index 6 again, as in `SDMMC_CmdSwitch`, but checked as plain R1 with no busy wait.
    return sdmmc_resp1(SDMMCx, 6);
}

uint32_t SDMMC_CmdStatusRegister(SDMMC_TypeDef* SDMMCx) {
    // Index 13 as in `SDMMC_CmdSendStatus`, but with CMDTRANS because this form starts a data
    // transfer.
    sdmmc_send(SDMMCx, 13, 0, SDMMC_RESPONSE_SHORT, SDMMC_CMD_CMDTRANS);
    return sdmmc_resp1(SDMMCx, 13);
}

uint32_t SDMMC_CmdAppOperCommand(SDMMC_TypeDef* SDMMCx, uint32_t Argument) {
    sdmmc_send(SDMMCx, 41, Argument, SDMMC_RESPONSE_SHORT);
    // Checked as R3 like `SDMMC_CmdOpCondition`, so a CRC failure on the reply is accepted.
    return sdmmc_resp3(SDMMCx);
}

uint32_t SDMMC_CmdSendSCR(SDMMC_TypeDef* SDMMCx) {
    // CMDTRANS because the card answers this command with a data block.
    sdmmc_send(SDMMCx, 51, 0, SDMMC_RESPONSE_SHORT, SDMMC_CMD_CMDTRANS);
    return sdmmc_resp1(SDMMCx, 51);
}
