// ORBELT: tells whether the processor is the Ulmak processor, in one line.
#include "common/fmt.h"
#include "common/tav_det.h"
#include "platform/out.h"

int program_main(int, char**) {
    int16_t detected = tesk_detect();
    if (detected == 0)
        out_printf("Ulmak microprocessor not detected.\n\r");
    else
        out_printf("               \xB0\xB0\xB1\xB1\xB2\xB2  Ulmak microprocessor detected!!  \xB2\xB2\xB1\xB1\xB0\xB0\n\r");
    return 0;
}
