// The program's INT 23h and INT 24h handlers for the run (run_time.cpp
// installs them). DOS calls both on the program's stack, from inside an
// INT 21h call; neither touches memory, so DS and ES may be DOS's own.
    .code16
// DOS_CRITICAL_FAIL_ALLOWED (AH on entry, DOS 3.1 and later), DOS_CRITICAL_FAIL
// (AL on return: fail the call in progress), DOS_ERROR_FAIL (what the call then
// returns in AX, carry set) and X86_FLAG_CARRY come from assembly_constants.cpp.
    .set DOS_FRAME, 6           // IP, CS, flags of DOS's own INT 24h
    .set SAVED_FLAGS, 6         // from BP after PUSH BP: BP, IP, CS, then the flags

    .section .text.dos_handlers,"ax",@progbits

// Ctrl-Break: IRET, so DOS takes the Ctrl-C and goes on with the call.
    .globl DosBreakEntry
DosBreakEntry:
    iretw

// A critical error: the call fails with error 83. Where DOS offers no Fail
// (before 3.1), the handler goes back to the program itself, as DOS
// documents: below DOS's own frame lie the program's registers at its INT 21h
// (AX, BX, CX, DX, SI, DI, BP, DS, ES) and that call's return frame. DOS is
// whole again at the program's next call above 0Ch.
    .globl DosCriticalErrorEntry
DosCriticalErrorEntry:
    testb $DOS_CRITICAL_FAIL_ALLOWED, %ah
    jz 1f
    movb $DOS_CRITICAL_FAIL, %al
    iretw
1:  addw $DOS_FRAME+2, %sp      // DOS's frame and the program's AX
    popw %bx
    popw %cx
    popw %dx
    popw %si
    popw %di
    popw %bp
    popw %ds
    popw %es
    movw $DOS_ERROR_FAIL, %ax
    pushw %bp
    movw %sp, %bp
    orb $X86_FLAG_CARRY, SAVED_FLAGS(%bp)
    popw %bp
    iretw

    .section .note.GNU-stack,"",@progbits
