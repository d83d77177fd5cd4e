/* A .COM image: one 64 KiB segment, loaded at offset 100h after the PSP.

   While a child program runs (start_program.cpp) the program keeps only the
   block from its PSP to the top of its stack. So the image has two parts:
   the resident part (what runs after the child returns, with the constants
   and data it reads, and what DOS reads while it starts the child) lies in
   front of the stack; the transient part (all other code, constants and
   data) follows the resident part in the file, and start.S moves it up above
   the stack before anything else runs (or, in a packed program, unpacks it
   there: cmake/pack_com.py writes it packed behind the unpacker, which lies
   at __resident_end in the file, where the stack will be). .bss comes last. The child gets the
   transient part and .bss, and afterwards they hold its bytes: the program
   only ends after that. Resident constants and data are those in sections
   named .rodata.resident and .data.resident, the strings of resident
   functions, and the program's own (program_resident_data.ld). */
ENTRY(_start)

STACK_BYTES = DEFINED(STACK_BYTES) ? STACK_BYTES : 4096;

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.start))
    *(.text.software_interrupt)
    /* platform/dos/ marks its own functions that run after a child returns. */
    *(.text.resident .text.resident.*)
    /* The program's entry, its own functions that go on after a child has
       run (the build writes them into program_resident.ld, found on the
       link's library path), and what the program calls then. */
    *(.text.ProgramMain)
    INCLUDE program_resident.ld
    *(.text._ZN8platform10EndProgramEh .text._ZN8platform10EndProgramEh.*)
    *(.text._ZN8platform4RegsC1Ev .text._ZN8platform4RegsC2Ev)
  }
  .rodata : {
    *(.rodata.resident .rodata.resident.*)
    INCLUDE program_resident_data.ld
  }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : { *(.data.resident .data.resident.*) }
  __resident_end = .;

  .stack (NOLOAD) : ALIGN(16) {
    __stack_bottom = .;
    . += STACK_BYTES;
    __stack_top = .;
  }
  /* The block kept while a child program runs, in paragraphs, PSP included. */
  __exec_paragraphs = (__stack_top + 15) / 16;

  /* In the file right after the resident part; at run time above the stack. */
  .transient : AT(__resident_end) {
    __transient_start = .;
    *(.text .text.*)
    /* The most aligned first: no padding between them. */
    *(SORT_BY_ALIGNMENT(.rodata) SORT_BY_ALIGNMENT(.rodata.*))
    *(.data .data.*)
    __transient_end = .;
  }
  __transient_load = LOADADDR(.transient);
  __transient_bytes = SIZEOF(.transient);
  __image_end = __transient_load + __transient_bytes;  /* the file's end */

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
ASSERT(__transient_start >= __transient_load, "the transient code must move up, never down")
