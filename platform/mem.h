// Conventional memory beyond the program's own segment. A program may
// write memory outside its segment only where the memory block DOS gave
// it reaches.
#ifndef ULMAK_PLATFORM_MEM_H
#define ULMAK_PLATFORM_MEM_H

#include <stdint.h>

// Makes sure the program's memory block covers the paragraphs from seg to
// seg + paras - 1, growing the block (DOS function 4Ah) when it does not
// reach them yet. 1 when the program owns them afterwards; 0 when they lie
// below the program, inside its own segment, or DOS cannot give them (too
// little memory, or another block in the way).
uint16_t mem_claim(uint16_t seg, uint16_t paras);

#endif
