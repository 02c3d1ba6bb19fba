#pragma once

// SSD1320 OLED controller on SPI1 (transmit only), with its data/command
// select and panel supply lines. The panel is 160 x 80 pixels at 4 bits a
// pixel: a frame is 6400 bytes, two pixels a byte, the left one in the low
// nibble.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <kivo_hal_spi.h>

#define SSD1320_WIDTH       160
#define SSD1320_HEIGHT      80
#define SSD1320_FRAME_BYTES (SSD1320_WIDTH * SSD1320_HEIGHT / 2)

// Command codes as the driver sends them.
typedef enum {
    Cmd1320_MemoryMode = 0x20,
    Cmd1320_ColumnAddress = 0x21,
    Cmd1320_RowAddress = 0x22,
    Cmd1320_ContrastControl = 0x81,
    Cmd1320_SegmentRemap0 = 0xA0,
    Cmd1320_SegmentRemap1 = 0xA1,
    Cmd1320_DisplayStartLine = 0xA2,
    Cmd1320_DisplayModeNormal = 0xA4,
    Cmd1320_DisplayModeAllOn = 0xA5,
    Cmd1320_DisplayModeAllOff = 0xA6,
    Cmd1320_DisplayModeInverse = 0xA7,
    Cmd1320_MultiplexRatio = 0xA8,
    Cmd1320_IREFSelect = 0xAD,
    Cmd1320_DisplayOff = 0xAE,
    Cmd1320_DisplayOn = 0xAF,
    Cmd1320_PrechargeVoltage = 0xBC,
    Cmd1320_GrayScaleTable = 0xBE,
    Cmd1320_ComOutputScanDirNormal = 0xC0,
    Cmd1320_ComOutputScanDirRemap = 0xC8,
    Cmd1320_DisplayOffset = 0xD3,
    Cmd1320_DisplayClockDiv = 0xD5,
    Cmd1320_DisplayEnhancement = 0xD8,
    Cmd1320_PhaseLength = 0xD9,
    Cmd1320_SegPinsHardwareConfig = 0xDA,
    Cmd1320_VCOMHDeselectLevel = 0xDB,
} Cmd1320;

// The initialisation table: a length byte n (0..15) and n + 1 command bytes
// sent as one transfer; 0xFE and a delay in milliseconds; 0xFF ends it.
extern const uint8_t display_init_table_ssd1320[66];

// Supply off, pins set up, the table sent, the memory cleared, supply on,
// display on.
void ssd1320_init(void);
// One command transfer: data/command low, `len` bytes.
void ssd1320_send_command(KivoHalSpiBusHandle* handle, uint8_t* command, size_t len);
// Writes a whole packed frame (SSD1320_FRAME_BYTES) into the panel memory.
void ssd1320_draw(const uint8_t* buf);
// Zeroes the panel memory.
void ssd1320_clear(void);
void ssd1320_set_contrast(uint8_t contrast);
// true: display off; false: display on.
void ssd1320_sleep_mode(bool sleep);
// Runs an initialisation table (exposed for tests of its encoding): a length
// above 15 or a table without its end byte within `size` is a fatal check.
void ssd1320_run_table(const uint8_t* table, size_t size);
