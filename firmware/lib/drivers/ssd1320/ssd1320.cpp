// SSD1320 OLED controller driver: command transfers with data/command low,
// frames with it high, all on the back display's handle of SPI1.

#include "ssd1320.h"

#include <string.h>

#include <kivo.h>
#include <kivo_hal_gpio.h>

#define SSD1320_SPI_TIMEOUT_MS 100
// In command tables, a length byte of 0xFE means the next byte is a pause in milliseconds, and
// 0xFF ends the table.
#define SSD1320_TABLE_DELAY    0xFE
#define SSD1320_TABLE_END      0xFF
// A clear streams 200 chunks of 32 zero bytes, 6400 bytes in all, from one small static buffer.
#define SSD1320_CLEAR_CHUNK    32
#define SSD1320_CLEAR_CHUNKS   200

// clang-format off
const uint8_t display_init_table_ssd1320[66] = {
    0, Cmd1320_DisplayOff,
    1, Cmd1320_DisplayClockDiv, 0x22,
    1, Cmd1320_MultiplexRatio, 0x4F, // 80 rows
    1, Cmd1320_DisplayOffset, 0x78,
    1, Cmd1320_DisplayStartLine, 0x00,
    0, Cmd1320_SegmentRemap1,
    0, Cmd1320_ComOutputScanDirNormal,
    1, Cmd1320_SegPinsHardwareConfig, 0x32,
    1, Cmd1320_ContrastControl, 0x27,
    1, Cmd1320_PrechargeVoltage, 0x10,
    1, Cmd1320_PhaseLength, 0x42,
    1, Cmd1320_VCOMHDeselectLevel, 0x30,
    1, Cmd1320_IREFSelect, 0x10,
    3, Cmd1320_DisplayEnhancement, 0xD5, 0xF0, 0x21,
    15, Cmd1320_GrayScaleTable, 0x00, 0x02, 0x04, 0x06, 0x09, 0x0D, 0x11, 0x15, 0x19, 0x1E, 0x24, 0x2A, 0x31,
        0x38, 0x3F,
    1, Cmd1320_MemoryMode, 0x00,
    0, Cmd1320_DisplayModeNormal,
    0, Cmd1320_DisplayModeAllOff,
    SSD1320_TABLE_END,
};
// clang-format on

// The whole panel: columns 0..79 (two pixels each), rows 0..159.
static const uint8_t ssd1320_window[] = {Cmd1320_ColumnAddress, 0x00, 0x4F, Cmd1320_RowAddress, 0x00, 0x9F};

// Data/command is driven low before the bus is acquired, so the bytes are taken as a command and
// its parameters.
void ssd1320_send_command(KivoHalSpiBusHandle* handle, uint8_t* command, size_t len) {
    kivo_hal_gpio_write(&gpio_back_display_dc, false);
    kivo_hal_spi_acquire(handle);
    kivo_hal_spi_bus_tx(handle, command, len, SSD1320_SPI_TIMEOUT_MS);
    kivo_hal_spi_release(handle);
}

// Each table entry is a parameter count n, the command byte and n parameters, and its n + 1 bytes
// go out in one transfer. So "1, ContrastControl, 0x27" sends two bytes, and the 15-parameter
// grey-scale entry fills the 16-byte buffer.
void ssd1320_run_table(const uint8_t* table, size_t size) {
    size_t i = 0;
    while(true) {
        // the end byte must come before the table does
        kivo_check(i < size);
        uint8_t length = table[i++];
        if(length == SSD1320_TABLE_END) break;
        if(length == SSD1320_TABLE_DELAY) {
            kivo_check(i < size);
            kivo_delay_ms(table[i++]);
            continue;
        }
        // A count above 15 would overflow the local buffer, and a truncated entry would read past
        // the table; both stop at a fatal check.
        kivo_check(length <= 15);
        kivo_check(i + length + 1 <= size);
        uint8_t command[16];
        memcpy(command, &table[i], (size_t)length + 1);
        ssd1320_send_command(&kivo_hal_spi_bus_handle_back_display, command, (size_t)length + 1);
        i += (size_t)length + 1;
    }
}

void ssd1320_draw(const uint8_t* buf) {
    KivoHalSpiBusHandle* handle = &kivo_hal_spi_bus_handle_back_display;
    // The bus is held across the window and the frame so no other transfer falls between them;
    // data/command goes low for the window and high for the pixels.
    kivo_hal_spi_acquire(handle);
    kivo_hal_gpio_write(&gpio_back_display_dc, false);
    kivo_hal_spi_bus_tx(handle, ssd1320_window, sizeof(ssd1320_window), SSD1320_SPI_TIMEOUT_MS);
    kivo_hal_gpio_write(&gpio_back_display_dc, true);
    kivo_hal_spi_bus_tx(handle, buf, SSD1320_FRAME_BYTES, SSD1320_SPI_TIMEOUT_MS);
    kivo_hal_spi_release(handle);
}

void ssd1320_clear(void) {
    static const uint8_t zeros[SSD1320_CLEAR_CHUNK] = {0};
    KivoHalSpiBusHandle* handle = &kivo_hal_spi_bus_handle_back_display;
    kivo_hal_spi_acquire(handle);
    kivo_hal_gpio_write(&gpio_back_display_dc, false);
    kivo_hal_spi_bus_tx(handle, ssd1320_window, sizeof(ssd1320_window), SSD1320_SPI_TIMEOUT_MS);
    kivo_hal_gpio_write(&gpio_back_display_dc, true);
    for(int i = 0; i < SSD1320_CLEAR_CHUNKS; i++) {
        kivo_hal_spi_bus_tx(handle, zeros, sizeof(zeros), SSD1320_SPI_TIMEOUT_MS);
    }
    kivo_hal_spi_release(handle);
}

void ssd1320_set_contrast(uint8_t contrast) {
    uint8_t command[] = {Cmd1320_ContrastControl, contrast};
    ssd1320_send_command(&kivo_hal_spi_bus_handle_back_display, command, sizeof(command));
}

void ssd1320_sleep_mode(bool sleep) {
    // Sleeping sends DisplayOff and waking sends DisplayOn, each as a single command byte.
    uint8_t command[] = {(uint8_t)(sleep ? Cmd1320_DisplayOff : Cmd1320_DisplayOn)};
    ssd1320_send_command(&kivo_hal_spi_bus_handle_back_display, command, sizeof(command));
}

void ssd1320_init(void) {
    // The panel supply stays off while the controller is configured and its RAM is zeroed, and is
    // switched on only afterwards, so the panel lights with a blank frame.
    kivo_hal_gpio_init(&gpio_back_display_vcc_en, GpioModeOutputPushPull, GpioPullNo, GpioSpeedMedium);
    kivo_hal_gpio_write(&gpio_back_display_vcc_en, false);
    // Data/command is set high, the data level, before the pin is set up as an output.
    kivo_hal_gpio_write(&gpio_back_display_dc, true);
    kivo_hal_gpio_init(&gpio_back_display_dc, GpioModeOutputPushPull, GpioPullUp, GpioSpeedMedium);
    kivo_delay_ms(1);

    ssd1320_run_table(display_init_table_ssd1320, sizeof(display_init_table_ssd1320));
    ssd1320_clear();

    kivo_hal_gpio_write(&gpio_back_display_vcc_en, true);
    kivo_delay_ms(5);
    ssd1320_sleep_mode(false);
    kivo_delay_ms(10);
}
