/* Stream buffers: bytes from one writer to one reader. A reader blocked on an
 * empty buffer wakes when at least the trigger level is available. Blocked
 * readers and writers wait on task notification index 0. */
#ifndef STREAM_BUFFER_H
#define STREAM_BUFFER_H

#ifndef INC_FREERTOS_H
#error "include FreeRTOS.h before stream_buffer.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct StreamBufferDef_t;
/* This is an opaque handle: the struct's layout is private to the kernel, and callers only pass
   the pointer back. */
typedef struct StreamBufferDef_t* StreamBufferHandle_t;

/* The storage area is xBufferSizeBytes + 1 bytes. */
StreamBufferHandle_t xStreamBufferGenericCreateStatic(size_t xBufferSizeBytes, size_t xTriggerLevelBytes,
                                                      BaseType_t xIsMessageBuffer,
                                                      uint8_t* const pucStreamBufferStorageArea,
                                                      StaticStreamBuffer_t* const pxStaticStreamBuffer);
/* This passes pdFALSE for xIsMessageBuffer. For example, a 100-byte buffer needs a 101-byte
   storage area here. */
#define xStreamBufferCreateStatic(xBufferSizeBytes, xTriggerLevelBytes, pucStreamBufferStorageArea, \
                                  pxStaticStreamBuffer)                                             \
  xStreamBufferGenericCreateStatic((xBufferSizeBytes), (xTriggerLevelBytes), pdFALSE,              \
                                   (pucStreamBufferStorageArea), (pxStaticStreamBuffer))

/* Send and receive return a byte count as size_t rather than pdPASS or pdFAIL. */
size_t xStreamBufferSend(StreamBufferHandle_t xStreamBuffer, const void* pvTxData,
                         size_t xDataLengthBytes, TickType_t xTicksToWait);
/* The ISR forms take a pxHigherPriorityTaskWoken pointer in place of a block time. */
size_t xStreamBufferSendFromISR(StreamBufferHandle_t xStreamBuffer, const void* pvTxData,
                                size_t xDataLengthBytes, BaseType_t* const pxHigherPriorityTaskWoken);
size_t xStreamBufferReceive(StreamBufferHandle_t xStreamBuffer, void* pvRxData,
                            size_t xBufferLengthBytes, TickType_t xTicksToWait);
size_t xStreamBufferReceiveFromISR(StreamBufferHandle_t xStreamBuffer, void* pvRxData,
                                   size_t xBufferLengthBytes, BaseType_t* const pxHigherPriorityTaskWoken);
void vStreamBufferDelete(StreamBufferHandle_t xStreamBuffer);
/* Full and empty are reported as BaseType_t, while the space and byte counts below come back as
   size_t. */
BaseType_t xStreamBufferIsFull(StreamBufferHandle_t xStreamBuffer);
BaseType_t xStreamBufferIsEmpty(StreamBufferHandle_t xStreamBuffer);
BaseType_t xStreamBufferReset(StreamBufferHandle_t xStreamBuffer);
size_t xStreamBufferSpacesAvailable(StreamBufferHandle_t xStreamBuffer);
size_t xStreamBufferBytesAvailable(StreamBufferHandle_t xStreamBuffer);
/* This changes the level set at creation through xTriggerLevelBytes, and its result is a
   BaseType_t. */
BaseType_t xStreamBufferSetTriggerLevel(StreamBufferHandle_t xStreamBuffer, size_t xTriggerLevel);

#ifdef __cplusplus
}
#endif

#endif
