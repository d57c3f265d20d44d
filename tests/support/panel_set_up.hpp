// The SSD1306 set-up the transmitter sends after the panel's reset pulse
// (the module makers' sequence), written down once for the tests of the
// driver and of the panel model and for the driver's fuzzer, apart from the
// driver's own table.
#pragma once

#include <array>
#include <cstdint>

namespace test_support {

inline constexpr std::array<std::uint8_t, 28> kPanelSetUp{
    0xAE,        // display off while setting up
    0x20, 0x10,  // addressing mode field 00b: horizontal
    0xB0,        // page 0
    0xC8,        // COM scan from COM63 down
    0x00, 0x10,  // column 0
    0x40,        // start line 0
    0x81, 0xFF,  // contrast 255
    0xA1,        // column 127 drives SEG0
    0xA6,        // normal video
    0xA8, 0x3F,  // 64 rows
    0xA4,        // show RAM
    0xD3, 0x00,  // no display offset
    0xD5, 0xF0,  // clock divide ratio and oscillator frequency
    0xD9, 0x22,  // pre-charge periods
    0xDA, 0x12,  // COM pins: alternative configuration
    0xDB, 0x20,  // VCOMH deselect level
    0x8D, 0x14,  // charge pump on
    0xAF,        // display on
};

}  // namespace test_support
