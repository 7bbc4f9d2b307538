// DOS's answers about itself on the host, where no DOS shares the machine.
#include "platform/dos_info.h"

uint16_t dos_in_hma() {
    return 0;
}
