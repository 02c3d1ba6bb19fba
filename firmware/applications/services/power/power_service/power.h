#pragma once

// Power service: battery and charger state, power-off and restart. Its event
// hub carries PowerEvent values.

#include <stdint.h>

#include <kivo.h>
#include <core/pubsub.h>

#define RECORD_POWER "power"

typedef struct Power Power;

typedef enum {
    PowerEventBatteryNormalStart = 0,
    PowerEventBatteryNormalStop = 1,
    PowerEventBatteryLowStart = 2,
    PowerEventBatteryLowStop = 3,
    PowerEventBatteryCriticalStart = 4,
    PowerEventBatteryCriticalStop = 5,
    PowerEventBatteryNotPresent = 6,
    PowerEventBatteryPresent = 7,
    PowerEventChargingStateUpdate = 8,
    PowerEventChargeAmountUpdate = 9,
    PowerEventUsbConnectionStateUpdate = 10,
    PowerEventShutdown = 11,
} PowerEventType;

typedef struct {
    uint8_t type; // PowerEventType
} PowerEvent;

// Service thread body.
int32_t power_srv_app(void* p);

// The event hub (null is a fatal check).
KivoPubSub* power_get_pubsub(Power* power);

// Whether a battery is present and ready (asked of the service's thread).
bool power_is_battery_ready(Power* power);
