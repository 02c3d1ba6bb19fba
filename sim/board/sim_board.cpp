/*
 * The board assembler: builds a run's board from a board table, and hands out
 * the run configuration that powers its parts up in table order.
 */
#include "sim_board.h"

#include <standins.h>

namespace {

void board_part_power_up(void* context) {
  SimBoard::PartHook* hook = (SimBoard::PartHook*)context;
  hook->part->model->power_up(*hook->board, *hook->part);
}

}  // namespace

std::unique_ptr<SimBoard> sim_board_assemble(const SimBoardSetup& setup, std::string& error,
                                             const SimBoardTable& table) {
  std::unique_ptr<SimBoard> board(new SimBoard());
  board->table = &table;
  board->setup = setup;
  board->hooks.reserve(table.count);
  for (size_t i = 0; i < table.count; i++) {
    const SimBoardPart& part = table.parts[i];
    if (part.model->attach != nullptr && !part.model->attach(*board, part, error)) {
      return nullptr;  // the destructor detaches what was attached
    }
    board->attached = i + 1;
    board->hooks.push_back(SimBoard::PartHook{board.get(), &part});
  }
  return board;
}

SimBoard::~SimBoard() {
  for (size_t i = attached; i-- > 0;) {
    const SimBoardPart& part = table->parts[i];
    if (part.model->detach != nullptr) {
      part.model->detach(*this, part);
    }
  }
}

SimConfig SimBoard::config() {
  SimConfig config;
  config.vector_table = standin_vectors_table();
  config.vector_table_count = STANDIN_VECTORS_COUNT;
  config.vector_table_address = table->vector_table;
  for (PartHook& hook : hooks) {
    if (hook.part->model->power_up != nullptr) {
      config.reset_hooks.push_back(SimResetHook{hook.part->instance, board_part_power_up, &hook});
    }
  }
  return config;
}
