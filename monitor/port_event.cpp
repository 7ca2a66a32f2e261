// Event grading of the port bookkeeping. A first sighting that is already
// down or unreachable is news to the operator; one that is up is not.
#include "monitor/port_event.h"

namespace {

std::string GradeOf(const std::string& newState, bool firstSighting) {
  if (newState == "1") return firstSighting ? "" : "Info";
  if (newState == "2") return "Major";
  if (newState == "Error") return "Warning";
  return "";
}

}  // namespace

PortDecision DecidePortChange(bool rowExists, const std::string& stored,
                              const std::string& newState) {
  if (!rowExists) return {GradeOf(newState, true), StateStatement::Insert};
  if (stored == newState) return {"", StateStatement::None};
  return {GradeOf(newState, false), StateStatement::Update};
}

std::string EventMessage(const std::string& port, const std::string& newState) {
  if (newState == "1") return "[장애 --> 정상] " + port + " 포트가 복구되었습니다.";
  if (newState == "2") return "[정상 --> 장애] " + port + " 포트가 다운되었습니다.";
  if (newState == "Error") return "[정상 --> 장애] " + port + "포트 SNMP 조회 실패.";
  return "";
}
