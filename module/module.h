// What the module's translation units share: the two exported records, the
// gauge routines every header names, and each gauge's header for the table.
#pragma once

#include "gauge_records.h"

extern "C" {

extern gauge::ModuleLinkage Linkage;
extern gauge::ImportEntry ImportTable[2];

void __stdcall empty_module_routine();

gauge::ServiceResult __stdcall gauge_routine_1();
gauge::ServiceResult __stdcall gauge_routine_2(std::uint32_t word);
gauge::ServiceResult __stdcall gauge_routine_3();
gauge::ServiceResult __stdcall gauge_routine_4();
gauge::ServiceResult __stdcall gauge_routine_5(std::uint32_t word);
gauge::ServiceResult __stdcall gauge_routine_6();
gauge::ServiceResult __stdcall gauge_routine_7();

}  // extern "C"

// The seven routines, in header order; every gauge names the same ones.
inline constexpr gauge::GaugeRoutines shared_gauge_routines = {
    .routine_1 = gauge_routine_1,
    .routine_2 = gauge_routine_2,
    .routine_3 = gauge_routine_3,
    .routine_4 = gauge_routine_4,
    .routine_5 = gauge_routine_5,
    .routine_6 = gauge_routine_6,
    .routine_7 = gauge_routine_7,
};

// The panel services table the host wrote into the import table. Read afresh
// at every call: the host may replace it at any time.
inline gauge::PanelServices *panel_services() { return ImportTable[0].services; }

// Gauge headers, defined one per source under gauges/. A gauge that is not
// built yet is simply absent from the table (its slot stays null).
extern gauge::GaugeHeader tachometer_gauge;
extern gauge::GaugeHeader landing_gear_gauge;
extern gauge::GaugeHeader fuel_selector_gauge;
extern gauge::GaugeHeader engine_temp_press_gauge;
extern gauge::GaugeHeader volt_amp_gauge;
extern gauge::GaugeHeader manifold_pressure_gauge;
extern gauge::GaugeHeader coolant_temperature_gauge;
extern gauge::GaugeHeader fuel_quantity_gauge;
extern gauge::GaugeHeader altimeter_gauge;
extern gauge::GaugeHeader airspeed_gauge;
extern gauge::GaugeHeader vertical_speed_gauge;
extern gauge::GaugeHeader g_force_gauge;
