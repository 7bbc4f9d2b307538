/*
 * Tiny-model DOS executable: one 64 KB segment shared by code, data and
 * stack, addressed from the PSP (offset 0) with the image at 0100h.
 *
 *   0000h  PSP (written by DOS)
 *   0100h  .text (start-up code first), .rodata, .data   -- the file image
 *          .bss, then the stack                           -- not in the file
 *
 * The 32-byte MZ header is emitted here too, at 00E0h, so that
 * "objcopy -O binary" writes header and image as one file: the .EXE. It has
 * no relocations and CS = SS = FFF0h, which makes CS = DS = SS = PSP, and
 * asks DOS for exactly the .bss and stack paragraphs beyond the image.
 *
 * The stack is 4096 bytes unless set with --defsym __stack_request=N.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

__stack_size = DEFINED(__stack_request) ? __stack_request : 0x1000;

SECTIONS
{
    .mzhdr 0xE0 : {
        SHORT(0x5A4D)                       /* "MZ" */
        SHORT(__file_size % 512)            /* bytes in the last page */
        SHORT((__file_size + 511) / 512)    /* pages of 512 bytes */
        SHORT(0)                            /* relocation entries */
        SHORT(2)                            /* header paragraphs */
        SHORT(__alloc_paras)                /* minimum extra paragraphs */
        SHORT(__alloc_paras)                /* maximum extra paragraphs */
        SHORT(0xFFF0)                       /* SS, relative to the load segment */
        SHORT(__stack_top)                  /* SP */
        SHORT(0)                            /* checksum */
        SHORT(0x0100)                       /* IP */
        SHORT(0xFFF0)                       /* CS, relative to the load segment */
        SHORT(0x001C)                       /* relocation table offset */
        SHORT(0)                            /* overlay number */
        LONG(0)                             /* pad to 32 bytes */
    }

    .text 0x100 : {
        KEEP(*(.text.start))
        *(.text .text.*)
        . = ALIGN(2);
    }

    .rodata : {
        *(.rodata .rodata.*)
        *(.data.rel.ro .data.rel.ro.*)
        . = ALIGN(2);
    }

    .data : {
        *(.data .data.*)
        . = ALIGN(2);
    }

    /* The start-up code runs no constructors. KEEP: otherwise
     * --gc-sections drops the table and the constructor silently. */
    .init_array : {
        KEEP(*(.init_array .init_array.* .ctors .ctors.*))
    }
    ASSERT(SIZEOF(.init_array) == 0,
           "DOS build: global objects with constructors are not supported")

    /* Linker-made tables for position-independent and ifunc code: the
     * DOS build has none, and they must stay empty. */
    .got : {
        *(.got .got.plt .igot.plt .iplt .rel.* .rela.*)
    }
    ASSERT(SIZEOF(.got) == 0,
           "DOS build: position-independent or ifunc code is not supported")

    __image_end = .;

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(2);
        __bss_end = .;
    }

    __stack_bottom = ALIGN(16);
    __stack_top = __stack_bottom + __stack_size;

    /* Sizes for the MZ header and the start-up code. */
    __file_size = 0x20 + (__image_end - 0x100);
    __load_paras = (__image_end - 0x100 + 15) / 16;
    __mem_paras = (__stack_top + 15) / 16;
    __alloc_paras = __mem_paras - 0x10 - __load_paras;

    /* The compiled code adjusts ESP with 32-bit arithmetic, so the stack
     * top itself must be an offset below 10000h: with SP = 0 (a top of
     * 10000h) the first "add esp" back to the top sets ESP to 10000h and
     * every stack access after it misses the segment. */
    ASSERT(__stack_top < 0x10000,
           "DOS build: code + data + bss + stack do not fit in the 64 KB segment")
    ASSERT(__stack_size >= 0x100 && __stack_size % 2 == 0,
           "DOS build: the stack must be an even size of at least 256 bytes")

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr)
    }
}
