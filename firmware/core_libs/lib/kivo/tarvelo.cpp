/*
 * Logs the firmware's build banner and boot mode, starts the services, then logs that start-up is
 * complete.
 */
#include "tarvelo.h"

#include "core/log.h"

#include <kivo_hal_nvm.h>

#define TAG "Tarvelo"

void tarvelo_print_version(const char* target, const Version* version) {
    // A null record logs one line naming the target instead of the banner.
    if(version == nullptr) {
        KIVO_LOG_I(TAG, "No build info for %s", target);
        return;
    }

    KIVO_LOG_I(
        TAG,
        "\r\n\t%s version:\t%s\r\n"
        "\tBuild date:\t\t%s\r\n"
        "\tGit Commit:\t\t%s (%s)%s\r\n"
        "\tGit Branch:\t\t%s",
        target,
        version_get_version(version),
        version_get_builddate(version),
        version_get_githash(version),
        version_get_gitbranchnum(version),
        version_get_dirty_flag(version) ? " (dirty)" : "",
        version_get_gitbranch(version));
}

void tarvelo_init(void) {
    tarvelo_print_version("Firmware", version_get());
    KIVO_LOG_I(TAG, "Boot mode %d", (int)kivo_hal_nvm_get_boot_mode());

    tarvelo_init_services();

    KIVO_LOG_I(TAG, "Startup complete");
}
