// Co-processor bootloader session (see sl_updater.h).

#include "sl_updater.h"

#include <stdlib.h>
#include <string.h>

#include <kivo.h>
#include <kivo_hal_power.h>
#include <kivo_hal_serial.h>
#include <kivo_hal_serial_control.h>
#include <storage/storage.h>

#include <helpers/kermit.h>

#define TAG "SlUpdater"

#define SL_UPDATER_RX_BUFFER_SIZE      512U
#define SL_UPDATER_BOOT_BAUD_RATE      115200U
#define SL_UPDATER_IDLE_TIMEOUT_MS     3000U
#define SL_UPDATER_TICK_MS             100U
#define SL_UPDATER_AUTO_BAUD_TIMEOUT_MS 13000U
#define SL_UPDATER_IMAGE_TYPE_DELAY_MS 10U
#define SL_UPDATER_KERMIT_TIMEOUT_S    2U
#define SL_UPDATER_LEADER              'U'
// Received text kept while no prompt matched: the longest prompt fits many
// times over, and so does the version line the probe mode captures.
#define SL_UPDATER_RX_TAIL             256U
// What each dialogue step may take however much the bootloader says meanwhile
// (arrivals restart the watchdog, so garbled text would otherwise go on for ever).
#define SL_UPDATER_STEP_DEADLINE_MS    5000U
#define SL_UPDATER_UPLOAD_MARGIN_MS    10000U

const SlUpdaterBaudeRate sl_updater_baudrate[SL_UPDATER_BAUDRATE_COUNT] = {
    {'4', 921600},
    {'3', 460800},
    {'2', 230400},
    {'5', 115200},
    {'1', 38400},
    {'0', 9600},
};

struct SlUpdater {
    KivoEventLoop* event_loop; // private loop, run on the caller's thread
    KivoStreamBuffer* rx_buffer; // bytes from the UART interrupt
    KivoString* rx_string; // received text since the last matched prompt
    KivoString* bootloader_version; // version line found in probe mode
    KivoHalSerialHandle* serial_handle; // the UART while a session runs
    KivoEventLoopTimer* idle_timer; // watchdog, restarted by every arrival
    uint8_t install_timeout_seconds; // silence allowed while installing
    bool is_stack_image; // radio stack (true) or application image
    uint8_t baud_throttle; // row of sl_updater_baudrate
    Si917BootloaderState bootloader_state;
    Si917BootloaderMode bootloader_mode;
    Storage* storage; // record "storage"
    File* firmware_file; // the image being sent
    kermit_t* kermit; // the sender, reading firmware_file, sending on the UART
    SlUpdaterProgressCallback progress_callback;
    void* progress_callback_context;
    volatile bool rx_overflow; // the interrupt found the buffer full and dropped a byte
    uint32_t idle_interval_ms; // watchdog period now: 3 s, or the install timeout
    uint32_t state_since; // tick at which bootloader_state was entered
    uint32_t last_activity; // tick of the last arrival, or of the end of the rate detection
    uint32_t upload_deadline_ms; // what the Kermit upload may take at the session's rate
};

static void sl_updater_set_state(SlUpdater* instance, Si917BootloaderState state) {
    instance->bootloader_state = state;
    instance->state_since = kivo_get_tick();
}

static void sl_updater_report(SlUpdater* instance, SlUpdaterProgressPhase phase, uint8_t percent) {
    if(instance->progress_callback) {
        instance->progress_callback(phase, percent, instance->progress_callback_context);
    }
}

static void sl_updater_stop(SlUpdater* instance) {
    kivo_log_print_format(KivoLogLevelInfo, TAG, "Stopping event loop, state: %d", (int)instance->bootloader_state);
    kivo_event_loop_stop(instance->event_loop);
}

static void sl_updater_send_byte(SlUpdater* instance, uint8_t byte) {
    kivo_hal_serial_tx(instance->serial_handle, &byte, 1, KivoWaitForever);
}

// Kermit's line and file ------------------------------------------------------------

