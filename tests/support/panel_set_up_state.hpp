// The settings the SSD1306 holds once it has taken the transmitter's set-up
// stream (kPanelSetUp), for the tests of the driver and of the panel model.
#pragma once

#include <gtest/gtest.h>

#include "sim/devices/ssd1306.hpp"
#include "tests/support/panel_set_up.hpp"

namespace test_support {

// The settings of a panel that has taken kPanelSetUp; RAM writes and
// page and column addresses after it change none of them.
inline void expect_panel_set_up(const sim::Ssd1306::State& s) {
  EXPECT_TRUE(s.display_on);
  EXPECT_TRUE(s.charge_pump);
  EXPECT_EQ(s.contrast, 0xFF);
  EXPECT_FALSE(s.inverse);
  EXPECT_FALSE(s.entire_on);
  EXPECT_TRUE(s.segment_remap);
  EXPECT_TRUE(s.com_scan_remapped);
  EXPECT_EQ(s.multiplex, 64);
  EXPECT_EQ(s.display_offset, 0);
  EXPECT_EQ(s.start_line, 0);
  EXPECT_EQ(s.clock_div, 0xF0);
  EXPECT_EQ(s.precharge, 0x22);
  EXPECT_EQ(s.com_pins, 0x12);
  EXPECT_EQ(s.vcomh, 0x20);
  // 20h takes its mode from bits 1:0, so the 10h of this stream selects
  // horizontal addressing, not page addressing (that is 02h). Page-wise
  // drawing still lands where meant: B0h..B7h and the column nibbles place
  // the pointer in every mode.
  EXPECT_EQ(s.addressing_mode, sim::Ssd1306::AddressingMode::kHorizontal);
}

}  // namespace test_support
