// Small cartridges built with the test assembler for the fuzz targets and
// their seeds.
#pragma once

#include <cstdint>
#include <vector>

// Cartridges with battery-backed RAM of each controller and size (and one
// without a battery). Each opens its RAM, adds one to the first byte into
// the second and spins.
const std::vector<std::vector<uint8_t>> &battery_carts();

// Cartridges that exercise the machine for the image seeds: the LCD with
// background, window and sprites, sound, banking, timers, halt and the
// colour registers.
std::vector<std::vector<uint8_t>> busy_carts();