static int32_t kermit_src_file_read(void* context, uint8_t* buffer, size_t length) {
    SlUpdater* instance = (SlUpdater*)context;
    size_t read = storage_file_read(instance->firmware_file, buffer, length);
    // a card error is not the end of the file: the image would go out cut short
    if(read < length && storage_file_get_error(instance->firmware_file) != FSE_OK) {
        kivo_log_print_format(
            KivoLogLevelError,
            TAG,
            "Firmware file read error: %s",
            storage_file_get_error_desc(instance->firmware_file));
        return -1;
    }
    if(read) {
        uint64_t position = storage_file_tell(instance->firmware_file);
        uint64_t size = storage_file_size(instance->firmware_file);
        sl_updater_report(instance, SlUpdaterProgressPhaseUploading, (uint8_t)(position * 100U / (size + 1U)));
    }
    return (int32_t)read;
}

static int32_t kermit_comms_send(void* context, const uint8_t* buffer, size_t length) {
    SlUpdater* instance = (SlUpdater*)context;
    kivo_log_print_format(KivoLogLevelTrace, TAG, "Sending %d bytes", (int)length);
    kivo_hal_serial_tx(instance->serial_handle, buffer, length, KivoWaitForever);
    return (int32_t)length;
}

static const kermit_io_t sl_updater_kermit_io = {
    kermit_src_file_read,
    kermit_comms_send,
};

// Receive path ----------------------------------------------------------------------

// Interrupt context: moves the waiting bytes into the stream buffer, never waits.
static void sl_updater_serial_irq_callback(KivoHalSerialHandle* handle, KivoHalSerialRxEvent events, void* context) {
    SlUpdater* instance = (SlUpdater*)context;
    if(!(events & KivoHalSerialRxEventData)) return;
    while(kivo_hal_serial_rx_available(handle)) {
        uint8_t byte = kivo_hal_serial_rx(handle);
        if(kivo_stream_buffer_send(instance->rx_buffer, &byte, 1, 0) != 1) {
            instance->rx_overflow = true;
        }
    }
}

// A prompt anywhere in the text received: the text up to here is used up.
static bool sl_updater_check_rx_for(SlUpdater* instance, const char* prompt) {
    if(kivo_string_search_str(instance->rx_string, prompt, 0) == KIVO_STRING_FAILURE) {
        return false;
    }
    kivo_string_reset(instance->rx_string);
    return true;
}

static void sl_updater_change_baud_rate(SlUpdater* instance) {
    const SlUpdaterBaudeRate* row = &sl_updater_baudrate[instance->baud_throttle];
    char choice[2] = {row->choice, '\0'};
    sl_updater_send_byte(instance, (uint8_t)row->choice);
    kivo_log_print_format(KivoLogLevelInfo, TAG, "UART Baud Rate speed request sent: %s", choice);

    kivo_hal_serial_set_baud_rate(instance->serial_handle, row->rate);
    kivo_log_print_format(
        KivoLogLevelInfo, TAG, "Reference baud set %ld", (long)kivo_hal_serial_get_baud_rate(instance->serial_handle));
    sl_updater_send_byte(instance, SL_UPDATER_LEADER);
    if(kivo_hal_serial_set_auto_baud_rate(
           instance->serial_handle, KivoHalSerialAutoBaudRateMode0x55Frame, SL_UPDATER_AUTO_BAUD_TIMEOUT_MS)) {
        kivo_log_print_format(
            KivoLogLevelInfo, TAG, "Baud rate auto set %ld", (long)kivo_hal_serial_get_baud_rate(instance->serial_handle));
    } else {
        kivo_log_print_format(KivoLogLevelError, TAG, "Baud rate auto set failed");
    }
    // the detection held the loop for up to its limit: the silence the
    // watchdog measures starts now, not before it
    instance->last_activity = kivo_get_tick();
    kivo_event_loop_timer_start(instance->idle_timer, instance->idle_interval_ms);
    sl_updater_set_state(instance, Si917BootloaderStateChangeBaudRateNewLeader);
}

static void sl_updater_handle_rx(SlUpdater* instance);

