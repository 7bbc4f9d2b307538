// A fresh simulated machine bound to the processor primitives, with a
// record of the bus and standard output captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/host/host_run.h"

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ulmak::host::bind_machine(&m);
        ulmak::host::capture_output(&out);
    }
    void TearDown() override {
        ulmak::host::capture_output(nullptr);
        ulmak::host::bind_machine(nullptr);
    }
    void record() {
        bus.clear();
        m.set_recorder(&bus);
    }

    ulmak::Machine m;
    std::vector<ulmak::BusEvent> bus;
    std::string out;
};
