/*
 * The board of hardware target 21 as it is simulated today: what it is made
 * of, in power-up order, and the model kinds its rows name.
 *
 * Stand-ins (sim/standins) take the place of board drivers that are not
 * written yet; their rows say so and have no registers on the bus.
 */
#include "sim_board.h"

#include <sys/stat.h>

#include <FreeRTOS.h>
#include <coproc_standin.h>
#include <display_standin.h>
#include <kivo_hal_gpio_standin.h>
#include <kivo_hal_serial.h>
#include <sim_flash.h>
#include <sim_icache.h>
#include <sim_sdmmc.h>
#include <standins.h>
#include <stm32u5xx.h>

namespace {

/* ------------------------------------------------------------ model kinds */

// The kernel's memory: the port forgets every task, timer and count.
void kernel_power_up(SimBoard&, const SimBoardPart&) { vPortResetState(); }
const SimModelClass kernel_class = {"kernel memory", nullptr, kernel_power_up, nullptr};

// The SRAM region the board layer hands to the heap (stand-in).
void sram_heap_power_up(SimBoard&, const SimBoardPart&) { standin_memory_power_up(); }
const SimModelClass sram_heap_class = {"SRAM heap region (stand-in)", nullptr, sram_heap_power_up, nullptr};

// The interrupt registry's slots (stand-in), in the image's memory.
void interrupt_registry_power_up(SimBoard&, const SimBoardPart&) { standin_interrupt_power_up(); }
const SimModelClass interrupt_registry_class = {"interrupt registry (stand-in)", nullptr, interrupt_registry_power_up,
                                                nullptr};

// The flash controller with its array, OTP area and flash-size register.
bool flash_attach(SimBoard& board, const SimBoardPart&, std::string& error) {
  if (board.setup.flash.empty()) {
    sim_flash_array();  // the array in host memory, erased at first use
    return true;
  }
  if (!sim_flash_use_file(board.setup.flash, error)) {
    return false;
  }
  board.flash_file = true;
  return true;
}
void flash_power_up(SimBoard&, const SimBoardPart& part) { sim_flash_power_up(part.base, part.irq); }
void flash_detach(SimBoard& board, const SimBoardPart&) {
  // the file already holds every programmed byte; this only lets it go
  if (board.flash_file) {
    sim_flash_use_memory();
  }
  board.flash_file = false;
}
const SimModelClass flash_class = {"flash controller", flash_attach, flash_power_up, flash_detach};

// The factory's identity record in the OTP area, provisioned when the
// scenario names a hardware target.
bool identity_attach(SimBoard& board, const SimBoardPart&, std::string&) {
  if (board.setup.hw_target >= 0) {
    sim_board_identity_provision((uint8_t)board.setup.hw_target);
  }
  return true;
}
const SimModelClass identity_class = {"OTP identity record", identity_attach, nullptr, nullptr};

// The instruction cache, on the code bus in front of the flash array.
void icache_power_up(SimBoard&, const SimBoardPart& part) {
  sim_flash_attach_cache(sim_icache_power_up(part.base));
}
const SimModelClass icache_class = {"instruction cache", nullptr, icache_power_up, nullptr};

// A serial port of the serial driver's stand-in.
void serial_power_up(SimBoard&, const SimBoardPart& part) {
  standin_serial_port_power_up(part.unit, part.irq);
}
const SimModelClass serial_class = {"serial port (stand-in)", nullptr, serial_power_up, nullptr};

// The SD/MMC host interface.
void sdmmc_power_up(SimBoard&, const SimBoardPart& part) { sim_sdmmc_power_up(part.base, part.irq); }
const SimModelClass sdmmc_class = {"SD/MMC host", nullptr, sdmmc_power_up, nullptr};

// The card in SDMMC1's slot: an SD card or an eMMC over the image file.
bool sd_card_attach(SimBoard& board, const SimBoardPart&, std::string& error) {
  if (!board.setup.card.empty()) {
    board.card = sd_card_open(board.setup.card, error, board.setup.card_kind);
    if (board.card == nullptr) {
      return false;
    }
    board.card->faults = board.setup.card_faults;
  }
  sim_sdmmc_insert(board.card);
  return true;
}
void sd_card_power_up(SimBoard& board, const SimBoardPart&) {
  if (board.card != nullptr) {
    board.card->power_up();
  }
}
void sd_card_detach(SimBoard& board, const SimBoardPart&) {
  sim_sdmmc_insert(nullptr);
  sd_card_close(board.card);
  board.card = nullptr;
}
const SimModelClass sd_card_class = {"SD card", sd_card_attach, sd_card_power_up, sd_card_detach};

// The co-processor's ROM bootloader on USART2's wire and on its reset and
// boot-mode lines.
bool coproc_attach(SimBoard& board, const SimBoardPart&, std::string& error) {
  if (!board.setup.coproc) {
    return true;
  }
  const std::string& folder = board.setup.coproc_config.folder;
  if (!folder.empty()) {
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) {
      mkdir(folder.c_str(), 0777);
    }
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      error = "--coproc: " + folder + " is not a folder";
      return false;
    }
  }
  board.coproc.reset(
      new CoprocBootloader(board.setup.coproc_config, *standin_serial_link(KivoHalSerialIdUsart2)));
  standin_coproc_attach(board.coproc.get());
  return true;
}
void coproc_detach(SimBoard& board, const SimBoardPart&) {
  standin_coproc_attach(nullptr);
  board.coproc.reset();
}
const SimModelClass coproc_class = {"SiWx917 ROM bootloader", coproc_attach, nullptr, coproc_detach};