// Feeds the sender until it is done; what follows the answer to the break
// packet in the same arrival is the bootloader's text again and stays for
// the prompts (a verdict there must not be lost).
static void sl_updater_kermit_step(SlUpdater* instance) {
    size_t size = kivo_string_size(instance->rx_string);
    const uint8_t* text = (const uint8_t*)kivo_string_get_cstr(instance->rx_string);
    size_t fed = 0;
    while(fed < size && kermit_is_active(instance->kermit)) {
        if(!kermit_feed_serial_data(instance->kermit, &text[fed], 1)) {
            kivo_log_print_format(KivoLogLevelError, TAG, "Kermit error");
            sl_updater_stop(instance);
            return;
        }
        fed++;
    }
    kivo_string_right(instance->rx_string, fed);
    // done with the answer to the break packet: the bootloader installs in
    // silence from here on, so the install wait starts now
    if(!kermit_is_active(instance->kermit)) {
        kivo_log_print_format(KivoLogLevelInfo, TAG, "Kermit upload complete");
        sl_updater_set_state(instance, Si917BootloaderStateWaitInstall);
        sl_updater_report(instance, SlUpdaterProgressPhaseAwaitingInstall, 0);
        if(!kivo_string_empty(instance->rx_string)) sl_updater_handle_rx(instance);
    }
}

static void sl_updater_handle_rx(SlUpdater* instance) {
    switch(instance->bootloader_state) {
    case Si917BootloaderStateInit:
        if(sl_updater_check_rx_for(instance, "Enter 'U'")) {
            sl_updater_send_byte(instance, SL_UPDATER_LEADER);
            kivo_log_print_format(KivoLogLevelInfo, TAG, "Leader sent: %c", SL_UPDATER_LEADER);
            sl_updater_set_state(instance, Si917BootloaderStateBoot);
        }
        break;
    case Si917BootloaderStateBoot:
        if(instance->bootloader_mode == Si917BootloaderModeProbe) {
            size_t start = kivo_string_search_str(instance->rx_string, "BootLoader Version", 0);
            size_t end = kivo_string_search_rchar(instance->rx_string, '\r', 0);
            if(start != KIVO_STRING_FAILURE && end != KIVO_STRING_FAILURE && end > start) {
                kivo_string_set(instance->bootloader_version, instance->rx_string);
                kivo_string_left(instance->bootloader_version, end);
                kivo_string_right(instance->bootloader_version, start);
                kivo_log_print_format(KivoLogLevelInfo, TAG, "Probe success");
                sl_updater_set_state(instance, Si917BootloaderStateInstallSuccess);
                sl_updater_stop(instance);
            }
            break;
        }
        if(sl_updater_check_rx_for(instance, "Change UART Baud Rate\r\n")) {
            sl_updater_send_byte(instance, 'b');
            kivo_log_print_format(KivoLogLevelInfo, TAG, "UART Baud Rate change request sent: %c", 'b');
            sl_updater_set_state(instance, Si917BootloaderStateChangeBaudRate);
        }
        break;
    case Si917BootloaderStateChangeBaudRate:
        if(sl_updater_check_rx_for(instance, "5 115200\r\n")) {
            sl_updater_change_baud_rate(instance);
        }
        break;
    case Si917BootloaderStateChangeBaudRateNewLeader:
        sl_updater_send_byte(instance, SL_UPDATER_LEADER);
        kivo_log_print_format(KivoLogLevelInfo, TAG, "New Leader sent: %c", SL_UPDATER_LEADER);
        if(sl_updater_check_rx_for(instance, "Baud Rate was updated successfully!")) {
            kivo_log_print_format(
                KivoLogLevelInfo, TAG, "BL baud rate set to %ld", (long)sl_updater_baudrate[instance->baud_throttle].rate);
            sl_updater_set_state(instance, Si917BootloaderStateSetImageType);
        }
        break;
    case Si917BootloaderStateSetImageType:
        if(sl_updater_check_rx_for(instance, "Enter Next Command")) {
            kivo_delay_ms(SL_UPDATER_IMAGE_TYPE_DELAY_MS);
            char type = instance->is_stack_image ? 'B' : '4';
            sl_updater_send_byte(instance, (uint8_t)type);
            kivo_log_print_format(KivoLogLevelInfo, TAG, "Image type set to: %c", type);
            sl_updater_set_state(instance, Si917BootloaderStateSetImageSlot);
        }
        break;
    case Si917BootloaderStateSetImageSlot:
        if(sl_updater_check_rx_for(
               instance, instance->is_stack_image ? "Enter Wireless Image No(0-f)" : "Enter M4 Image No(1-f)")) {
            char slot = instance->is_stack_image ? '0' : '1';
            sl_updater_send_byte(instance, (uint8_t)slot);
            kivo_log_print_format(KivoLogLevelInfo, TAG, "Image slot set to: %c", slot);
            sl_updater_set_state(instance, Si917BootloaderStateKermitInit);
        }
        break;
    case Si917BootloaderStateKermitInit:
        if(sl_updater_check_rx_for(
               instance, instance->is_stack_image ? "Send NWP firmware(*.rps) " : "Send MCU firmware(*.rps)")) {
            kivo_log_print_format(KivoLogLevelWarn, TAG, "Kermit init");
            sl_updater_set_state(instance, Si917BootloaderStateKermitSend);
            if(!kermit_start(instance->kermit, SL_UPDATER_KERMIT_TIMEOUT_S)) {
                kivo_log_print_format(KivoLogLevelError, TAG, "Kermit error");
                sl_updater_stop(instance);
            }
        }
        break;
    case Si917BootloaderStateKermitSend:
        sl_updater_kermit_step(instance);
        break;
    case Si917BootloaderStateWaitInstall:
        if(sl_updater_check_rx_for(instance, "Upgradation Successful")) {
            kivo_log_print_format(KivoLogLevelWarn, TAG, "Install success");
            sl_updater_set_state(instance, Si917BootloaderStateInstallSuccess);
            sl_updater_stop(instance);
        } else if(sl_updater_check_rx_for(instance, "Upgradation Failed")) {
            kivo_log_print_format(KivoLogLevelError, TAG, "Install failed");
            sl_updater_set_state(instance, Si917BootloaderStateInstallFail);
            sl_updater_stop(instance);
        }
        break;
    case Si917BootloaderStateInstallSuccess:
    case Si917BootloaderStateInstallFail:
        sl_updater_stop(instance);
        break;
    default:
        kivo_log_print_format(KivoLogLevelError, TAG, "Invalid state: %d", (int)instance->bootloader_state);
        sl_updater_stop(instance);
        break;
    }
}

