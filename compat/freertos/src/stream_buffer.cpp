/*
 * Stream buffers: a byte ring with one writer and one reader. The storage
 * area is one byte longer than the capacity. A reader that finds the buffer
 * empty blocks on its task notification index 0 and is notified once at
 * least the trigger level is available; a writer that finds too little space
 * blocks the same way until the reader has taken bytes out.
 */
#include <string.h>

#include "FreeRTOS.h"
#include "kernel_private.h"
#include "stream_buffer.h"

// Readers and writers both block on this notification index.
#define sbNOTIFY_INDEX 0

// Laid over a StaticStreamBuffer_t. head == tail means empty, and one ring byte is always left
// unused, so full means head sits one behind tail.
struct StreamBufferDef_t {
  uint8_t* storage;               // ring of `length` bytes
  size_t length;                  // capacity + 1
  size_t head;                    // next byte written
  size_t tail;                    // next byte read
  size_t trigger;                 // bytes that wake a blocked reader
  // At most one blocked reader and one blocked writer, each tracked by its task handle.
  TaskHandle_t waiting_receive;   // reader blocked on index 0
  TaskHandle_t waiting_send;      // writer blocked on index 0
};

static_assert(sizeof(StreamBufferDef_t) <= sizeof(StaticStreamBuffer_t), "StaticStreamBuffer_t too small");

namespace {

size_t bytes_available(const StreamBufferDef_t* sb) {
  // Example: length 11, head 2, tail 8 gives 11 - 8 + 2 = 5 bytes.
  return sb->head >= sb->tail ? sb->head - sb->tail : sb->length - sb->tail + sb->head;
}

// The unused byte is why 1 is subtracted. Example: length 11 (capacity 10) with 5 bytes stored
// leaves 5.
size_t spaces_available(const StreamBufferDef_t* sb) { return sb->length - 1 - bytes_available(sb); }

size_t write_bytes(StreamBufferDef_t* sb, const uint8_t* data, size_t count) {
  size_t space = spaces_available(sb);
  // Writes as much as fits, which may be fewer bytes than asked for.
  count = count < space ? count : space;
  // first fills up to the end of the ring and the rest wraps to index 0. Example: length 11, head
  // 9, count 4 puts 2 bytes at 9..10 and 2 at 0..1, and head becomes 2.
  size_t first = sb->length - sb->head < count ? sb->length - sb->head : count;
  memcpy(sb->storage + sb->head, data, first);
  memcpy(sb->storage, data + first, count - first);
  sb->head = (sb->head + count) % sb->length;
  return count;
}

size_t read_bytes(StreamBufferDef_t* sb, uint8_t* data, size_t count) {
  size_t available = bytes_available(sb);
  count = count < available ? count : available;
  // The mirror of write_bytes: first reads up to the end of the ring and the rest comes from index
  // 0.
  size_t first = sb->length - sb->tail < count ? sb->length - sb->tail : count;
  memcpy(data, sb->storage + sb->tail, first);
  memcpy(data + first, sb->storage, count - first);
  sb->tail = (sb->tail + count) % sb->length;
  return count;
}

}  // namespace

StreamBufferHandle_t xStreamBufferGenericCreateStatic(size_t xBufferSizeBytes, size_t xTriggerLevelBytes,
                                                      BaseType_t xIsMessageBuffer,
                                                      uint8_t* const pucStreamBufferStorageArea,
                                                      StaticStreamBuffer_t* const pxStaticStreamBuffer) {
  configASSERT(xIsMessageBuffer == pdFALSE);  // message buffers are not provided
  configASSERT(pucStreamBufferStorageArea != NULL && pxStaticStreamBuffer != NULL);
  configASSERT(xBufferSizeBytes > 0);
  configASSERT(xTriggerLevelBytes <= xBufferSizeBytes);
  if (pucStreamBufferStorageArea == NULL || pxStaticStreamBuffer == NULL || xBufferSizeBytes == 0 ||
      xTriggerLevelBytes > xBufferSizeBytes || xIsMessageBuffer != pdFALSE) {
    return NULL;
  }
  StreamBufferDef_t* sb = (StreamBufferDef_t*)pxStaticStreamBuffer;
  memset(sb, 0, sizeof *sb);
  sb->storage = pucStreamBufferStorageArea;
  // The one extra byte is what tells a full buffer from an empty one.
  sb->length = xBufferSizeBytes + 1;
  // A trigger of 0 is treated as 1, so a reader is only woken once at least one byte is stored.
  sb->trigger = xTriggerLevelBytes == 0 ? 1 : xTriggerLevelBytes;
  return sb;
}

