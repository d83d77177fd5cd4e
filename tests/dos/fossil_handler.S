// FOSSIL.COM's resident INT 14h handler: a FOSSIL (revision 5) serving COM1
// (DX 0), whose line is COM3's UART, driven by polling with no interrupt of
// its own. It counts every call by function in FossilCounts (fossil.cpp),
// and the 06h calls that lower DTR and the calls for another port beside
// them. Its signature stands where a FOSSIL's does: the word 1954h at offset
// 6 of the entry, the highest function at offset 8. It keeps the line's
// speed and format as the installer set them (00h changes nothing), holds
// no output buffer of its own (THR is its room, TEMT its empty buffer) and
// looks one received byte ahead for 0Ch. Every register but the function's
// answers comes back as it went in; it runs on the caller's stack.
//
// The numbers are absolute symbols from fossil_constants.cpp.
    .code16
    .section .text.resident.fossil,"ax",@progbits
    .globl FossilEntry, FossilInfoSegment

FossilEntry:
    jmp .Lstart
    .byte 0, 0, 0, 0
    .word FOSSIL_SIGNATURE          // offset 6
    .byte FOSSIL_HIGHEST            // offset 8
    .byte 0

.Llookahead:
    .word FOSSIL_NOTHING            // the received byte 0Ch has seen, if any

// 1Bh's answer.
.Linfo:
    .word FOSSIL_INFO_BYTES
    .byte FOSSIL_REVISION
    .byte 1                         // this driver's own revision
    .word .Lname
FossilInfoSegment:
    .word 0                         // set by the installer
    .word 1, 1                      // input: RBR alone, its size and free bytes
    .word 1, 1                      // output: THR alone
    .byte 80, 25
    .byte FOSSIL_SPEED
.Lname:
    .asciz "GATE TEST FOSSIL ON COM3"

.Ltable:
    .word .Lstatus_answer           // 00h set the format: the line keeps the installer's
    .word .Lsend_waiting            // 01h
    .word .Lreceive_waiting         // 02h
    .word .Lstatus_answer           // 03h
    .word .Linitialise              // 04h
    .word .Ldone                    // 05h deinitialise: the line stays as it is
    .word .Ldtr                     // 06h
    .word .Ltimer_facts             // 07h
    .word .Lflush_output            // 08h
    .word .Ldone                    // 09h purge output: THR cannot be taken back
    .word .Lpurge_input             // 0Ah
    .word .Lsend_no_wait            // 0Bh
    .word .Lpeek                    // 0Ch
    .word .Lkeyboard_peek           // 0Dh
    .word .Lkeyboard_waiting        // 0Eh
    .word .Ldone                    // 0Fh flow control: none on this line
    .word .Ldone, .Ldone, .Ldone, .Ldone, .Ldone, .Ldone, .Ldone, .Ldone  // 10h-17h: not offered
    .word .Lblock_read              // 18h
    .word .Lblock_write             // 19h
    .word .Ldone                    // 1Ah break: not offered
    .word .Ldriver_info             // 1Bh

.Lstart:
    pushw %bx
    testw %dx, %dx
    jnz .Lother_port
    cmpb $FOSSIL_HIGHEST, %ah
    ja .Ldone
    movzbw %ah, %bx
    shlw $1, %bx
    incw %cs:FossilCounts(%bx)
    jmpw *%cs:.Ltable(%bx)

.Lother_port:
    movw $FOSSIL_OTHER_PORTS_BYTE, %bx
    incw %cs:FossilCounts(%bx)
.Ldone:
    popw %bx
    iret

// AX: 03h's status. AH has the LSR's bits where the LSR has them; AL the
// carrier and the bit that is always set.
.Lstatus:
    pushw %dx
    movw $LINE_MSR, %dx
    inb %dx, %al
    andb $MSR_DCD, %al
    orb $FOSSIL_ALWAYS_SET, %al
    movb %al, %ah
    movw $LINE_LSR, %dx
    inb %dx, %al
    andb $LSR_AS_STATUS, %al
    cmpw $FOSSIL_NOTHING, %cs:.Llookahead
    je 1f
    orb $LSR_DR, %al
1:  xchgb %al, %ah
    popw %dx
    ret

.Lstatus_answer:
    call .Lstatus
    jmp .Ldone

// ZF clear once THR is empty, within the tries; AL kept.
.Lwait_thr:
    pushw %ax
    pushw %cx
    pushw %dx
    movw $FOSSIL_THRE_TRIES, %cx
    movw $LINE_LSR, %dx
1:  inb %dx, %al
    testb $LSR_THRE, %al
    jnz 2f
    loop 1b
2:  popw %dx
    popw %cx
    popw %ax
    ret

.Lsend_waiting:
    call .Lwait_thr
    jz .Lsend_waiting
    call .Lput
    jmp .Lstatus_answer

