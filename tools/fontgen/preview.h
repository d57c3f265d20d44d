#pragma once

// A PNG picture of the generated tables for a person to check: every table's
// characters in rows, lit-on-dark as on the OLED and inverted, plus a line of
// sample read-outs, all drawn from the packed table bytes and scaled up.

#include <span>
#include <string>

#include "font_tables.h"

namespace fontgen {

inline constexpr int kPreviewScale = 3;

// Throws FontgenError when the file cannot be written.
void write_preview(const std::string& path, std::span<const GeneratedTable> tables);

}  // namespace fontgen
