/*
 * The three instructions of far_read_filling (fill_read_dos.cpp), which
 * runs them from a copy of its own. In: EAX the CR0 of the read, EDX the
 * CR0 after it, ES:BX the byte. Out: CL the byte. Nothing here touches the
 * stack until CR0 is EDX again; near call and return with 32-bit EIP, as
 * the compiled code calls.
 */
    .code16
    .section .text.fill_read, "ax", @progbits
    .globl fill_read_code, fill_read_end
fill_read_code:
    movl    %eax, %cr0
    movb    %es:(%bx), %cl
    movl    %edx, %cr0
    retl
fill_read_end:

    .section .note.GNU-stack, "", @progbits
