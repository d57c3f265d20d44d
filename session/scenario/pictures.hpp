// The pictures of the panel that scenarios compare it with (expect ... png
// NAME): PNG files as talvik-sim --png writes them, at any whole scale, or
// pictures handed over by name beforehand, for a program that reads no
// files of its own (the browser page decodes the PNG and passes its grey
// levels).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sim/render/glass.hpp"

namespace scenario {

// Reads grey levels (row-major) as a picture of the whole panel: a pixel is
// lit when the centre of its block is bright. nullopt with the reason when
// the size is not the panel's at a whole scale; `name` names the picture in
// the reason.
std::optional<sim::GlassFrame> panel_from_grey(std::span<const std::uint8_t> grey, unsigned width, unsigned height,
                                               const std::string& name, std::string* error);

// Keeps a picture under `name`, the name a scenario gives it. false with the
// reason when it is no picture of the panel.
bool add_picture(const std::string& name, std::span<const std::uint8_t> grey, unsigned width, unsigned height,
                 std::string* error);
void forget_pictures();

// Reads a PNG of the whole panel (as --png writes it, any scale) back into a
// frame; nullopt with the reason when the file cannot be read or is not a
// panel picture.
std::optional<sim::GlassFrame> read_panel_png(const std::string& path, std::string* error);

// The picture a scenario names: one handed over under `name`, else the PNG
// file at `path` (`name` taken from the scenario's folder).
std::optional<sim::GlassFrame> read_panel_picture(const std::string& name, const std::string& path, std::string* error);

// Reads a PNG file's grey levels; each build has one implementation
// (pictures_png.cpp with libpng, pictures_no_files.cpp without).
bool read_png_grey(const std::string& path, std::string* grey, unsigned* width, unsigned* height, std::string* error);

}  // namespace scenario