// The chip's pins as nets of the board (pin stand-in): every pin an input
// again at each power-up.
void gpio_power_up(SimBoard&, const SimBoardPart&) { standin_gpio_power_up(); }
const SimModelClass gpio_class = {"pins (stand-in)", nullptr, gpio_power_up, nullptr};

void spi_power_up(SimBoard&, const SimBoardPart&) { standin_spi1_power_up(); }
const SimModelClass spi_class = {"SPI bus (stand-in)", nullptr, spi_power_up, nullptr};

// The PNG pictures of the panels, made with the first panel that needs them.
bool frames_attach(SimBoard& board, std::string& error) {
  if (board.setup.frames.empty() || board.frames) {
    return true;
  }
  if (!SimFrameWriter::check(board.setup.frames, board.setup.frames_scale, error)) {
    return false;
  }
  board.frames.reset(new SimFrameWriter(board.setup.frames, board.setup.frames_scale));
  return true;
}

// The back display: SSD1320 on SPI1 behind PA6, D/C PC4, supply enable PC0,
// frame signal PC5.
bool oled_attach(SimBoard& board, const SimBoardPart&, std::string& error) {
  if (!frames_attach(board, error)) {
    return false;
  }
  board.oled.reset(new Ssd1320Model(*standin_gpio_net('A', 6, SimPull::Up), *standin_gpio_net('C', 4),
                                    *standin_gpio_net('C', 0, SimPull::Down), *standin_gpio_net('C', 5)));
  SimFrameWriter* frames = board.frames.get();
  auto listener = board.setup.picture_listener;
  if (frames != nullptr || listener) {
    board.oled->set_picture_listener([frames, listener](const uint8_t* grey, SimTime at) {
      if (frames != nullptr) frames->write("back", at, grey, OLED_WIDTH, OLED_HEIGHT, 1);
      if (listener) listener("back", grey, at);
    });
  }
  standin_spi1_attach(board.oled.get());
  return true;
}
void oled_power_up(SimBoard& board, const SimBoardPart&) { board.oled->power_up(); }
void oled_detach(SimBoard& board, const SimBoardPart&) {
  standin_spi1_attach(nullptr);
  board.oled.reset();
}
const SimModelClass oled_class = {"SSD1320 OLED", oled_attach, oled_power_up, oled_detach};

// The front LED matrix behind the driver layer's stand-in, its supply on the
// power line PB12 (open drain, pulled up on the board).
bool matrix_attach(SimBoard& board, const SimBoardPart&, std::string& error) {
  if (!frames_attach(board, error)) {
    return false;
  }
  board.matrix.reset(new LedMatrixModel(*standin_gpio_net('B', 12, SimPull::Up)));
  SimFrameWriter* frames = board.frames.get();
  auto listener = board.setup.picture_listener;
  if (frames != nullptr || listener) {
    board.matrix->set_picture_listener([frames, listener](const uint8_t* rgb, SimTime at) {
      if (frames != nullptr) frames->write("front", at, rgb, MATRIX_WIDTH, MATRIX_HEIGHT, 3);
      if (listener) listener("front", rgb, at);
    });
  }
  standin_front_display_attach(board.matrix.get());
  return true;
}
void matrix_power_up(SimBoard& board, const SimBoardPart&) {
  board.matrix->power_up();
  standin_front_display_power_up();
}
void matrix_detach(SimBoard& board, const SimBoardPart&) {
  standin_front_display_attach(nullptr);
  board.matrix.reset();
}
const SimModelClass matrix_class = {"LED matrix", matrix_attach, matrix_power_up, matrix_detach};

