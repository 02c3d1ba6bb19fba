/* The port-check image on QEMU's mps2-an505 (Cortex-M33, secure state): all
 * of it in the 4 MiB SSRAM1 at its secure address, loaded in place as the
 * device image is (vector table first, no copying at reset). */
MEMORY
{
  SRAM (rwx) : ORIGIN = 0x10000000, LENGTH = 4M
}

ENTRY(port_an505_reset)

/* Scenario word: the last word of SSRAM1, set by QEMU's loader device (0 when
 * not set): which ending the run takes after the checks. */
port_an505_scenario = ORIGIN(SRAM) + LENGTH(SRAM) - 4;

SECTIONS
{
  .vectors : { KEEP(*(.vectors)) } > SRAM
  .text : ALIGN(4)
  {
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
  } > SRAM
  .ARM.exidx : { *(.ARM.exidx* .gnu.linkonce.armexidx.*) } > SRAM
  .init_array : ALIGN(4)
  {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  } > SRAM
  .data : ALIGN(4) { *(.data .data.*) . = ALIGN(4); } > SRAM
  .bss (NOLOAD) : ALIGN(4)
  {
    __bss_start__ = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end__ = .;
  } > SRAM
  /* The runtime's heap region. */
  .heap (NOLOAD) : ALIGN(8)
  {
    port_an505_heap_start = .;
    . += 1024K;
    port_an505_heap_end = .;
  } > SRAM
  /* Main stack: main until the scheduler starts, then every handler. */
  .stack (NOLOAD) : ALIGN(8)
  {
    . += 8K;
    port_an505_main_stack_top = .;
  } > SRAM
}
