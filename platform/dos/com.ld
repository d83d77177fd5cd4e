/* A .COM image: one 64 KiB segment, loaded at offset 100h after the PSP.
   Code, constants and data are written to the file; the stack and then .bss
   follow them in memory and are set up by start.S. The stack comes before
   .bss so that the program can give .bss away while a child program runs
   (start_program.cpp) and still hold its code, data and stack. */
ENTRY(_start)

STACK_BYTES = DEFINED(STACK_BYTES) ? STACK_BYTES : 4096;

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  __image_end = .;

  .stack (NOLOAD) : ALIGN(16) {
    __stack_bottom = .;
    . += STACK_BYTES;
    __stack_top = .;
  }
  /* The block kept while a child program runs, in paragraphs, PSP included. */
  __exec_paragraphs = (__stack_top + 15) / 16;

  .bss (NOLOAD) : ALIGN(16) {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  /* The block kept after INT 21h 4Ah at start, in paragraphs, PSP included. */
  __program_paragraphs = (__bss_end + 15) / 16;

  /DISCARD/ : {
    *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array*) *(.dtors*)
  }
}

ASSERT(__bss_end <= 0xFFF0, "the image, .bss and the stack do not fit in one 64 KiB segment")
ASSERT(SIZEOF(.init_array) % 4 == 0, ".init_array entries must be 32-bit near addresses")
