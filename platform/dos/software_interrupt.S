// extern "C" void DosSoftwareInterrupt(uint8_t number, platform::Regs* regs)
// Called as the C++ code calls (-mregparm=3): the number in AL, the register
// set's address in EDX. Loads AX..DI, DS and ES from the register set, runs
// INT number, and stores them back with the flags. SS:ESP is kept in the code
// segment across the call: INT 21h 4Bh may return with them destroyed, and
// some BIOSes trash BP.
    .code16
    .set REGS_AX, 0
    .set REGS_BX, 2
    .set REGS_CX, 4
    .set REGS_DX, 6
    .set REGS_SI, 8
    .set REGS_DI, 10
    .set REGS_DS, 12
    .set REGS_ES, 14
    .set REGS_FLAGS, 16

    .section .text.software_interrupt,"ax",@progbits
    .globl DosSoftwareInterrupt
DosSoftwareInterrupt:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    pushw %dx                   // the register set, for after the call
    movb %al, %cs:interrupt_number
    movw %dx, %bx
    movw REGS_ES(%bx), %es
    movw REGS_AX(%bx), %ax
    movw REGS_CX(%bx), %cx
    movw REGS_DX(%bx), %dx
    movw REGS_SI(%bx), %si
    movw REGS_DI(%bx), %di
    pushw REGS_DS(%bx)
    movw REGS_BX(%bx), %bx
    popw %ds
    movl %esp, %cs:saved_esp
    movw %ss, %cs:saved_ss
    jmp 1f                      // flushes the prefetch queue past the patched byte
1:  .byte 0xCD                  // INT imm8
interrupt_number:
    .byte 0
    movw %cs:saved_ss, %ss
    movl %cs:saved_esp, %esp    // covered by the MOV SS interrupt shadow
    pushfw
    pushw %ds
    pushw %bx
    pushw %ss
    popw %ds
    movw %sp, %bp
    movw 6(%bp), %bx            // the register set, under the three words just pushed
    movw %ax, REGS_AX(%bx)
    popw REGS_BX(%bx)
    movw %cx, REGS_CX(%bx)
    movw %dx, REGS_DX(%bx)
    movw %si, REGS_SI(%bx)
    movw %di, REGS_DI(%bx)
    popw REGS_DS(%bx)
    movw %es, REGS_ES(%bx)
    popw REGS_FLAGS(%bx)
    popw %dx
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

saved_esp:
    .long 0
saved_ss:
    .word 0

    .section .note.GNU-stack,"",@progbits
