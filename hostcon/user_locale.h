// The user's character set (LC_CTYPE as the environment gives it), taken
// once and only where text is about to reach a terminal: reading the
// locale's files is a cost that runs which never reach one (ORBELT with
// its output redirected, every run with a key script) do not pay.
#pragma once

#include <clocale>

namespace ulmak::hostcon {

inline void take_user_ctype() {
    static const bool taken = std::setlocale(LC_CTYPE, "") != nullptr || true;
    (void)taken;
}

}  // namespace ulmak::hostcon
