/*
 * STM32U5 general-purpose I/O ports (GPIOA..GPIOJ): register cells at the
 * reference manual's offsets, with its register names, and the ports'
 * addresses on the AHB2 bus (non-secure alias).
 */
#ifndef STM32U5XX_GPIO_H
#define STM32U5XX_GPIO_H

#include <stdint.h>

#include <mmio.h>

#define GPIOA_BASE 0x42020000UL
#define GPIOB_BASE 0x42020400UL
#define GPIOC_BASE 0x42020800UL
#define GPIOD_BASE 0x42020C00UL
#define GPIOE_BASE 0x42021000UL
#define GPIOF_BASE 0x42021400UL
#define GPIOG_BASE 0x42021800UL
#define GPIOH_BASE 0x42021C00UL
#define GPIOI_BASE 0x42022000UL
#define GPIOJ_BASE 0x42022400UL
#define GPIO_PORT_STRIDE 0x400UL

#ifdef __cplusplus
typedef struct {
    __IOM32 MODER;   /* 0x00 mode */
    __IOM32 OTYPER;  /* 0x04 output type */
    __IOM32 OSPEEDR; /* 0x08 output speed */
    __IOM32 PUPDR;   /* 0x0C pull-up / pull-down */
    __IM32 IDR;      /* 0x10 input data */
    __IOM32 ODR;     /* 0x14 output data */
    __OM32 BSRR;     /* 0x18 bit set / reset */
    __IOM32 LCKR;    /* 0x1C lock */
    __IOM32 AFR[2];  /* 0x20 alternate function, low and high */
    __OM32 BRR;      /* 0x28 bit reset */
    __IOM32 HSLVR;   /* 0x2C high-speed low-voltage */
    __IOM32 SECCFGR; /* 0x30 secure configuration */
} GPIO_TypeDef;

static_assert(sizeof(GPIO_TypeDef) == 0x34, "GPIO register block layout");

#define GPIOA ((GPIO_TypeDef*)GPIOA_BASE)
#define GPIOB ((GPIO_TypeDef*)GPIOB_BASE)
#define GPIOC ((GPIO_TypeDef*)GPIOC_BASE)
#define GPIOD ((GPIO_TypeDef*)GPIOD_BASE)
#define GPIOE ((GPIO_TypeDef*)GPIOE_BASE)
#define GPIOF ((GPIO_TypeDef*)GPIOF_BASE)
#define GPIOG ((GPIO_TypeDef*)GPIOG_BASE)
#define GPIOH ((GPIO_TypeDef*)GPIOH_BASE)
#define GPIOI ((GPIO_TypeDef*)GPIOI_BASE)
#define GPIOJ ((GPIO_TypeDef*)GPIOJ_BASE)
#endif

#define GPIO_PIN_0 0x0001U
#define GPIO_PIN_1 0x0002U
#define GPIO_PIN_2 0x0004U
#define GPIO_PIN_3 0x0008U
#define GPIO_PIN_4 0x0010U
#define GPIO_PIN_5 0x0020U
#define GPIO_PIN_6 0x0040U
#define GPIO_PIN_7 0x0080U
#define GPIO_PIN_8 0x0100U
#define GPIO_PIN_9 0x0200U
#define GPIO_PIN_10 0x0400U
#define GPIO_PIN_11 0x0800U
#define GPIO_PIN_12 0x1000U
#define GPIO_PIN_13 0x2000U
#define GPIO_PIN_14 0x4000U
#define GPIO_PIN_15 0x8000U

#endif
