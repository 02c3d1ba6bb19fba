#pragma once

// Puts a co-processor bootloader model's reset and boot-mode lines on the
// power stand-in's hook (its UART is on USART2's serial link already). Null
// takes it off. The model stays owned by the caller.
// Stand-in. Removed by: board layer II (pins: the co-processor reset and boot lines).

#include <coproc_bootloader.h>

void standin_coproc_attach(CoprocBootloader* model);
