// ORBELT: tells whether the processor is the Ulmak processor, in one line.
#include "common/box_text.h"
#include "common/fmt.h"
#include "common/tav_det.h"
#include "platform/out.h"

int program_main(int, char**) {
    int16_t detected = tesk_detect();
    if (detected == 0)
        out_printf("Ulmak microprocessor not detected.\n\r");
    else
        out_printf("               " SHADE_RAMP "  Ulmak microprocessor detected!!  " SHADE_RAMP_BACK "\n\r");
    return 0;
}