// How long the dialogue may stay in a state, arrivals or not.
static uint32_t sl_updater_state_deadline_ms(SlUpdater* instance) {
    switch(instance->bootloader_state) {
    case Si917BootloaderStateKermitSend:
        return instance->upload_deadline_ms;
    case Si917BootloaderStateWaitInstall:
        // the silence the watchdog allows, twice over
        return 2U * (SL_UPDATER_IDLE_TIMEOUT_MS + (uint32_t)instance->install_timeout_seconds * 1000U);
    default:
        return SL_UPDATER_STEP_DEADLINE_MS;
    }
}

// True (and the session stopped) when the current state has lasted too long.
static bool sl_updater_deadline_passed(SlUpdater* instance) {
    if(instance->bootloader_state >= Si917BootloaderStateInstallSuccess) return false;
    uint32_t spent = kivo_get_tick() - instance->state_since;
    uint32_t deadline = sl_updater_state_deadline_ms(instance);
    if(spent <= deadline) return false;
    kivo_log_print_format(
        KivoLogLevelError,
        TAG,
        "State %d took longer than %lu ms",
        (int)instance->bootloader_state,
        (unsigned long)deadline);
    sl_updater_stop(instance);
    return true;
}

static void sl_updater_rx_buffer_callback(KivoEventLoopObject* object, void* context) {
    (void)object;
    SlUpdater* instance = (SlUpdater*)context;
    // restarted with the period in force, also before the loop applied its first start
    instance->last_activity = kivo_get_tick();
    kivo_event_loop_timer_start(instance->idle_timer, instance->idle_interval_ms);

    uint8_t chunk[64];
    size_t received;
    while((received = kivo_stream_buffer_receive(instance->rx_buffer, chunk, sizeof(chunk), 0)) > 0) {
        for(size_t i = 0; i < received; i++) {
            // a NUL carries nothing in this dialogue and would end the text
            if(chunk[i]) kivo_string_push_back(instance->rx_string, (char)chunk[i]);
        }
    }
    if(instance->rx_overflow) {
        kivo_log_print_format(KivoLogLevelError, TAG, "Receive buffer overflow");
        sl_updater_stop(instance);
        return;
    }
    if(sl_updater_deadline_passed(instance)) return;
    sl_updater_handle_rx(instance);
    // text that matched no prompt: only its tail can still be the start of one
    size_t size = kivo_string_size(instance->rx_string);
    if(instance->bootloader_state != Si917BootloaderStateKermitSend && size > SL_UPDATER_RX_TAIL) {
        kivo_string_right(instance->rx_string, size - SL_UPDATER_RX_TAIL);
    }
}

