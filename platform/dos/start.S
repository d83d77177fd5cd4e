// Start-up of a .COM: CS = DS = ES = SS = the PSP, IP = 100h, and the program
// owns every free paragraph. First the transient code goes to its place
// above the stack (com.ld): moved up from where DOS loaded it, behind the
// resident part, or in a packed program (GATE_PACKED_IMAGE, packed_start.S)
// unpacked there by the unpacker that the build puts behind the resident
// part (unpack.S, cmake/pack_com.py). Compiled -m16 code wants ESP's upper
// half clear, DF clear, a zeroed .bss and its constructors run.
    .code16
    .set STACK_FILL, 0x5A
    .section .text.start,"ax",@progbits
    .globl _start
_start:
#ifdef GATE_PACKED_IMAGE
    call __resident_end         // the unpacker, on DOS's stack; it clears DF
#else
    movw $__image_end - 1, %si
    movw $__transient_end - 1, %di
    movw $__transient_bytes, %cx
    std
    rep movsb                   // from the last byte down: the two places overlap
    cld
#endif
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb                   // DOS leaves old bytes where .bss lies
    movw $__stack_bottom, %di
    movw $__stack_top, %cx
    subw %di, %cx
    movb $STACK_FILL, %al
    rep stosb                   // so that the deepest use can be read afterwards
    movl $__stack_top, %esp     // one instruction: no interrupt between halves

    // Give back everything past .bss, so that INT 21h 48h and 4Bh can
    // find memory (ES is still the PSP).
    movw $__program_paragraphs, %bx
    movb $DOS_RESIZE, %ah
    int $DOS_INTERRUPT

    movw $__init_array_start, %si
1:  cmpw $__init_array_end, %si
    jae 2f
    calll *(%si)
    addw $4, %si
    jmp 1b

2:  calll ProgramMain
    movb $DOS_EXIT, %ah         // exit status: ProgramMain's result in AL
    int $DOS_INTERRUPT

    .section .note.GNU-stack,"",@progbits
