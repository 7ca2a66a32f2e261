// Cost of the statements that the port bookkeeping runs for every port: the
// bare client calls (the floor) and the same work through DbQuery.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "db/database.h"
#include "db/mysql_client.h"
#include "tests/common/scratch_database.h"

namespace {

// Times four statements against one seeded scratch database, each through the bare client and
// through DbQuery, so that the gap between the two figures is the layer's cost. Shared seeds the
// database on first use, and both benchmarks skip with its error when no test database is
// available. The benchmark argument is a Statement, which picks the label and the SQL. The SQL
// stands in both Prepare and BM_BareClient, so a change to one has to be made in the other for the
// comparison to hold.
constexpr int kPorts = 1000;  // stored port states around the one we touch

// The values index kNames and the texts in BM_BareClient, and the first and last bound the
// registered ranges, so all of these must keep the same order.
enum Statement { kStoredState, kCount, kUpdate, kEventInsert };

const char* const kNames[] = {"stored_state_select", "count", "update", "event_insert"};

struct Setup {
  std::unique_ptr<tresk_test::ScratchDatabase> db;
  std::string error;
};

Setup& Shared() {
  // The static runs this once, so both benchmarks share one seeded database and the seeding is
  // paid before either one's timed loop.
  static Setup setup = [] {
    Setup s;
    std::string why;
    if (!tresk_test::TestDbAvailable(why)) {
      s.error = why;
      return s;
    }
    s.db = std::make_unique<tresk_test::ScratchDatabase>("bench");
    std::string values;
    for (int port = 1; port <= kPorts; ++port) {
      if (!values.empty()) values += ",";
      // Ports spread over 50 elements, 20 rows each: E7 gets ports 7, 57, 107 and so on up to 957.
      // The pair E7 and port 7 therefore matches exactly one row.
      values += "(NOW(), 'E" + std::to_string(port % 50) + "', '10.0.0.1', '" +
                std::to_string(port) + "', '1')";
    }
    s.db->Exec("INSERT INTO TB_SNMP_PORT_INFO VALUES " + values);
    return s;
  }();
  return setup;
}

// The statement of each kind with its values, in layer form (":name").
void Prepare(DbQuery& query, Statement kind, int round) {
  // Alternates from round to round, so that each update writes another state than the one before
  // it.
  const std::string state = round % 2 ? "2" : "1";
  switch (kind) {
    case kStoredState:
      query.SetSQL(
          "SELECT NO_STATE FROM TB_SNMP_PORT_INFO WHERE ID_MGOBJ = :id AND NO_PORT = :port");
      break;
    case kCount:
      query.SetSQL(
          "SELECT COUNT(ID_MGOBJ) as NO_COUNT FROM TB_SNMP_PORT_INFO "
          "WHERE ID_MGOBJ = :id AND NO_PORT = :port");
      break;
    case kUpdate:
      query.SetSQL(
          "UPDATE TB_SNMP_PORT_INFO SET DT_TIME = NOW(), NO_PORT = :port, "
          "NO_STATE = :state WHERE ID_MGOBJ = :id AND NO_PORT = :port");
      // The port marker stands twice in this statement, but its value is set once, by name, below
      // the switch.
      query.SetParam("state", state);
      break;
    case kEventInsert:
      query.SetSQL(
          "INSERT INTO TB_LOG (DT_DATE, ID_MGOBJ, NM_MGOBJ, NO_IPADDR, CD_GRADE, MESSAGE) "
          "VALUES (now(), :id, :name, :ip, :grade, :message)");
      query.SetParam("name", "동쪽 노드");
      query.SetParam("ip", "10.0.0.1");
      query.SetParam("grade", "Major");
      query.SetParam("message", "[정상 --> 장애] 7 포트가 다운되었습니다.");
      break;
  }
  query.SetParam("id", "E7");
  // The event insert has no port marker; its port appears only inside the message text.
  if (kind != kEventInsert) query.SetParam("port", "7");
}

void BM_Layer(benchmark::State& state) {
  Setup& setup = Shared();
  if (!setup.db) return state.SkipWithError(setup.error.c_str());
  const auto kind = static_cast<Statement>(state.range(0));
  state.SetLabel(kNames[kind]);
  // Connecting happens before the loop and so stays out of the figure.
  DbConnection connection;
  setup.db->Connect(connection);
  DbQuery query(connection);
  int round = 0;
  for (auto _ : state) {
    // Inside the timed loop on purpose: setting the SQL and its parameters for every run is part
    // of what the layer costs.
    Prepare(query, kind, ++round);
    if (kind == kStoredState || kind == kCount) {
      query.Open();
      benchmark::DoNotOptimize(query.FieldAsString(kind == kCount ? "NO_COUNT" : "NO_STATE"));
    } else {
      query.ExecSQL();
    }
  }
}

// The same statements as literal text straight through the client library.
void BM_BareClient(benchmark::State& state) {
  Setup& setup = Shared();
  if (!setup.db) return state.SkipWithError(setup.error.c_str());
  const auto kind = static_cast<Statement>(state.range(0));
  state.SetLabel(kNames[kind]);
  const db::MysqlClient& api = db::LoadMysqlClient();
  const auto& login = setup.db->Login();
  db::MYSQL* handle = api.init(nullptr);
  // Asks for TCP explicitly, since the client library would otherwise use a Unix socket when the
  // host is localhost.
  const unsigned tcp = db::kProtocolTcp;
  api.options(handle, db::kOptProtocol, &tcp);
  if (!api.real_connect(handle, login.host.c_str(), login.user.c_str(), login.password.c_str(),
                        setup.db->Name().c_str(), 3306, nullptr, 0)) {
    // The error text belongs to the handle, so it has to be read before the close.
    state.SkipWithError(api.error(handle));
    api.close(handle);
    return;
  }
  api.set_character_set(handle, "utf8");
  const std::string texts[] = {
      "SELECT NO_STATE FROM TB_SNMP_PORT_INFO WHERE ID_MGOBJ = 'E7' AND NO_PORT = '7'",
      "SELECT COUNT(ID_MGOBJ) as NO_COUNT FROM TB_SNMP_PORT_INFO WHERE ID_MGOBJ = 'E7' AND "
      "NO_PORT = '7'",
      "UPDATE TB_SNMP_PORT_INFO SET DT_TIME = NOW(), NO_PORT = '7', NO_STATE = '%' WHERE "
      "ID_MGOBJ = 'E7' AND NO_PORT = '7'",
      "INSERT INTO TB_LOG (DT_DATE, ID_MGOBJ, NM_MGOBJ, NO_IPADDR, CD_GRADE, MESSAGE) VALUES "
      "(now(), 'E7', '동쪽 노드', '10.0.0.1', 'Major', '[정상 --> 장애] 7 포트가 다운되었습니다.')",
  };
  std::string text = texts[kind];
  // Only the update text holds a percent sign, as the place of its state digit; for the other
  // kinds this is npos and the text is sent unchanged.
  const size_t statePos = text.find('%');
  int round = 0;
  for (auto _ : state) {
    // Overwrites one character in place, so the loop builds no new string; the first round writes
    // 2, the second 1, as in Prepare.
    if (statePos != std::string::npos) text[statePos] = ++round % 2 ? '2' : '1';
    if (api.real_query(handle, text.data(), text.size()) != 0) {
      state.SkipWithError(api.error(handle));
      break;
    }
    // Update and insert yield no result set, so store_result gives null and there is nothing to
    // free. A select's result is fetched whole and released before the next query goes out on this
    // connection.
    if (db::MYSQL_RES* result = api.store_result(handle)) {
      char** row = api.fetch_row(result);
      benchmark::DoNotOptimize(row);
      api.free_result(result);
    }
  }
  api.close(handle);
}

// DenseRange includes both ends, so each benchmark runs four times, with arguments 0 to 3.
BENCHMARK(BM_BareClient)->DenseRange(kStoredState, kEventInsert)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Layer)->DenseRange(kStoredState, kEventInsert)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
