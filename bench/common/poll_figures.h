// Figures the poll benchmarks share: this process's memory from
// /proc/self/status, the GETs of a poll alone on the poll's GET engine, and
// the per-port floors of the original one-at-a-time design.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A field of /proc/self/status in kB ("VmHWM:", "VmRSS:"); -1 when absent.
long StatusKb(const char* field);

// Seconds for the GETs of the first `elements` addresses, ports 1..ports
// each, with `concurrency` in flight and results taken in order, without the
// database and the log: what no poll of those ports can beat. unanswered,
// when given, gains the GETs that got no answer.
double GetsAloneSeconds(const std::vector<std::string>& addresses, size_t elements, int ports,
                        int concurrency, int timeoutMs, size_t* unanswered = nullptr);

// An element of a floor's sample: its ID_MGOBJ and its address. It must be
// listed in TB_SNMPMACHINE_INFO, answer its GETs, and have a state row for
// every listed port (a poll has seen it).
struct FloorElement {
  std::string id;
  std::string address;
};

// The per-port floors run on the data module's second connection (DM->ZQuery2,
// connected: after a poll), in autocommit, each step after the other as the
// original design ran them: per element the port-list select
// (kSelectPortListSql), its list split; per listed port one GET on a socket of
// its own (the GET engine, one in flight) and the stored-state select and
// count (kSelectPortStateSql, kCountPortStateSql). Both walk the sample
// `turns` times and return the best turn's microseconds per port (the
// machine may be shared: a floor is what the original could at best do),
// -1 when the connection is not up; they throw DbError, and
// std::runtime_error when none of a walk's GETs got an answer.

// An answering port whose state is unchanged: the walk above, nothing written.
double UnchangedPortFloorUs(const std::vector<FloorElement>& sample, int timeoutMs, int turns = 3);

// A port whose state changes: the walk above plus the original change
// statements, each autocommitted: the event row (kInsertEventSql) and the
// state row (kUpdatePortStateSql). A turn walks the sample twice, each state
// written away to another value and then back, so the state rows end as they
// were found (DT_TIME aside); the event rows it added are deleted again, so
// that a later count of TB_LOG sees none of them.
double ChangedPortFloorUs(const std::vector<FloorElement>& sample, int timeoutMs, int turns = 3);
