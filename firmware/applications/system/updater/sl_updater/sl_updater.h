#pragma once

// Co-processor bootloader session: updates the SiWx917 ("917") through its
// ROM bootloader. One session resets the co-processor into its bootloader,
// answers the menu prompts, raises the link speed, selects the image type
// and slot, sends the image file with the Kermit sender, waits for the
// bootloader's verdict and reports progress in two phases (uploading,
// awaiting install). The session runs a private event loop on the calling
// thread; the only other context is the UART's receive interrupt.

#include <stdbool.h>
#include <stdint.h>

typedef struct SlUpdater SlUpdater;

typedef enum {
    Si917BootloaderStateInit = 0,
    Si917BootloaderStateBoot = 1,
    Si917BootloaderStateChangeBaudRate = 2,
    Si917BootloaderStateChangeBaudRateNewLeader = 3,
    Si917BootloaderStateChangeBaudRateSuccess = 4, // defined; the dialogue passes from 3 to 5
    Si917BootloaderStateSetImageType = 5,
    Si917BootloaderStateSetImageSlot = 6,
    Si917BootloaderStateKermitInit = 7,
    Si917BootloaderStateKermitSend = 8,
    Si917BootloaderStateWaitInstall = 9,
    Si917BootloaderStateInstallSuccess = 10,
    Si917BootloaderStateInstallFail = 11,
} Si917BootloaderState;

typedef enum {
    Si917BootloaderModeDefault = 0, // update
    Si917BootloaderModeProbe = 1, // read the bootloader's version only
} Si917BootloaderMode;

typedef enum {
    SlUpdaterStatusOk = 0,
    SlUpdaterStatusFileNotFound = 1,
    SlUpdaterStatusFailure = 2,
} SlUpdaterStatus;

typedef enum {
    SlUpdaterProgressPhaseUploading = 0,
    SlUpdaterProgressPhaseAwaitingInstall = 1,
    SlUpdaterProgressPhaseNone = 2,
} SlUpdaterProgressPhase;

// Called on the session's thread.
typedef void (*SlUpdaterProgressCallback)(SlUpdaterProgressPhase phase, uint8_t percent, void* context);

// A row of the link-speed table: the speed menu's choice and its rate.
typedef struct {
    char choice;
    uint32_t rate; // bit/s
} SlUpdaterBaudeRate;

#define SL_UPDATER_BAUDRATE_COUNT 6
// Fastest first: 921600, 460800, 230400, 115200, 38400, 9600 bit/s.
extern const SlUpdaterBaudeRate sl_updater_baudrate[SL_UPDATER_BAUDRATE_COUNT];

// Must be called on the thread that runs the sessions (it owns the event loop).
SlUpdater* sl_updater_alloc(void);
void sl_updater_free(SlUpdater* instance);

void sl_updater_set_progress_callback(SlUpdater* instance, SlUpdaterProgressCallback callback, void* context);

// One session with the image at `firmware_path`: the radio stack image
// (`is_stack_image`) or the application image; `install_timeout_seconds` of
// silence allowed (beyond 3 s) while the bootloader installs; the link speed
// from row `baud_throttle` of sl_updater_baudrate. A missing image gives
// FileNotFound before the co-processor is touched.
SlUpdaterStatus sl_updater_run(
    SlUpdater* instance,
    const char* firmware_path,
    bool is_stack_image,
    uint8_t install_timeout_seconds,
    uint8_t baud_throttle);
