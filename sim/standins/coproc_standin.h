#pragma once

// Puts a co-processor bootloader model on the board: its UART on USART2's
// wire, its reset and boot-mode lines on the power stand-in's hook. Null
// takes it off. The model stays owned by the caller.

#include <coproc_bootloader.h>

void standin_coproc_attach(CoprocBootloader* model);

// The send function a model needs to reach USART2.
void standin_coproc_send(const uint8_t* data, size_t size, uint32_t rate);
