// Board hook of the fatal-error path: restart or halt.

#include <core/check.h>
#include <kivo_hal_nvm.h>

// With a debugger attached the device halts so the failure can be inspected;
// otherwise it restarts unless the NVM debug flag asks to keep it halted.
bool kivo_crash_handler(bool debug) {
    if(debug) {
        return false;
    }
    return !kivo_hal_nvm_is_flag_set(KivoHalNvmFlagDebug);
}
