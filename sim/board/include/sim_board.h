/*
 * The simulated board as one description.
 *
 * A board is a table (SimBoardTable) of what it is made of: each row a model
 * instance with its base address and size on the bus, its interrupt line and
 * what joins it to the other models. One assembler (sim_board_assemble)
 * builds a run's board from a table and the files a user has
 * (SimBoardSetup): it attaches the parts in table order, and the run
 * configuration it hands out (SimBoard::config) powers them up in table
 * order at the start of every run. Nothing registers itself from a static
 * initialiser, and nothing else puts a board together.
 *
 * sim_board_t21 is the board of hardware target 21 (sim_board_t21.cpp).
 */
#ifndef SIM_BOARD_H
#define SIM_BOARD_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <coproc_bootloader.h>
#include <frame_writer.h>
#include <led_matrix_model.h>
#include <sd_card.h>
#include <ssd1320_model.h>
#include <sim_run.h>

struct SimBoard;
struct SimBoardPart;

// A kind of model as the assembler sees it. Every hook may be null.
struct SimModelClass {
  const char* name;  // "flash controller", "SD card", ...
  // Builds the instance for a board (opens its files, connects its wires);
  // false with a one-line `error` leaves the board unassembled.
  bool (*attach)(SimBoard& board, const SimBoardPart& part, std::string& error);
  // Power-on reset at the start of every run: registers to their reset
  // values, the instance mapped at the part's base address.
  void (*power_up)(SimBoard& board, const SimBoardPart& part);
  // Takes the instance off the board again (closes files, cuts wires).
  void (*detach)(SimBoard& board, const SimBoardPart& part);
};

// One row of a board table.
struct SimBoardPart {
  const SimModelClass* model;  // what it is
  const char* instance;        // its name on the board ("FLASH", "USART2", "SD card")
  uint32_t unit;               // instance number within its kind (USART n - 1, ...)
  uint32_t base;               // bus address of its registers or memory; 0: not on the bus
  uint32_t size;               // bytes mapped at `base`
  int irq;                     // interrupt line, -1: none
  const char* link;            // what joins it to the others; null: nothing
};

struct SimBoardTable {
  const char* name;           // "t21"
  const SimBoardPart* parts;  // in power-up order
  size_t count;
  uint32_t vector_table;  // where the image's vector table sits (VTOR's reset value)
};

// The board of hardware target 21.
extern const SimBoardTable sim_board_t21;

// The build's hardware target, the one the board's identity record names
// unless a scenario asks for another.
#define SIM_BOARD_HW_TARGET 21u

// What a run's board is built from: the files a user has and the scenario.
struct SimBoardSetup {
  std::string card;            // SD card image in the slot; empty: the slot is empty
  SdCardFaults card_faults;    // faults of that card
  SdCardKind card_kind = SdCardKindSd;  // what the card in the slot is
  std::string flash;           // file holding the 4 MiB internal flash; empty: host memory,
                               // which keeps its contents from run to run
  int hw_target = -1;          // 0..255: provisions the OTP identity record with it;
                               // <0: the OTP area is left as it is
  bool coproc = false;         // the co-processor's bootloader answers on USART2
  CoprocConfig coproc_config;  // its folder, install times and faults
  std::string frames;          // folder for PNG pictures of both panels; empty: none
  int frames_scale = 1;        // pixels a panel pixel, each way (1..16)
  bool battery_ready = true;   // the power service finds a battery ready
  // told each picture a panel shows ("front": 72 x 16 RGB, "back": 160 x 80
  // grey), besides the PNG pictures; empty: nobody
  std::function<void(const char* panel, const uint8_t* pixels, SimTime at)> picture_listener;
};

// An assembled board: the model instances of its table, attached.
struct SimBoard {
  const SimBoardTable* table = nullptr;
  SimBoardSetup setup;
  size_t attached = 0;                       // parts attached so far, in table order
  SdCard* card = nullptr;                    // the card in the slot, null: empty
  bool flash_file = false;                   // the flash array is mapped from a file
  std::unique_ptr<CoprocBootloader> coproc;  // the co-processor on USART2
  std::unique_ptr<SimFrameWriter> frames;    // pictures of the panels, null: none
  std::unique_ptr<Ssd1320Model> oled;        // the back display's controller and panel
  std::unique_ptr<LedMatrixModel> matrix;    // the front LED matrix

  struct PartHook {
    SimBoard* board;
    const SimBoardPart* part;
  };
  std::vector<PartHook> hooks;  // reset hooks' contexts, one per part

  SimBoard() = default;
  SimBoard(const SimBoard&) = delete;
  SimBoard& operator=(const SimBoard&) = delete;
  // Detaches every part, in reverse table order.
  ~SimBoard();

  // A run configuration for this board: the image's vector table at its
  // address, and one reset hook per part that has a power-up, in table order.
  SimConfig config();
};

// Builds a board from `table`; null with a one-line `error` when a part
// cannot be attached (a file that cannot be used), with nothing left attached.
std::unique_ptr<SimBoard> sim_board_assemble(const SimBoardSetup& setup, std::string& error,
                                             const SimBoardTable& table = sim_board_t21);

// The OTP identity record (OTP1: magic 0x3713, index 1, version 1, then the
// identity fields) written with a hardware target, as the factory provisions
// it; sim_board_identity_clear blanks the OTP area. The OTP is non-volatile:
// what is written stays for the following runs.
void sim_board_identity_provision(uint8_t hw_target);
void sim_board_identity_clear(void);

#endif