// Watchdog and progress ----------------------------------------------------------------

static uint32_t sl_updater_install_interval(SlUpdater* instance) {
    return (uint32_t)instance->install_timeout_seconds * 1000U;
}

static void sl_update_idle_timer_callback(void* context) {
    SlUpdater* instance = (SlUpdater*)context;
    // expired while a step held the loop (the rate detection) and restarted
    // since: the loop applies the restart after this, the silence was shorter
    if(kivo_get_tick() - instance->last_activity < instance->idle_interval_ms) return;
    if(instance->bootloader_state == Si917BootloaderStateWaitInstall &&
       kivo_event_loop_timer_get_interval(instance->idle_timer) != sl_updater_install_interval(instance)) {
        instance->idle_interval_ms = sl_updater_install_interval(instance);
        kivo_event_loop_timer_start(instance->idle_timer, instance->idle_interval_ms);
        kivo_log_print_format(
            KivoLogLevelInfo, TAG, "Setting install timeout to %d seconds", (int)instance->install_timeout_seconds);
        return;
    }
    kivo_log_print_format(KivoLogLevelWarn, TAG, "Watchdog expired");
    sl_updater_stop(instance);
}

static void sl_updater_tick(void* context) {
    SlUpdater* instance = (SlUpdater*)context;
    if(sl_updater_deadline_passed(instance)) return;
    if(instance->bootloader_state != Si917BootloaderStateWaitInstall) return;
    if(!kivo_event_loop_timer_is_running(instance->idle_timer)) return;
    uint32_t interval = kivo_event_loop_timer_get_interval(instance->idle_timer);
    if(interval != sl_updater_install_interval(instance) || interval == 0) return;
    uint32_t elapsed = interval - kivo_event_loop_timer_get_remaining_time(instance->idle_timer);
    sl_updater_report(instance, SlUpdaterProgressPhaseAwaitingInstall, (uint8_t)(elapsed * 100U / interval));
}

// Session ---------------------------------------------------------------------------

static void sl_update_inner_run(SlUpdater* instance, Si917BootloaderMode mode) {
    kermit_reset_state(instance->kermit);
    kivo_string_reset(instance->rx_string);
    uint8_t stale[32];
    while(kivo_stream_buffer_receive(instance->rx_buffer, stale, sizeof(stale), 0) > 0) {
    }
    instance->rx_overflow = false;
    instance->idle_interval_ms = SL_UPDATER_IDLE_TIMEOUT_MS;
    instance->last_activity = kivo_get_tick();
    kivo_event_loop_timer_start(instance->idle_timer, instance->idle_interval_ms);
    instance->bootloader_mode = mode;
    sl_updater_set_state(instance, Si917BootloaderStateInit);

    instance->serial_handle = kivo_hal_serial_control_acquire(KivoHalSerialIdUsart2);
    kivo_check(instance->serial_handle);
    kivo_hal_serial_init(instance->serial_handle, SL_UPDATER_BOOT_BAUD_RATE);
    kivo_hal_serial_set_config(
        instance->serial_handle,
        KivoHalSerialConfigDataBits8,
        KivoHalSerialConfigParityNone,
        KivoHalSerialConfigStopBits_1);
    kivo_hal_serial_set_hw_flow_control(instance->serial_handle, KivoHalSerialHwFlowControlNone);
    kivo_hal_serial_set_rx_callback(instance->serial_handle, sl_updater_serial_irq_callback, instance);
    kivo_hal_serial_async_rx_start(instance->serial_handle, false);

    kivo_hal_power_reset_917(true);
    sl_updater_send_byte(instance, 0x00);

    kivo_event_loop_run(instance->event_loop);

    kivo_hal_power_reset_917(false);
    kivo_hal_serial_async_rx_stop(instance->serial_handle);
    kivo_hal_serial_set_rx_callback(instance->serial_handle, nullptr, nullptr);
    kivo_hal_serial_control_release(instance->serial_handle);
    instance->serial_handle = nullptr;
    kivo_event_loop_timer_stop(instance->idle_timer);
}

