// Start tables of the image booted only to serve its card (the tools'
// commands on card images, the tests of storage and of the GUI, which start
// what else they need themselves): storage, power and both display
// services, without the GUI, the font registry or the updater application.

#include <applications.h>

extern int32_t storage_srv(void* context);
extern int32_t power_srv_app(void* context);
extern int32_t back_display_srv(void* context);
extern int32_t front_display_srv(void* context);

const TarveloInternalApplication TARVELO_SERVICES[] = {
    {storage_srv, "StorageSrv", "storage", 8192, TarveloInternalApplicationFlagDefault},
    {power_srv_app, "PowerSrv", "power_srv", 2048, TarveloInternalApplicationFlagDefault},
    {back_display_srv, "BackDisplaySrv", "back_display", 4096, TarveloInternalApplicationFlagDefault},
    {front_display_srv, "FrontDisplaySrv", "front_display", 4096, TarveloInternalApplicationFlagDefault},
};
const size_t TARVELO_SERVICES_COUNT = 4;

// an empty table still needs one (never read) row
const TarveloInternalOnStartHook TARVELO_ON_SYSTEM_START[] = {{}};
const size_t TARVELO_ON_SYSTEM_START_COUNT = 0;
