// extern "C" void RaiseBreak(); extern "C" void RaiseCriticalError();
// For HANDLERS.COM: INT 23h or INT 24h through its vector, entered as DOS
// enters it from inside a program's INT 21h call. Beneath the INT's own frame
// lie what DOS keeps of the program's call (its registers AX, BX, CX, DX, SI,
// DI, BP, DS, ES, and above them that call's return frame: IP, CS, flags);
// the registers and flags at the INT are DOS's. Every value comes from the
// record Raised (handlers.cpp), which afterwards holds the registers and
// flags as the handler came back, where it came back to, and how far SP
// moved. Called as the C++ code calls; keeps every register of the caller.
// X86_OPCODE_INT and the two interrupt numbers come from
// platform/dos/assembly_constants.cpp.
    .code16
    .set RAISED_AX, 0           // AX, BX, CX, DX, SI, DI, BP, DS, ES: at the INT, then as it came back
    .set RAISED_BX, 2
    .set RAISED_CX, 4
    .set RAISED_DX, 6
    .set RAISED_SI, 8
    .set RAISED_DI, 10
    .set RAISED_BP, 12
    .set RAISED_DS, 14
    .set RAISED_ES, 16
    .set RAISED_FLAGS, 18       // at the INT, then as it came back
    .set RAISED_PROGRAM, 20     // the program's AX .. ES at its INT 21h, 9 words
    .set RAISED_PROGRAM_FLAGS, 38
    .set RAISED_SP_MOVED, 40    // SP as it came back, less SP at the INT
    .set RAISED_CAME_BACK, 42   // 1: right after the INT; 2: to the program's call's return

    .section .bss.raise,"aw",@nobits
    .globl Raised
Raised:
    .skip 44
.Lsaved_esp:
    .skip 4
.Lsp_at_int:
    .skip 2

    .section .text.raise,"ax",@progbits

.macro RAISE name, number
    .globl \name
\name:
    pushal
    pushw %ds
    pushw %es
    movl %esp, %cs:.Lsaved_esp
    pushw %cs:Raised+RAISED_PROGRAM_FLAGS
    pushw %cs
    pushw $.Lprogram\@
    pushw %cs:Raised+RAISED_PROGRAM+16
    pushw %cs:Raised+RAISED_PROGRAM+14
    pushw %cs:Raised+RAISED_PROGRAM+12
    pushw %cs:Raised+RAISED_PROGRAM+10
    pushw %cs:Raised+RAISED_PROGRAM+8
    pushw %cs:Raised+RAISED_PROGRAM+6
    pushw %cs:Raised+RAISED_PROGRAM+4
    pushw %cs:Raised+RAISED_PROGRAM+2
    pushw %cs:Raised+RAISED_PROGRAM
    movw %sp, %cs:.Lsp_at_int
    movw %cs:Raised+RAISED_AX, %ax
    movw %cs:Raised+RAISED_BX, %bx
    movw %cs:Raised+RAISED_CX, %cx
    movw %cs:Raised+RAISED_DX, %dx
    movw %cs:Raised+RAISED_SI, %si
    movw %cs:Raised+RAISED_DI, %di
    movw %cs:Raised+RAISED_BP, %bp
    movw %cs:Raised+RAISED_ES, %es
    pushw %cs:Raised+RAISED_FLAGS
    movw %cs:Raised+RAISED_DS, %ds
    popfw
    .byte X86_OPCODE_INT, \number
    movw $1, %cs:Raised+RAISED_CAME_BACK    // MOV leaves the flags alone
    jmp .Lrecord\@
.Lprogram\@:
    movw $2, %cs:Raised+RAISED_CAME_BACK
.Lrecord\@:
    movw %sp, %cs:Raised+RAISED_SP_MOVED
    pushfw
    popw %cs:Raised+RAISED_FLAGS
    movw %ax, %cs:Raised+RAISED_AX
    movw %bx, %cs:Raised+RAISED_BX
    movw %cx, %cs:Raised+RAISED_CX
    movw %dx, %cs:Raised+RAISED_DX
    movw %si, %cs:Raised+RAISED_SI
    movw %di, %cs:Raised+RAISED_DI
    movw %bp, %cs:Raised+RAISED_BP
    movw %ds, %cs:Raised+RAISED_DS
    movw %es, %cs:Raised+RAISED_ES
    movw %cs:.Lsp_at_int, %ax
    subw %ax, %cs:Raised+RAISED_SP_MOVED
    movl %cs:.Lsaved_esp, %esp
    popw %es
    popw %ds
    popal
    retl
.endm

    RAISE RaiseBreak, DOS_BREAK_INTERRUPT
    RAISE RaiseCriticalError, DOS_CRITICAL_ERROR_INTERRUPT

    .section .note.GNU-stack,"",@progbits
