// The video core's variables and their defaults.
#include "rc/rcvar.h"
#include "video/video_internal.h"

namespace
{
constexpr std::array<int32_t, 4> dmg_default = {0x98D0E0, 0x68A0B0, 0x60707C, 0x2C3C3C};
} // namespace

lcd_config lcdcfg = {
        .scale = 3,
        .density = 0,
        .rgb332 = 0,
        .dmg_bgp = dmg_default,
        .dmg_wndp = dmg_default,
        .dmg_obp0 = dmg_default,
        .dmg_obp1 = dmg_default,
        .sprsort = 1,
        .sprdebug = 0,
        .colorfilter = 0,
        .filterdmg = 0,
        .red = {195, 25, 0, 35},
        .green = {25, 170, 25, 35},
        .blue = {25, 60, 125, 40},
};

rcvar lcd_exports[] = {
        RCV_INT_ENTRY("scale", &lcdcfg.scale),
        RCV_INT_ENTRY("density", &lcdcfg.density),
        RCV_BOOL_ENTRY("rgb332", &lcdcfg.rgb332),
        RCV_VECTOR_ENTRY("dmg_bgp", lcdcfg.dmg_bgp.data(), 4),
        RCV_VECTOR_ENTRY("dmg_wndp", lcdcfg.dmg_wndp.data(), 4),
        RCV_VECTOR_ENTRY("dmg_obp0", lcdcfg.dmg_obp0.data(), 4),
        RCV_VECTOR_ENTRY("dmg_obp1", lcdcfg.dmg_obp1.data(), 4),
        RCV_BOOL_ENTRY("sprsort", &lcdcfg.sprsort),
        RCV_BOOL_ENTRY("sprdebug", &lcdcfg.sprdebug),
        RCV_BOOL_ENTRY("colorfilter", &lcdcfg.colorfilter),
        RCV_BOOL_ENTRY("filterdmg", &lcdcfg.filterdmg),
        RCV_VECTOR_ENTRY("red", lcdcfg.red.data(), 4),
        RCV_VECTOR_ENTRY("green", lcdcfg.green.data(), 4),
        RCV_VECTOR_ENTRY("blue", lcdcfg.blue.data(), 4),
        RCV_INT_ENTRY("cgbpal", &cgbpal),
        RCV_INT_ENTRY("blend", &blend),
        RCV_END_ENTRY,
};
