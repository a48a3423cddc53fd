// The module's boundary with the host: the exported Linkage and ImportTable,
// the load notification, and the seven gauge routines every header names.
#include "module.h"

using namespace gauge;

extern "C" {

// The gauge table's order is fixed: the Tachometer stands first, because the
// gauge routines below always hand the host the first gauge's face.
ModuleLinkage Linkage = {
    .module_id = 0x13,
    .module_init = empty_module_routine,
    .module_deinit = empty_module_routine,
    .reserved_0c = 0,
    .reserved_10 = 0,
    .reserved_14 = 0,
    .gauges =
        {
            &tachometer_gauge,  // 0 "Tachometer"
            &manifold_pressure_gauge,  // 1 "Manifold Pressure"
            &coolant_temperature_gauge,  // 2 "Coolant Temperature"
            &g_force_gauge,     // 3 "G-Force"
            &fuel_quantity_gauge,  // 4 "Fuel Quantity"
            &vertical_speed_gauge,  // 5 "Vertical Speed Indicator"
            &altimeter_gauge,   // 6 "Altimeter"
            &engine_temp_press_gauge,  // 7 "Engine Temp/Press"
            &airspeed_gauge,    // 8 "Airspeed"
            &volt_amp_gauge,    // 9 "Volt/Amp"
            &landing_gear_gauge,  // 10 "Landing Gear"
            &fuel_selector_gauge,  // 11 "Fuel-Selector"
            nullptr,            // end of the table
        },
};

// The host writes its panel services address into the first entry.
ImportEntry ImportTable[2] = {
    {.service_id = panel_services_id, .services = nullptr},
    {.service_id = 0, .services = nullptr},
};

void __stdcall empty_module_routine() {}

// The library's load notification, called by the runtime's start-up as the
// DLL's DllMain. Nothing to set up or tear down, so loading never fails here.
int __stdcall module_load_notify(void *instance, std::uint32_t reason,
                                 void *reserved) __asm__("_DllMain@12");
int __stdcall module_load_notify(void *, std::uint32_t, void *) { return 1; }

}  // extern "C"

namespace {

// Looked up at every call, never remembered: the first gauge of the table and
// the first element of its list, the Tachometer's face.
ElementHeader *first_gauge_face() { return Linkage.gauges[0]->elements->elements[0]; }

}  // namespace

extern "C" {

ServiceResult __stdcall gauge_routine_1() { return panel_services()->slot_24(first_gauge_face()); }

ServiceResult __stdcall gauge_routine_2(std::uint32_t word) {
  return panel_services()->slot_25(first_gauge_face(), word);
}

ServiceResult __stdcall gauge_routine_3() { return panel_services()->slot_26(first_gauge_face()); }

ServiceResult __stdcall gauge_routine_4() { return panel_services()->slot_27(first_gauge_face()); }

ServiceResult __stdcall gauge_routine_5(std::uint32_t word) {
  return panel_services()->slot_28(first_gauge_face(), word);
}

ServiceResult __stdcall gauge_routine_6() { return panel_services()->slot_29(first_gauge_face()); }

// The seventh routine goes to slot 31; slot 30 is not the module's.
ServiceResult __stdcall gauge_routine_7() { return panel_services()->slot_31(first_gauge_face()); }

}  // extern "C"
