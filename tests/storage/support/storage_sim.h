#pragma once

// Runs the image on the simulated board with a card in the slot and a test
// body on the operator thread, in a child process (a fresh power-up per
// run). Failed expectations of the body are reported in the calling test; the
// debug UART log comes back as text.

#include <stdint.h>

#include <functional>
#include <string>

#include <kivo.h>
#include <sd_card.h>
#include <sim_board.h>
#include <sim_run.h>
#include <storage.h>

namespace storage_test {

struct Card {
    std::string image; // empty: the slot is empty
    SdCardFaults faults;
};

struct ImageRun {
    SimRunStatus status;
    std::string message; // what ended the run
    std::string log; // debug UART output
    bool finished() const;
};

// Runs body(storage) once "storage" exists; the run ends when it returns.
// `board` says what else the board carries (its card fields are taken from
// `card`).
ImageRun run_image(
    const Card& card,
    const std::function<void(Storage*)>& body,
    uint32_t time_limit_s = 600,
    const SimBoardSetup& board = SimBoardSetup{});

// The log without the two lines every start with an SD card has: its silence
// to the eMMC probe ("sdmmc_mmc_power_on failed ...", "MMC init failed,
// trying SD card").
std::string log_without_emmc_probe(const std::string& log);

// The card in the slot of the board the current run uses (null: empty).
SdCard* slot_card();

// A thread of the image running fn, at the given priority and application id;
// it ends when fn returns (the Init thread frees nothing: join it).
KivoThread* start_thread(
    const char* name,
    const char* appid,
    KivoThreadPriority priority,
    std::function<void()> fn);
void join_thread(KivoThread* thread);

// Writes a file through the storage API (create or replace).
bool put_file(Storage* storage, const char* path, const std::string& data);
// Reads a whole file through the storage API.
std::string get_file(Storage* storage, const char* path);

// A card made by the image itself (storage_sd_make_filesystem), copied to
// `image`; the first call makes the template.
void card_from_image(const std::string& image);

// Reads a file of one volume (0: "/bkp", 1: "/ext") of a card image on the
// host with the FAT library, outside any run. Returns false when it is missing.
bool card_read_file(const std::string& image, int volume, const char* path, std::string* data);

} // namespace storage_test
