// The unpacker of a packed .COM. cmake/pack_com.py writes the transient part
// of the image (com.ld) packed into the file behind the resident part, with
// these bytes in front of it, where the stack will lie; _start calls them
// first (start.S with GATE_PACKED_IMAGE), and the stack's fill overwrites
// them afterwards. So a packed program holds no byte more while a child runs.
//
// The packing is LZSS read from the top down: the stream's first byte is the
// file's last, and the transient part is written from its last byte down to
// its first, so that the writing, which starts above the file's end, stays
// above the bytes still to be read (pack_com.py runs this loop on the image
// before it writes the file, and fails the build where it would not). A flag
// byte gives the next eight items, its lowest bit first: 1 is a byte as it
// stands, 0 two bytes P and Q, a copy of (P >> 5) + 2 bytes from
// ((P & 31) << 8 | Q) + 1 bytes above, which are written already.
//
// Entry: CS = DS = ES, which a .COM has. Exit: the transient part in place,
// DF clear; AX, BX, CX, SI, DI and BP changed. The three addresses are the
// build's (pack_com.py checks the opcodes it fills in).
    .code16
    .section .text,"ax",@progbits
    .globl Unpack
Unpack:
    movw $0, %si                // the stream's first byte, the file's last
    movw $0, %di                // the transient part's last byte
    movw $0, %bp                // the byte below its first: the end
    movw $1, %bx                // no flag bits left
    std
next:
    cmpw %bp, %di
    je done
    shrw %bx                    // CF: the item's bit; zero: the sentinel went
    jnz 1f
    lodsb                       // eight more bits, over a new sentinel
    movb $1, %ah
    xchgw %ax, %bx
    shrw %bx
1:  jnc copy
    movsb                       // a byte as it stands
    jmp next
copy:
    lodsb
    movb %al, %ah
    lodsb                       // AX: P, Q
    movw %ax, %cx
    shrw $13, %cx
    incw %cx
    incw %cx                    // 2 to 9 bytes
    andw $0x1FFF, %ax
    pushw %si
    leaw 1(%di), %si
    addw %ax, %si               // 1 to 8,192 bytes above the next one written
    rep movsb
    popw %si
    jmp next
done:
    cld
    ret

    .section .note.GNU-stack,"",@progbits
