// Every byte of the module's records, found by walking them from Linkage the
// way the host does, so a check can tell whether any call wrote into them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gauge_records.h"

struct RecordSpan {
  const std::uint8_t *start;
  std::uint32_t size;
  const char *what;
};

// Linkage, ImportTable, each gauge's header, name, element lists, elements,
// calibration tables, failure lists and mouse areas.
std::vector<RecordSpan> record_spans(gauge::ModuleLinkage *linkage, gauge::ImportEntry *imports);

struct RecordSnapshot {
  std::vector<RecordSpan> spans;
  std::vector<std::vector<std::uint8_t>> bytes;
};

RecordSnapshot take_snapshot(gauge::ModuleLinkage *linkage, gauge::ImportEntry *imports);

// Where `now` differs from `before`, skipping the bytes the host owns: the
// services word of the import table and each needle's and icon's variable
// value. One line per differing span; empty when nothing changed.
std::vector<std::string> snapshot_differences(const RecordSnapshot &before, const RecordSnapshot &now);

// Every click handler named by a mouse area and every icon value callback.
struct ModuleCallables {
  std::vector<gauge::ClickHandler> click_handlers;
  std::vector<std::pair<gauge::IconElement *, gauge::IconValueCallback>> value_callbacks;
};

ModuleCallables module_callables(gauge::ModuleLinkage *linkage);