SlUpdater* sl_updater_alloc(void) {
    kivo_log_print_format(KivoLogLevelInfo, TAG, "Starting");
    SlUpdater* instance = (SlUpdater*)malloc(sizeof(SlUpdater));
    instance->event_loop = kivo_event_loop_alloc();
    instance->rx_buffer = kivo_stream_buffer_alloc(SL_UPDATER_RX_BUFFER_SIZE, 1);
    instance->rx_string = kivo_string_alloc();
    instance->bootloader_version = kivo_string_alloc();
    instance->kermit = kermit_alloc(&sl_updater_kermit_io, instance);
    instance->storage = (Storage*)kivo_record_open(RECORD_STORAGE);
    instance->firmware_file = storage_file_alloc(instance->storage);
    instance->idle_timer = kivo_event_loop_timer_alloc(
        instance->event_loop, sl_update_idle_timer_callback, KivoEventLoopTimerTypePeriodic, instance);
    kivo_event_loop_subscribe_stream_buffer(
        instance->event_loop, instance->rx_buffer, KivoEventLoopEventIn, sl_updater_rx_buffer_callback, instance);
    kivo_event_loop_tick_set(instance->event_loop, SL_UPDATER_TICK_MS, sl_updater_tick, instance);
    instance->install_timeout_seconds = 1;
    instance->bootloader_state = Si917BootloaderStateInit;
    instance->bootloader_mode = Si917BootloaderModeDefault;
    instance->baud_throttle = 0;
    return instance;
}

void sl_updater_free(SlUpdater* instance) {
    kivo_check(instance);
    kivo_event_loop_timer_free(instance->idle_timer);
    kivo_event_loop_unsubscribe(instance->event_loop, instance->rx_buffer);
    kivo_event_loop_tick_set(instance->event_loop, 0, nullptr, nullptr);
    kivo_string_free(instance->rx_string);
    kivo_string_free(instance->bootloader_version);
    kivo_stream_buffer_free(instance->rx_buffer);
    kivo_event_loop_free(instance->event_loop);
    kermit_free(instance->kermit);
    storage_file_free(instance->firmware_file);
    kivo_record_close(RECORD_STORAGE);
    kivo_log_print_format(KivoLogLevelInfo, TAG, "Stopped");
    free(instance);
}

void sl_updater_set_progress_callback(SlUpdater* instance, SlUpdaterProgressCallback callback, void* context) {
    kivo_check(instance);
    instance->progress_callback = callback;
    instance->progress_callback_context = context;
}

SlUpdaterStatus sl_updater_run(
    SlUpdater* instance,
    const char* firmware_path,
    bool is_stack_image,
    uint8_t install_timeout_seconds,
    uint8_t baud_throttle) {
    kivo_check(instance && firmware_path);
    kivo_check(instance->serial_handle == nullptr);
    kivo_check(baud_throttle < SL_UPDATER_BAUDRATE_COUNT);

    if(!storage_file_open(instance->firmware_file, firmware_path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        kivo_log_print_format(KivoLogLevelError, TAG, "Failed to open firmware file");
        return SlUpdaterStatusFileNotFound;
    }
    instance->is_stack_image = is_stack_image;
    instance->install_timeout_seconds = install_timeout_seconds;
    instance->baud_throttle = baud_throttle;
    // every byte prefixed, 10 bits on the wire a byte, four times over for
    // packet overhead, answers and a slower link than asked
    uint64_t wire_ms = storage_file_size(instance->firmware_file) * 2U * 10U * 1000U /
                       sl_updater_baudrate[baud_throttle].rate;
    uint64_t deadline = SL_UPDATER_UPLOAD_MARGIN_MS + 4U * wire_ms;
    instance->upload_deadline_ms = deadline > UINT32_MAX / 2U ? UINT32_MAX / 2U : (uint32_t)deadline;
    sl_update_inner_run(instance, Si917BootloaderModeDefault);
    storage_file_close(instance->firmware_file);
    return instance->bootloader_state == Si917BootloaderStateInstallSuccess ? SlUpdaterStatusOk :
                                                                              SlUpdaterStatusFailure;
}
