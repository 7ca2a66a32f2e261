// The poll benchmarks' shared figures.
#include "bench/common/poll_figures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "db/myDM.h"
#include "monitor/get_engine.h"
#include "monitor/port_event.h"
#include "monitor/port_list.h"
#include "monitor/port_oid.h"
#include "monitor/port_state.h"

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

double GetsAloneSeconds(const std::vector<std::string>& addresses, size_t elements, int ports,
                        int concurrency, int timeoutMs, size_t* unanswered) {
  const auto start = std::chrono::steady_clock::now();
  const auto gets = MakeGetEngine(concurrency, timeoutMs);
  const size_t total = elements * static_cast<size_t>(ports);
  size_t sent = 0, taken = 0;
  while (taken < total) {
    while (sent < total && gets->HasRoom()) {
      (void)gets->Submit(std::string(kIfOperStatusPrefix) + std::to_string(1 + sent % ports),
                         "public", addresses[sent / ports]);
      ++sent;
    }
    gets->WaitFor(taken, sent < total, std::chrono::milliseconds(1000));
    while (taken < sent && gets->Ready(taken))
      if (gets->Take(taken++) == kNoAnswerState && unanswered != nullptr) ++*unanswered;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

namespace {

// One port of the walk as the original saw it after its reads: which port,
// and the state its row holds. Its change statements, if any, follow.
struct WalkedPort {
  const FloorElement& element;
  const std::string& port;
  const std::string& stored;
  size_t seq;  // the port's place in the walk, from 0
};
using ChangeStep = std::function<void(const WalkedPort&)>;

// The select of one port's row or its count, as the original ran them.
void OpenPortRow(DbQuery& q, const char* sql, const std::string& id, const std::string& port) {
  q.Close();
  q.SetSQL(sql);
  q.SetParam("ID_MGOBJ", id);
  q.SetParam("NO_PORT", port);
  q.Open();
}

// The original walk over the sample, one step after the other; the seconds
// it took. Ports counts the ports walked.
double WalkOneAtATime(const std::vector<FloorElement>& sample, int timeoutMs,
                      const ChangeStep& change, size_t& ports) {
  DbQuery& q = DM->ZQuery2;
  const auto gets = MakeGetEngine(1, timeoutMs);
  size_t ticket = 0, unanswered = 0;
  ports = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const FloorElement& element : sample) {
    q.Close();
    q.SetSQL(kSelectPortListSql);
    q.SetParam("ID_MGOBJ", element.id);
    q.Open();
    const std::vector<std::string> list = SplitPortList(q.FieldAsString("NO_PORT"));
    q.Close();
    for (const std::string& port : list) {
      (void)gets->Submit(std::string(kIfOperStatusPrefix) + port, "public", element.address);
      while (!gets->Ready(ticket))
        gets->WaitFor(ticket, false, std::chrono::milliseconds(timeoutMs));
      if (gets->Take(ticket++) == kNoAnswerState) ++unanswered;
      OpenPortRow(q, kSelectPortStateSql, element.id, port);
      const std::string stored = q.FieldAsString("NO_STATE");
      OpenPortRow(q, kCountPortStateSql, element.id, port);
      (void)q.FieldAsInteger("NO_COUNT");
      q.Close();
      if (change) change({element, port, stored, ports});
      ++ports;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A silent element would put its timeouts into the floor: say so. With
  // no answer at all the floor is the timeouts' alone.
  if (ports > 0 && unanswered == ports)
    throw std::runtime_error("none of the floor's " + std::to_string(ports) +
                             " GETs got an answer");
  if (unanswered > 0)
    std::fprintf(stderr,
                 "poll floor: %zu of %zu GETs got no answer; the floor counts their waits\n",
                 unanswered, ports);
  return seconds;
}

// The other of the two states a changing port flips between.
std::string Flipped(const std::string& state) { return state == "1" ? "2" : "1"; }

// The original change of one port, each statement autocommitted: its event
// row, then its state row.
void WriteChange(DbQuery& q, const WalkedPort& p, const std::string& newState) {
  std::string grade = DecidePortChange(true, p.stored, newState).grade;
  if (grade.empty()) grade = "Info";
  q.Close();
  q.SetSQL(kInsertEventSql);
  q.SetParam("ID_MGOBJ", p.element.id);
  q.SetParam("NM_MGOBJ", p.element.id);
  q.SetParam("NO_IPADDR", p.element.address);
  q.SetParam("CD_GRADE", grade);
  q.SetParam("MESSAGE", EventMessage(p.port, newState));
  q.ExecSQL();
  q.Close();
  q.SetSQL(kUpdatePortStateSql);
  q.SetParam("NO_PORT", p.port);
  q.SetParam("NO_STATE", newState);
  q.SetParam("ID_MGOBJ", p.element.id);
  q.ExecSQL();
}

}  // namespace

double UnchangedPortFloorUs(const std::vector<FloorElement>& sample, int timeoutMs, int turns) {
  if (DM == nullptr || !DM->SecondConnectionReady()) return -1;
  double best = -1;
  for (int turn = 0; turn < std::max(turns, 1); ++turn) {
    size_t ports = 0;
    const double seconds = WalkOneAtATime(sample, timeoutMs, {}, ports);
    if (ports == 0) return -1;
    const double us = 1e6 * seconds / static_cast<double>(ports);
    if (best < 0 || us < best) best = us;
  }
  return best;
}

double ChangedPortFloorUs(const std::vector<FloorElement>& sample, int timeoutMs, int turns) {
  if (DM == nullptr || !DM->SecondConnectionReady()) return -1;
  DbQuery& q = DM->ZQuery2;
  q.Close();
  q.SetSQL("SELECT COALESCE(MAX(NO_SEQ), 0) AS NO_SEQ FROM TB_LOG");
  q.Open();
  const std::string lastEvent = q.FieldAsString("NO_SEQ");
  q.Close();

  // The event rows go again whatever happens; a state row stays flipped only
  // when a statement failed between its two writes.
  auto dropEvents = [&] {
    q.Close();
    q.SetSQL("DELETE FROM TB_LOG WHERE NO_SEQ > " + std::to_string(std::stoll(lastEvent)));
    q.ExecSQL();
    q.Close();
  };
  double best = -1;
  try {
    for (int turn = 0; turn < std::max(turns, 1); ++turn) {
      // Away to the other state, then back to the one found.
      std::vector<std::string> found;
      size_t away = 0, back = 0;
      const double awaySeconds = WalkOneAtATime(
          sample, timeoutMs,
          [&](const WalkedPort& p) {
            found.push_back(p.stored);
            WriteChange(q, p, Flipped(p.stored));
          },
          away);
      const double backSeconds = WalkOneAtATime(
          sample, timeoutMs, [&](const WalkedPort& p) { WriteChange(q, p, found.at(p.seq)); },
          back);
      if (away + back == 0) break;
      const double us = 1e6 * (awaySeconds + backSeconds) / static_cast<double>(away + back);
      if (best < 0 || us < best) best = us;
    }
  } catch (...) {
    try {
      dropEvents();
    } catch (...) {
      // The first error is the one to report.
    }
    throw;
  }
  dropEvents();
  return best;
}