// Whether the battery is ready, as the power service reports it (stand-in).
bool battery_attach(SimBoard& board, const SimBoardPart&, std::string&) {
  standin_power_set_battery_ready(board.setup.battery_ready);
  return true;
}
void battery_detach(SimBoard&, const SimBoardPart&) { standin_power_set_battery_ready(true); }
const SimModelClass battery_class = {"battery readiness (stand-in)", battery_attach, nullptr, battery_detach};

/* ------------------------------------------------------------ the table */

// clang-format off
const SimBoardPart t21_parts[] = {
  // model            instance            unit  base           size             irq          link
  {&kernel_class,     "kernel",           0,    0,             0,               -1,          nullptr},
  {&sram_heap_class,  "SRAM heap",        0,    0,             0,               -1,          "kivo_hal_memory (stand-in)"},
  {&interrupt_registry_class, "interrupts", 0, 0,             0,               -1,          "kivo_hal_interrupt (stand-in)"},
  {&flash_class,      "FLASH",            0,    FLASH_R_BASE,  0x400,           FLASH_IRQn,  "array 0x08000000, OTP 0x0BFA0000, FLASHSIZE 0x0BFA07A0"},
  {&identity_class,   "OTP1",             0,    FLASH_OTP_BASE, 128,            -1,          "FLASH OTP area"},
  {&icache_class,     "ICACHE",           0,    ICACHE_BASE,   0x400,           -1,          nullptr},
  {&gpio_class,       "GPIO",             0,    0,             0,               -1,          "kivo_hal_gpio (stand-in); EXTI lines 11..26"},
  {&spi_class,        "SPI1",             0,    0,             0,               -1,          "kivo_hal_spi (stand-in)"},
  {&serial_class,     "USART1",           0,    0,             0,               USART1_IRQn, "kivo_hal_serial (stand-in)"},
  {&serial_class,     "USART2",           1,    0,             0,               USART2_IRQn, "kivo_hal_serial (stand-in); wire to SiWx917"},
  {&serial_class,     "USART3",           2,    0,             0,               USART3_IRQn, "kivo_hal_serial (stand-in)"},
  {&serial_class,     "UART4",            3,    0,             0,               UART4_IRQn,  "kivo_hal_serial (stand-in)"},
  {&serial_class,     "UART5",            4,    0,             0,               UART5_IRQn,  "kivo_hal_serial (stand-in)"},
  {&serial_class,     "USART6 (log)",     5,    0,             0,               -1,          "debug UART sink"},
  {&sdmmc_class,      "SDMMC1",           0,    SDMMC1_BASE,   SDMMC_REGISTERS_SIZE, SDMMC1_IRQn, "4-bit bus to the card slot"},
  {&sd_card_class,    "SD card",          0,    0,             0,               -1,          "SDMMC1 bus (CMD, DAT0..3, CK)"},
  {&coproc_class,     "SiWx917",          0,    0,             0,               -1,          "USART2 wire; reset and boot-mode lines (kivo_hal_power stand-in)"},
  {&oled_class,       "SSD1320",          0,    0,             0,               -1,          "SPI1, CS PA6, D/C PC4, VCC_EN PC0, FR PC5 (EXTI5)"},
  {&matrix_class,     "LED matrix",       0,    0,             0,               GPDMA1_Channel0_IRQn, "front display driver (stand-in); power line PB12 (EXTI12)"},
  {&battery_class,    "battery",          0,    0,             0,               -1,          "power_is_battery_ready (stand-in)"},
};
// clang-format on

}  // namespace

const SimBoardTable sim_board_t21 = {"t21", t21_parts, sizeof t21_parts / sizeof t21_parts[0],
                                     STANDIN_VECTORS_ADDRESS};