// Nothing is released; the call only asserts that no task is blocked on the buffer.
void vStreamBufferDelete(StreamBufferHandle_t sb) {
  configASSERT(sb != NULL);
  configASSERT(sb->waiting_receive == NULL && sb->waiting_send == NULL);
}

size_t xStreamBufferSend(StreamBufferHandle_t sb, const void* pvTxData, size_t xDataLengthBytes,
                         TickType_t xTicksToWait) {
  configASSERT(sb != NULL);
  configASSERT(pvTxData != NULL);
  // More than the capacity can never fit: wait for an empty buffer instead.
  size_t required = xDataLengthBytes < sb->length - 1 ? xDataLengthBytes : sb->length - 1;
  // With zero ticks there is no wait, and whatever fits is written.
  if (xTicksToWait != 0) {
    TimeOut_t timeout;
    vTaskSetTimeOutState(&timeout);
    do {
      taskENTER_CRITICAL();
      if (spaces_available(sb) >= required) {
        taskEXIT_CRITICAL();
        break;
      }
      (void)xTaskNotifyStateClearIndexed(NULL, sbNOTIFY_INDEX);
      configASSERT(sb->waiting_send == NULL);
      // Registering under the section lets a reader that takes bytes find this task and notify it.
      sb->waiting_send = xTaskGetCurrentTaskHandle();
      taskEXIT_CRITICAL();
      (void)xTaskNotifyWaitIndexed(sbNOTIFY_INDEX, 0, 0, NULL, xTicksToWait);
      sb->waiting_send = NULL;
    } while (xTaskCheckForTimeOut(&timeout, &xTicksToWait) == pdFALSE);
  }
  taskENTER_CRITICAL();
  // Runs even after a timed-out wait, so the result can be a partial write or 0.
  size_t written = write_bytes(sb, (const uint8_t*)pvTxData, xDataLengthBytes);
  // The reader is notified only once the trigger level is reached. Clearing waiting_receive makes
  // sure it is notified only once.
  if (written > 0 && bytes_available(sb) >= sb->trigger && sb->waiting_receive != NULL) {
    (void)xTaskNotifyIndexed(sb->waiting_receive, sbNOTIFY_INDEX, 0, eNoAction);
    sb->waiting_receive = NULL;
  }
  taskEXIT_CRITICAL();
  return written;
}

size_t xStreamBufferSendFromISR(StreamBufferHandle_t sb, const void* pvTxData, size_t xDataLengthBytes,
                                BaseType_t* const pxHigherPriorityTaskWoken) {
  configASSERT(sb != NULL);
  configASSERT(pvTxData != NULL);
  UBaseType_t mask = portSET_INTERRUPT_MASK_FROM_ISR();
  // Never blocks; writes whatever fits.
  size_t written = write_bytes(sb, (const uint8_t*)pvTxData, xDataLengthBytes);
  if (written > 0 && bytes_available(sb) >= sb->trigger && sb->waiting_receive != NULL) {
    (void)xTaskNotifyIndexedFromISR(sb->waiting_receive, sbNOTIFY_INDEX, 0, eNoAction,
                                    pxHigherPriorityTaskWoken);
    sb->waiting_receive = NULL;
  }
  portCLEAR_INTERRUPT_MASK_FROM_ISR(mask);
  return written;
}

