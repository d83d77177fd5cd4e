// extern "C" void DosSoftwareInterrupt(platform::Regs* regs, uint8_t number)
// Called as the C++ code calls (-mregparm=3): the register set's address in
// EAX, the number in DL. Loads AX..DI, DS and ES from the register set, runs
// INT number, and stores them back with the flags. SS:ESP is kept in the code
// segment across the call: INT 21h 4Bh may return with them destroyed, and
// some BIOSes trash BP. DosInterrupt10, DosInterrupt21 and DosInterrupt67
// (the register set in EAX) do the same for the interrupts the program calls
// most (platform/dos/include/platform_interrupt.h).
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
    .globl DosSoftwareInterrupt, DosInterrupt10, DosInterrupt21, DosInterrupt67
DosInterrupt10:
    movb $VIDEO_INTERRUPT, %dl
    jmp DosSoftwareInterrupt
DosInterrupt67:
    movb $EMS_INTERRUPT, %dl
    jmp DosSoftwareInterrupt
DosInterrupt21:
    movb $DOS_INTERRUPT, %dl
DosSoftwareInterrupt:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    pushw %ax                   // the register set, for after the call
    movb %dl, %cs:.Linterrupt_number
    movw %ax, %bx
    movw REGS_ES(%bx), %es
    movw REGS_AX(%bx), %ax
    movw REGS_CX(%bx), %cx
    movw REGS_DX(%bx), %dx
    movw REGS_SI(%bx), %si
    movw REGS_DI(%bx), %di
    pushw REGS_DS(%bx)
    movw REGS_BX(%bx), %bx
    popw %ds
    movl %esp, %cs:.Lsaved_esp
    movw %ss, %cs:.Lsaved_ss
    jmp 1f                      // flushes the prefetch queue past the patched byte
1:  .byte X86_OPCODE_INT        // INT imm8
.Linterrupt_number:
    .byte 0
    movw %cs:.Lsaved_ss, %ss
    movl %cs:.Lsaved_esp, %esp    // covered by the MOV SS interrupt shadow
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
    popw %ax
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

.Lsaved_esp:
    .long 0
.Lsaved_ss:
    .word 0

    .section .note.GNU-stack,"",@progbits
