/*
 * Device header of the STM32U5 family, host build: the exception and
 * interrupt numbers (IRQn_Type) and the core's configuration, then the
 * Cortex-M33 core header. The chip's interrupt lines are numbered from 0;
 * their names are added here as the drivers that use them are written.
 */
#ifndef STM32U5XX_H
#define STM32U5XX_H

typedef enum {
  /* Cortex-M33 exceptions */
  NonMaskableInt_IRQn = -14,
  HardFault_IRQn = -13,
  MemoryManagement_IRQn = -12,
  BusFault_IRQn = -11,
  UsageFault_IRQn = -10,
  SecureFault_IRQn = -9,
  SVCall_IRQn = -5,
  DebugMonitor_IRQn = -4,
  PendSV_IRQn = -2,
  SysTick_IRQn = -1,
  /* STM32U5 interrupt lines */
  WWDG_IRQn = 0,
  FLASH_IRQn = 6,
  EXTI0_IRQn = 11,
  EXTI1_IRQn = 12,
  EXTI2_IRQn = 13,
  EXTI3_IRQn = 14,
  EXTI4_IRQn = 15,
  EXTI5_IRQn = 16,
  EXTI6_IRQn = 17,
  EXTI7_IRQn = 18,
  EXTI8_IRQn = 19,
  EXTI9_IRQn = 20,
  EXTI10_IRQn = 21,
  EXTI11_IRQn = 22,
  EXTI12_IRQn = 23,
  EXTI13_IRQn = 24,
  EXTI14_IRQn = 25,
  EXTI15_IRQn = 26,
  GPDMA1_Channel0_IRQn = 29,
  USART1_IRQn = 61,
  USART2_IRQn = 62,
  USART3_IRQn = 63,
  UART4_IRQn = 64,
  UART5_IRQn = 65,
} IRQn_Type;

#define __CM33_REV 0x0000U
#define __MPU_PRESENT 1U
#define __FPU_PRESENT 1U
#define __NVIC_PRIO_BITS 4U

#include <core_cm33.h>

/* Peripherals, one header each */
#include <stm32u5xx_flash.h>
#include <stm32u5xx_gpio.h>
#include <stm32u5xx_icache.h>

#endif