size_t xStreamBufferReceive(StreamBufferHandle_t sb, void* pvRxData, size_t xBufferLengthBytes,
                            TickType_t xTicksToWait) {
  configASSERT(sb != NULL);
  configASSERT(pvRxData != NULL);
  size_t available;
  taskENTER_CRITICAL();
  available = bytes_available(sb);
  // Only an empty buffer blocks, and only once. After the notification or time-out, the read below
  // returns whatever is there, possibly 0.
  if (available == 0 && xTicksToWait != 0) {
    (void)xTaskNotifyStateClearIndexed(NULL, sbNOTIFY_INDEX);
    configASSERT(sb->waiting_receive == NULL);
    sb->waiting_receive = xTaskGetCurrentTaskHandle();
  }
  taskEXIT_CRITICAL();
  if (available == 0 && xTicksToWait != 0) {
    (void)xTaskNotifyWaitIndexed(sbNOTIFY_INDEX, 0, 0, NULL, xTicksToWait);
    sb->waiting_receive = NULL;
  }
  taskENTER_CRITICAL();
  size_t received = read_bytes(sb, (uint8_t*)pvRxData, xBufferLengthBytes);
  // Any byte taken out frees space, so a blocked writer is notified to check its required space
  // again in its loop.
  if (received > 0 && sb->waiting_send != NULL) {
    (void)xTaskNotifyIndexed(sb->waiting_send, sbNOTIFY_INDEX, 0, eNoAction);
    sb->waiting_send = NULL;
  }
  taskEXIT_CRITICAL();
  return received;
}

size_t xStreamBufferReceiveFromISR(StreamBufferHandle_t sb, void* pvRxData, size_t xBufferLengthBytes,
                                   BaseType_t* const pxHigherPriorityTaskWoken) {
  configASSERT(sb != NULL);
  configASSERT(pvRxData != NULL);
  UBaseType_t mask = portSET_INTERRUPT_MASK_FROM_ISR();
  // Never blocks; reads up to xBufferLengthBytes, fewer if less is stored.
  size_t received = read_bytes(sb, (uint8_t*)pvRxData, xBufferLengthBytes);
  if (received > 0 && sb->waiting_send != NULL) {
    (void)xTaskNotifyIndexedFromISR(sb->waiting_send, sbNOTIFY_INDEX, 0, eNoAction, pxHigherPriorityTaskWoken);
    sb->waiting_send = NULL;
  }
  portCLEAR_INTERRUPT_MASK_FROM_ISR(mask);
  return received;
}

BaseType_t xStreamBufferIsFull(StreamBufferHandle_t sb) { return spaces_available(sb) == 0 ? pdTRUE : pdFALSE; }
BaseType_t xStreamBufferIsEmpty(StreamBufferHandle_t sb) { return bytes_available(sb) == 0 ? pdTRUE : pdFALSE; }
size_t xStreamBufferSpacesAvailable(StreamBufferHandle_t sb) { return spaces_available(sb); }
size_t xStreamBufferBytesAvailable(StreamBufferHandle_t sb) { return bytes_available(sb); }

BaseType_t xStreamBufferReset(StreamBufferHandle_t sb) {
  configASSERT(sb != NULL);
  BaseType_t result = pdFAIL;
  taskENTER_CRITICAL();
  // Not while a task is blocked on it.
  if (sb->waiting_receive == NULL && sb->waiting_send == NULL) {
    sb->head = sb->tail = 0;
    result = pdPASS;
  }
  taskEXIT_CRITICAL();
  return result;
}

BaseType_t xStreamBufferSetTriggerLevel(StreamBufferHandle_t sb, size_t xTriggerLevel) {
  configASSERT(sb != NULL);
  if (xTriggerLevel == 0) {
    xTriggerLevel = 1;
  }
  // A trigger above the capacity could never be met, so it is refused and the old level stays.
  if (xTriggerLevel > sb->length - 1) {
    return pdFALSE;
  }
  sb->trigger = xTriggerLevel;
  return pdTRUE;
}
