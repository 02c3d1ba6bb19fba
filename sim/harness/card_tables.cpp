// Start tables of the image booted only to serve its card (the tools'
// commands on card images, the tests of storage and of the GUI, which start
// what else they need themselves): the storage service and the power
// service, without displays, GUI or the updater application.

#include <applications.h>

extern int32_t storage_srv(void* context);
extern int32_t power_srv_app(void* context);

const TarveloInternalApplication TARVELO_SERVICES[] = {
    {storage_srv, "StorageSrv", "storage", 8192, TarveloInternalApplicationFlagDefault},
    {power_srv_app, "PowerSrv", "power_srv", 2048, TarveloInternalApplicationFlagDefault},
};
const size_t TARVELO_SERVICES_COUNT = 2;

// an empty table still needs one (never read) row
const TarveloInternalOnStartHook TARVELO_ON_SYSTEM_START[] = {{}};
const size_t TARVELO_ON_SYSTEM_START_COUNT = 0;
