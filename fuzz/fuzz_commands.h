// The machine that fuzzed command lines and rc files act on: a small
// cartridge, no bindings, and afterwards every bound key pressed and
// released and one frame run with whatever the commands set.
#pragma once

void commands_begin();
void commands_end();
