// STACKCHK.COM: run right after the gate. DOS loads it where the gate's
// program block was (the same free block and an environment of the same
// size). It writes the bytes of its segment from the first to the second
// decimal offset of its command line (the end of the gate's image, then its
// stack area) to STACK.BIN, and its PSP segment to STACK.TXT, and it writes
// nothing in its segment but what DOS loaded (the PSP and this small image,
// which end below the gate's resident data): its stack is the one DOS gives
// a .COM, at the top of the segment. So the bytes it saves still hold what
// the gate left, however small the gate's resident part. Status 0, or 1
// when a number is missing, the range reaches into its own image, or a file
// cannot be written. The DOS numbers come from
// platform/dos/assembly_constants.cpp.
    .code16
    .section .text.start,"ax",@progbits
    .globl _start
_start:
    cld
    movw $DOS_PSP_COMMAND_TEXT, %si
    call number
    jc fail
    movw %ax, %bp               // the first offset
    call number
    jc fail
    cmpw $__image_end, %bp
    jb fail                     // only bytes that this program has not written
    subw %bp, %ax
    jbe fail
    movw %ax, %di               // the count

    movw $stack_bin, %dx
    call create
    jc fail
    movw %bp, %dx
    movw %di, %cx
    call write_and_close
    jc fail

    movw %cs, %ax               // the PSP segment as four hex digits
    movw $psp_digits + 4, %di
    movw $4, %cx
1:  movb %al, %dl
    andb $0x0F, %dl
    addb $'0', %dl
    cmpb $'9', %dl
    jbe 2f
    addb $'A' - '9' - 1, %dl
2:  decw %di
    movb %dl, (%di)
    shrw $4, %ax
    loop 1b
    movw $stack_txt, %dx
    call create
    jc fail
    movw $psp_text, %dx
    movw $psp_text_end - psp_text, %cx
    call write_and_close
    jc fail
    movb $0, %al
    jmp exit
fail:
    movb $1, %al
exit:
    movb $DOS_EXIT, %ah
    int $DOS_INTERRUPT

// AX := the decimal number at SI after any spaces, SI past it; carry set when
// there is none.
number:
    xorw %ax, %ax
1:  movb (%si), %bl
    incw %si
    cmpb $' ', %bl
    je 1b
    subb $'0', %bl
    cmpb $9, %bl
    ja 3f
2:  movw $10, %cx
    mulw %cx
    movb %bl, %cl
    xorb %ch, %ch
    addw %cx, %ax
    movb (%si), %bl
    incw %si
    subb $'0', %bl
    cmpb $9, %bl
    jbe 2b
    clc
    ret
3:  stc
    ret

// BX := a new file named at DX, or carry set.
create:
    movb $DOS_CREATE_FILE, %ah
    xorw %cx, %cx
    int $DOS_INTERRUPT
    movw %ax, %bx
    ret

// Writes CX bytes from DX to the file BX and closes it; carry set when not
// all of them were written.
write_and_close:
    movb $DOS_WRITE_FILE, %ah
    int $DOS_INTERRUPT
    jc 1f
    cmpw %ax, %cx
    movb $DOS_CLOSE_FILE, %ah
    pushf
    int $DOS_INTERRUPT
    popf
    jne 1f
    clc
    ret
1:  stc
    ret

stack_bin:
    .asciz "STACK.BIN"
stack_txt:
    .asciz "STACK.TXT"
psp_text:
    .ascii "psp="
psp_digits:
    .ascii "0000\r\n"
psp_text_end:

    .section .note.GNU-stack,"",@progbits
