// Boots the image with the card for one `sd` command and runs the operation
// on the operator thread.

#include "sd_tool.h"

#include <stdio.h>

#include <exit_status.h>
#include <image_operator.h>
#include <sd_card.h>
#include <sim_board.h>
#include <standins.h>

#include <storage.h>

// The first partition takes 256 MiB; "/ext" needs some room behind it.
static const uint64_t sd_tool_min_card_size = 264ULL << 20;

// Virtual-time limit of a tool run: generous, a run costs no wall time waiting.
static const SimTime sd_tool_time_limit = 24ULL * 3600 * 160000000ULL;

// Debug UART sink that drops every byte; it is installed unless --verbose is given, so a quiet run
// prints only the tool's own lines.
static void sd_tool_log_discard(const uint8_t* data, size_t size, void* context) {
    (void)data;
    (void)size;
    (void)context;
}

// Operator thread body. The context is the request handed to image_operator_set below, and it
// stays alive because sim_run returns before sd_tool_run does. The storage record is held only for
// the one operation.
static int32_t sd_tool_operator(void* context) {
    const SdToolRequest* request = (const SdToolRequest*)context;
    Storage* storage = (Storage*)kivo_record_open(RECORD_STORAGE);
    int32_t status = sd_tool_execute(storage, *request);
    kivo_record_close(RECORD_STORAGE);
    return status;
}

int sd_tool_run(const SdToolRequest& request) {
    std::string error;
    if(request.command == SdToolCommand::Create) {
        // The size check comes before the host image is made, so a size that is too small leaves
        // no file. 264 << 20 is 276,824,064 bytes, so "512M" passes and "256M" fails.
        if(request.size < sd_tool_min_card_size) {
            fprintf(stderr, "sd create: card size must be at least 264M (256 MiB for /bkp and room for /ext)\n");
            return SimExitUsage;
        }
        if(!sd_card_create_image(request.image, request.size, error)) {
            fprintf(stderr, "sd create: %s\n", error.c_str());
            return SimExitFailed;
        }
    }

    SimBoardSetup setup;
    setup.card = request.image;
    std::unique_ptr<SimBoard> board = sim_board_assemble(setup, error);
    if(!board) {
        fprintf(stderr, "sd: %s\n", error.c_str());
        return SimExitFailed;
    }

    if(!request.verbose) standin_debug_uart_set_sink(sd_tool_log_discard, nullptr);
    image_operator_set(sd_tool_operator, (void*)&request);

    SimConfig config = board->config();
    config.time_limit = sd_tool_time_limit;
    SimRunResult result = sim_run(config, image_operator_entry);

    // The sink is taken off and the board torn down before any report, whatever the run's outcome.
    standin_debug_uart_set_sink(nullptr, nullptr);
    board.reset();

    // Success needs both a returned run and the operator's finished message. A timeout or crash
    // maps to an exit status through sim_exit_status_of, and only a finished run reads the
    // operation's own status.
    if(result.status != SimRunStatusReturned || result.message != IMAGE_OPERATOR_FINISHED) {
        fprintf(
            stderr,
            "sd: the image stopped before the operation ended: %s (%s)\n",
            sim_run_status_name(result.status),
            result.message.c_str());
        return sim_exit_status_of(SimCommandTool, result.status);
    }
    return image_operator_get_result();
}
