/*
 * Maps the detection result and single bits of CR0, EFLAGS and the 8042 output port to fixed-width
 * status texts. Each function tests one or two bits and returns a literal or a row of cpu_type_st.
 */
#include "common/cpu_texts.h"

const char cpu_type_st[2][12] = {"   Intel   ", "   Ulmak   "};
const char (*const cpu_type_ptr)[12] = cpu_type_st;

const char* cpu_type_text(int16_t detected) {
    // Any nonzero result picks row 1, so only 0 selects row 0.
    return cpu_type_ptr[detected == 0 ? 0 : 1];
}

const char* cpu_mode_text(uint32_t cr0, uint32_t eflags) {
    // PE clear means real mode whatever EFLAGS holds; VM is looked at only once PE is set.
    if ((cr0 & CR0_PE) == 0) return "   Real  ";
    if ((eflags & EFLAGS_VM) == 0) return " Protected ";
    return "   VM86    ";
}

const char* a20_text(uint16_t output_port) {
    return (output_port & 2) != 0 ? " Unmasked " : "  Masked  ";
}

const char* cache_text(uint32_t cr0) {
    return (cr0 & CR0_CD) == 0 ? "  Enabled " : " Disabled ";
}

const char* cache_mode_text(uint32_t cr0) {
    return (cr0 & CR0_NW) == 0 ? " Write-Through " : " No Write Through ";
}
