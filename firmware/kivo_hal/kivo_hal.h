#pragma once

// Board bring-up of the t21 board.

// Before the kernel starts: core, MPU, early clock, buses, DMA, pins, OS
// tick, SPI and I2C bus objects, RTC clock source, backup NVM, identity.
void kivo_hal_init_early(void);

// First thing on the Init thread: clock tree, serial ports and the log
// port, NVM report, SD/MMC host, random, RTC, interrupts, flash, SPI, I2C,
// USB supply, audio interface.
void kivo_hal_init(void);
