// The hardware interrupt entry that the serial port's vector leads to. The
// interrupted code may be anywhere (BIOS, DOS, another program's stack), so
// every register is saved, DS and ES are set to the program's segment, and
// the handler the program binds (ProgramInterruptHandler, program_entry.h)
// runs on a stack of its own with DF clear and ESP's upper half zero, as
// compiled -m16 code expects. Interrupts stay disabled.
    .code16
    .section .text.isr_entry,"ax",@progbits
    .globl DosInterruptEntry
DosInterruptEntry:
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movl %esp, isr_saved_esp
    movw %ss, isr_saved_ss
    movw %ax, %ss
    movl $isr_stack_top, %esp   // covered by the MOV SS interrupt shadow
    cld
    calll ProgramInterruptHandler
    movw isr_saved_ss, %ss
    movl isr_saved_esp, %esp
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    iretw

    .section .bss.isr_entry,"aw",@nobits
    .balign 4
isr_saved_esp:
    .skip 4
isr_saved_ss:
    .skip 2
    .balign 16
isr_stack:
    .skip 256
isr_stack_top:

    .section .note.GNU-stack,"",@progbits
