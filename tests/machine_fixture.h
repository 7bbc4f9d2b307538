// A fresh simulated machine and an in-memory console bound to the seam's
// primitives, with a record of the bus and standard output captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostcon/console.h"
#include "machine/machine.h"
#include "platform/host/seam.h"

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        console.capture_output(&out);
        ulmak::host::bind_machine(&m);
        ulmak::host::bind_console(&console);
    }
    void TearDown() override {
        ulmak::host::bind_console(nullptr);
        ulmak::host::bind_machine(nullptr);
    }
    void record() {
        bus.clear();
        m.set_recorder(&bus);
    }

    ulmak::Machine m;
    ulmak::hostcon::Console console;
    std::vector<ulmak::BusEvent> bus;
    std::string out;
};
