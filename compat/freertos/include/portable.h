/* The port layer's interface toward the kernel, and the heap interface the
 * application supplies. */
#ifndef PORTABLE_H
#define PORTABLE_H

#include "portmacro.h"

#ifndef portBYTE_ALIGNMENT_MASK
#define portBYTE_ALIGNMENT_MASK (portBYTE_ALIGNMENT - 1)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Heap: supplied by the application (the kernel itself allocates nothing). */
void* pvPortMalloc(size_t xWantedSize);
void vPortFree(void* pv);
size_t xPortGetFreeHeapSize(void);
size_t xPortGetMinimumEverFreeHeapSize(void);
size_t xPortGetTotalHeapSize(void);

/* Scheduler start and end, implemented by the port. */
BaseType_t xPortStartScheduler(void);
void vPortEndScheduler(void);

#ifdef __cplusplus
}
#endif

#endif
