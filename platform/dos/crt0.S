/*
 * Start-up code of the DOS build (tiny model).
 *
 * DOS enters at CS:0100h with CS = DS = ES = SS = the PSP segment (the MZ
 * header asks for CS = SS = FFF0h relative to the load segment, which is
 * the PSP) and SP at the top of the stack that dos.ld places after .bss.
 * The compiled code addresses locals through ESP and EBP and calls with
 * calll/retl, so the high word of ESP is cleared before anything is called.
 */
    .code16
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    movzwl  %sp, %esp           /* 32-bit stack addressing: high word 0 */
    cld                         /* the compiled code expects DF = 0 */

    /* Zero .bss (DS = ES already). */
    movw    $__bss_start, %di
    movw    $__bss_end, %cx
    subw    %di, %cx
    xorw    %ax, %ax
    rep stosb

    /* Shrink the memory block to the paragraphs the image, .bss and the
     * stack need (DOS function 4Ah, ES = PSP). DOS allocated exactly this
     * from the header already, so the call cannot fail for lack of memory. */
    movw    $__mem_paras, %bx
    movb    $0x4a, %ah
    int     $0x21

    /* Command tail at PSP:80h into argc and argv. */
    pushl   $0x80
    calll   dos_split_args
    addl    $4, %esp

    /* int program_main(int argc, char** argv) */
    pushl   $dos_argv
    pushl   %eax
    calll   program_main
    addl    $8, %esp

    /* Exit with the return value as the status. */
    pushl   %eax
    calll   _Z9plat_exith          /* plat_exit(uint8_t), no return */

    .section .note.GNU-stack, "", @progbits
