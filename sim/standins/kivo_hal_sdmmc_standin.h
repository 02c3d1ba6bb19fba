#pragma once

// STAND-IN for the SD/MMC host driver: serves the kivo_hal_sdmmc_* calls
// straight from the SD card model, without the host's registers. Removed
// when the SDMMC driver and its register model exist.

#include "sd_card.h"

// Puts a card into the slot (null empties it). The card stays owned by the caller.
void kivo_hal_sdmmc_standin_attach(SdCard* card);

SdCard* kivo_hal_sdmmc_standin_card(void);