// AL to THR.
.Lput:
    pushw %dx
    movw $LINE_THR, %dx
    outb %al, %dx
    popw %dx
    ret

.Lsend_no_wait:
    call .Lwait_thr
    jz 1f
    call .Lput
    movw $1, %ax
    jmp .Ldone
1:  xorw %ax, %ax
    jmp .Ldone

// AX: the next received byte, or FOSSIL_NOTHING when none has come.
.Ltake:
    movw %cs:.Llookahead, %ax
    cmpw $FOSSIL_NOTHING, %ax
    je 1f
    movw $FOSSIL_NOTHING, %cs:.Llookahead
    ret
1:  pushw %dx
    movw $LINE_LSR, %dx
    inb %dx, %al
    testb $LSR_DR, %al
    movw $FOSSIL_NOTHING, %ax
    jz 2f
    movw $LINE_THR, %dx                 // RBR
    inb %dx, %al
    xorb %ah, %ah
2:  popw %dx
    ret

.Lreceive_waiting:
    call .Ltake
    cmpw $FOSSIL_NOTHING, %ax
    je .Lreceive_waiting
    jmp .Ldone

.Lpeek:
    call .Ltake
    movw %ax, %cs:.Llookahead
    jmp .Ldone

.Lpurge_input:
    pushw %ax
1:  call .Ltake
    cmpw $FOSSIL_NOTHING, %ax
    jne 1b
    popw %ax
    jmp .Ldone

.Linitialise:
    pushw %dx
    movw $LINE_MCR, %dx
    inb %dx, %al
    orb $MCR_DTR, %al
    outb %al, %dx
    popw %dx
    movw $FOSSIL_SIGNATURE, %ax
    movb $FOSSIL_REVISION, %bh
    movb $FOSSIL_HIGHEST, %bl
    addw $2, %sp                        // BX is the answer
    iret

.Ldtr:
    pushw %ax
    pushw %dx
    movw $LINE_MCR, %dx
    testb %al, %al
    inb %dx, %al
    jnz 1f
    movw $FOSSIL_DTR_LOWERED_BYTE, %bx
    incw %cs:FossilCounts(%bx)
    andb $MCR_NOT_DTR, %al
    jmp 2f
1:  orb $MCR_DTR, %al
2:  outb %al, %dx
    popw %dx
    popw %ax
    jmp .Ldone

.Ltimer_facts:
    movb $FOSSIL_TICK_INTERRUPT, %al
    movb $FOSSIL_TICKS_A_SECOND, %ah
    movw $FOSSIL_MS_A_TICK, %dx
    jmp .Ldone

.Lflush_output:
    pushw %ax
    pushw %dx
    movw $LINE_LSR, %dx
1:  inb %dx, %al
    testb $LSR_TEMT, %al
    jz 1b
    popw %dx
    popw %ax
    jmp .Ldone

.Lkeyboard_peek:
    movb $BIOS_KEY_READY, %ah
    int $KEYBOARD_INTERRUPT
    jnz .Ldone
    movw $FOSSIL_NOTHING, %ax
    jmp .Ldone

.Lkeyboard_waiting:
    movb $BIOS_KEY_READ, %ah
    int $KEYBOARD_INTERRUPT
    jmp .Ldone

// CX bytes at most to ES:DI; AX how many.
.Lblock_read:
    pushw %di
    pushw %cx
    xorw %bx, %bx
1:  jcxz 2f
    call .Ltake
    cmpw $FOSSIL_NOTHING, %ax
    je 2f
    movb %al, %es:(%bx,%di)
    incw %bx
    decw %cx
    jmp 1b
2:  movw %bx, %ax
    popw %cx
    popw %di
    jmp .Ldone

// CX bytes at most from ES:DI, each as THR takes it; AX how many.
.Lblock_write:
    pushw %cx
    xorw %bx, %bx
1:  jcxz 2f
    call .Lwait_thr
    jz 2f
    movb %es:(%bx,%di), %al
    call .Lput
    incw %bx
    decw %cx
    jmp 1b
2:  movw %bx, %ax
    popw %cx
    jmp .Ldone

// The information, CX bytes of it at most, to ES:DI; AX how many.
.Ldriver_info:
    pushw %cx
    cmpw $FOSSIL_INFO_BYTES, %cx
    jbe 1f
    movw $FOSSIL_INFO_BYTES, %cx
1:  movw %cx, %ax
    xorw %bx, %bx
2:  jcxz 3f
    pushw %ax
    movb %cs:.Linfo(%bx), %al
    movb %al, %es:(%bx,%di)
    popw %ax
    incw %bx
    decw %cx
    jmp 2b
3:  popw %cx
    jmp .Ldone

    .section .note.GNU-stack,"",@progbits
