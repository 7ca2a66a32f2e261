// Poll cycle cost over 200 elements x 8 ports (no change / every port
// changing, scraped or not) against the floor, and resident memory over 1,000 polls.
#include <benchmark/benchmark.h>
#include <civetweb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "bench/common/bench_database.h"
#include "bench/common/element_host.h"
#include "db/myDM.h"
#include "db/mysql_client.h"
#include "monitor/device_list.h"
#include "monitor/loaded_devices.h"
#include "monitor/port_oid.h"
#include "monitor/port_state.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/udp_socket.h"
#include "service/metrics_endpoint.h"
#include "snmp/snmp_get.h"
#include "support/log_file.h"
#include "tests/common/scratch_database.h"

namespace fs = std::filesystem;

namespace {

constexpr int kElements = 200;
constexpr int kPortsPerElement = 8;
constexpr int kPorts = kElements * kPortsPerElement;
constexpr char kAddressRange[] = "127.0.1.1-127.0.2.254";

// Microseconds per port of each measurement, for the closing table.
struct Results {
  double pollNoChange = 0, pollChange = 0, snmp = 0;
  double floorNoChange = 0, floorChange = 0, floorUdp = 0;
  double pollNoChangeCpu = 0, pollChangeCpu = 0, floorNoChangeCpu = 0, floorChangeCpu = 0;
  double logLine = 0, layerSelects = 0;
  double pollScraped = 0;
  int scrapes = 0;
  std::string rss;
} results;

double Elapsed(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since)
      .count();
}

// Processor time of this process (the service side only) since start.
double CpuMicros(std::clock_t start) {
  return 1e6 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

long RssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// The scratch database, the data module, and the element host.
class World {
 public:
  bool Start() {
    std::string why;
    if (!base_.Start("monitor", why)) return Fail(why);

    WriteStates(1);
    std::vector<std::string> names;
    for (int i = 0; i < kElements; ++i) names.push_back("ne" + std::to_string(i));
    if (!StartElementHost(agent_, base_.Folder().string(), StatePath(), kAddressRange, names, 10000,
                          addresses_, why))
      return Fail(why);

    base_.Db().Exec("INSERT INTO tb_alarm_configuration_info VALUES (1, 1000)");
    for (int i = 0; i < kElements; ++i) {
      const std::string id = "'NE" + std::to_string(i) + "'";
      base_.Db().Exec("INSERT INTO TB_MGOBJ_INFO VALUES (" + id +
                      ", 'bench', 'ROOT', 'Y', '0008')");
      base_.Db().Exec("INSERT INTO TB_MGMACHINE_INFO VALUES (" + id + ", '" + addresses_[i] +
                      "', '2016')");
      base_.Db().Exec("INSERT INTO TB_SNMPMACHINE_INFO VALUES (" + id +
                      ", 'public', '1,2,3,4,5,6,7,8', 0, 'Y')");
    }
    return true;
  }

  ~World() { agent_.Stop(); }

  // Every port of every element reports state.
  void WriteStates(int state) {
    std::ostringstream json;
    json << "{\"elements\": {";
    for (int i = 0; i < kElements; ++i) {
      json << (i ? ", " : "") << "\"ne" << i << "\": {\"community\": \"public\", \"ports\": {";
      for (int p = 1; p <= kPortsPerElement; ++p)
        json << (p > 1 ? ", " : "") << "\"" << p << "\": " << state;
      json << "}}";
    }
    json << "}}";
    const std::string tmp = StatePath() + ".tmp";
    std::ofstream(tmp) << json.str();
    fs::rename(tmp, StatePath());
  }

  // Keeps the first `count` elements in the inventory.
  void KeepElements(int count) {
    base_.Db().Exec(
        "DELETE FROM TB_SNMPMACHINE_INFO WHERE CAST(SUBSTRING(ID_MGOBJ, 3) AS UNSIGNED) >= " +
        std::to_string(count));
  }

  std::string StatePath() const { return (base_.Folder() / "elements.json").string(); }
  const std::vector<std::string>& Addresses() const { return addresses_; }
  tresk_test::ScratchDatabase& Db() { return base_.Db(); }

 private:
  bool Fail(const std::string& why) {
    std::fprintf(stderr, "monitor_bench: %s\n", why.c_str());
    return false;
  }

  BenchDatabase base_;
  platform::ChildProcess agent_;
  std::vector<std::string> addresses_;
};

World* world = nullptr;

void BM_PollNoChange(benchmark::State& state) {
  world->WriteStates(1);
  getSnmplist();  // the state rows exist from here on
  double total = 0, cpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    getSnmplist();
    cpu += CpuMicros(cpuStart);
    total += Elapsed(start);
  }
  results.pollNoChange = total / state.iterations() / kPorts;
  results.pollNoChangeCpu = cpu / state.iterations() / kPorts;
  state.counters["us_per_port"] = results.pollNoChange;
}

void BM_PollEveryPortChanging(benchmark::State& state) {
  int next = 2;
  double total = 0, cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    world->WriteStates(next);
    next = 3 - next;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    getSnmplist();
    cpu += CpuMicros(cpuStart);
    total += Elapsed(start);
  }
  results.pollChange = total / state.iterations() / kPorts;
  results.pollChangeCpu = cpu / state.iterations() / kPorts;
  state.counters["us_per_port"] = results.pollChange;
  state.counters["events"] = std::stod(world->Db().Scalar("SELECT COUNT(*) FROM TB_LOG"));
}

// The poll without change while the metrics endpoint is scraped once a
// second, as a Prometheus would: its cost beside the unscraped figure.
void BM_PollNoChangeScraped(benchmark::State& state) {
  constexpr int kMetricsPort = 19464;
  MetricsEndpoint endpoint;
  std::string error;
  if (!endpoint.Start("127.0.0.1:" + std::to_string(kMetricsPort), error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::atomic<bool> done{false};
  std::atomic<int> scrapes{0};
  std::thread scraper([&] {
    while (!done) {
      char why[128] = "";
      if (mg_connection* c = mg_download("127.0.0.1", kMetricsPort, 0, why, sizeof why,
                                         "GET /metrics HTTP/1.0\r\n\r\n")) {
        char body[4096];
        while (mg_read(c, body, sizeof body) > 0) {
        }
        mg_close_connection(c);
        ++scrapes;
      }
      for (int i = 0; i < 10 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  world->WriteStates(1);
  getSnmplist();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    getSnmplist();
    total += Elapsed(start);
  }
  done = true;
  scraper.join();
  results.pollScraped = total / state.iterations() / kPorts;
  results.scrapes = scrapes;
  state.counters["us_per_port"] = results.pollScraped;
}

// The SNMP share of a poll: the same 1,600 GETs without the database.
void BM_SnmpGetsOnly(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& address : world->Addresses())
      for (int p = 1; p <= kPortsPerElement; ++p) {
        std::string value;
        SNMPGet(kIfOperStatusPrefix + std::to_string(p), "public", address, 1000, value);
        benchmark::DoNotOptimize(value);
      }
    total += Elapsed(start);
  }
  results.snmp = total / state.iterations() / kPorts;
  state.counters["us_per_port"] = results.snmp;
}

// Floor: the statements of one port straight through the C client.
class RawClient {
 public:
  RawClient() : api_(db::LoadMysqlClient()) {
    const auto& login = world->Db().Login();
    handle_ = api_.init(nullptr);
    if (!api_.real_connect(handle_, login.host.c_str(), login.user.c_str(), login.password.c_str(),
                           world->Db().Name().c_str(), 3306, nullptr, 0))
      throw std::runtime_error(api_.error(handle_));
    api_.set_character_set(handle_, "utf8");
  }
  ~RawClient() { api_.close(handle_); }
  void Query(const std::string& sql) {
    if (api_.real_query(handle_, sql.data(), sql.size()) != 0)
      throw std::runtime_error(api_.error(handle_));
    if (db::MYSQL_RES* res = api_.store_result(handle_)) {
      while (api_.fetch_row(res)) {
      }
      api_.free_result(res);
    }
  }

 private:
  const db::MysqlClient& api_;
  db::MYSQL* handle_ = nullptr;
};

// One GET datagram for ifOperStatus.1, hand-encoded.
std::string GetRequestDatagram() {
  // SNMPv1 GetRequest, community "public", 1.3.6.1.2.1.2.2.1.8.1, request id 1.
  static const unsigned char bytes[] = {
      0x30, 0x29, 0x02, 0x01, 0x00, 0x04, 0x06, 'p',  'u',  'b',  'l',  'i',  'c',  0xa0, 0x1c,
      0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x11, 0x30, 0x0f, 0x06, 0x0b,
      0x2b, 0x06, 0x01, 0x02, 0x01, 0x02, 0x02, 0x01, 0x08, 0x01, 0x00, 0x05, 0x00};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Floor of one port as the poll does it, interleaved: a GET datagram through
// a fresh socket, then the bare statements straight through the C client.
void BM_Floor(benchmark::State& state) {
  const bool change = state.range(0) != 0;
  const std::string request = GetRequestDatagram();
  RawClient client;
  double total = 0, cpu = 0;
  int flip = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    for (int i = 0; i < kElements; ++i)
      for (int p = 1; p <= kPortsPerElement; ++p) {
        platform::UdpSocket socket;
        socket.SetDestination(world->Addresses()[i], "161");
        socket.Send(request);
        benchmark::DoNotOptimize(socket.Receive(1000));
        const std::string key =
            "ID_MGOBJ = 'NE" + std::to_string(i) + "' AND NO_PORT = '" + std::to_string(p) + "'";
        client.Query("SELECT NO_STATE FROM TB_SNMP_PORT_INFO WHERE " + key);
        client.Query("SELECT COUNT(ID_MGOBJ) AS NO_COUNT FROM TB_SNMP_PORT_INFO WHERE " + key);
        if (change) {
          client.Query(
              "INSERT INTO TB_LOG (DT_DATE, ID_MGOBJ, NM_MGOBJ, NO_IPADDR, CD_GRADE, MESSAGE) "
              "VALUES "
              "(now(), 'NE" +
              std::to_string(i) +
              "', 'bench', '127.0.1.1', 'Major', "
              "'[정상 --> 장애] 1 포트가 다운되었습니다.')");
          client.Query("UPDATE TB_SNMP_PORT_INFO SET DT_TIME = NOW(), NO_PORT = '" +
                       std::to_string(p) + "', NO_STATE = '" + std::to_string(1 + flip) +
                       "' WHERE " + key);
        }
      }
    flip = 1 - flip;
    cpu += CpuMicros(cpuStart);
    total += Elapsed(start);
  }
  const double perPort = total / state.iterations() / kPorts;
  (change ? results.floorChange : results.floorNoChange) = perPort;
  (change ? results.floorChangeCpu : results.floorNoChangeCpu) = cpu / state.iterations() / kPorts;
  state.counters["us_per_port"] = perPort;
}

// Pieces of the database share: the log line that every port writes, and the
// two per-port selects through the database layer instead of the bare client.
void BM_ShareLogLine(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPorts; ++i)
      WriteLogLine(getNowTimeBar1000() + "  [SNMP Service 3.0  Insert] IP : 127.0.1.1  1  1");
    total += Elapsed(start);
  }
  results.logLine = total / state.iterations() / kPorts;
  state.counters["us_per_port"] = results.logLine;
}

void BM_ShareSelectsThroughLayer(benchmark::State& state) {
  double total = 0;
  DbQuery& q = DM->ZQuery2;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kElements; ++i)
      for (int p = 1; p <= kPortsPerElement; ++p) {
        benchmark::DoNotOptimize(getSNMPPortInfo("NE" + std::to_string(i), std::to_string(p)));
        q.Close();
        q.SetSQL(kCountPortStateSql);
        q.SetParam("ID_MGOBJ", "NE" + std::to_string(i));
        q.SetParam("NO_PORT", std::to_string(p));
        q.Open();
        benchmark::DoNotOptimize(q.FieldAsInteger("NO_COUNT"));
      }
    total += Elapsed(start);
  }
  results.layerSelects = total / state.iterations() / kPorts;
  state.counters["us_per_port"] = results.layerSelects;
}

void BM_FloorUdpRoundTrip(benchmark::State& state) {
  const std::string request = GetRequestDatagram();
  double total = 0;
  size_t missed = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& address : world->Addresses())
      for (int p = 1; p <= kPortsPerElement; ++p) {
        platform::UdpSocket socket;
        socket.SetDestination(address, "161");
        socket.Send(request);
        if (socket.Receive(1000).empty()) ++missed;
      }
    total += Elapsed(start);
  }
  results.floorUdp = total / state.iterations() / kPorts;
  state.counters["us_per_port"] = results.floorUdp;
  state.counters["missed"] = static_cast<double>(missed);
}

// Resident memory over 1,000 polls of a small inventory, without the waits.
void MeasureRss() {
  world->KeepElements(3);
  world->WriteStates(1);
  std::ostringstream out;
  for (int poll = 1; poll <= 1000; ++poll) {
    getSnmplist();
    if (poll == 1 || poll == 100 || poll == 500 || poll == 1000)
      out << (poll > 1 ? ", " : "") << "after " << poll << ": " << RssKb() / 1024.0 << " MB";
  }
  results.rss = out.str();
}

void PrintSummary() {
  std::printf("\nPer port (microseconds of wall time), %d elements x %d ports on loopback\n",
              kElements, kPortsPerElement);
  std::printf("%-22s %9s %9s %9s %9s %8s %12s %12s\n", "", "poll", "snmp", "db+log", "floor",
              "ratio", "poll cpu", "floor cpu");
  const struct {
    const char* name;
    double poll, floor, pollCpu, floorCpu;
  } rows[] = {{"no change", results.pollNoChange, results.floorNoChange, results.pollNoChangeCpu,
               results.floorNoChangeCpu},
              {"every port changing", results.pollChange, results.floorChange,
               results.pollChangeCpu, results.floorChangeCpu}};
  for (const auto& r : rows)
    std::printf("%-22s %9.1f %9.1f %9.1f %9.1f %8.2f %12.1f %12.1f\n", r.name, r.poll, results.snmp,
                r.poll - results.snmp, r.floor, r.poll / r.floor, r.pollCpu, r.floorCpu);
  std::printf(
      "snmp: the poll's GETs alone (SNMPGet); bare UDP round trip with a fresh socket: %.1f\n",
      results.floorUdp);
  std::printf("pieces of db+log: log line %.1f, select+count through the database layer %.1f\n",
              results.logLine, results.layerSelects);
  std::printf(
      "no change while /metrics is scraped every second: %.1f (unscraped %.1f; %d scrapes)\n",
      results.pollScraped, results.pollNoChange, results.scrapes);
  std::printf("whole poll: %.1f ms without change, %.1f ms with every port changing\n",
              results.pollNoChange * kPorts / 1000, results.pollChange * kPorts / 1000);
  std::printf("resident memory over 1,000 polls of 3 elements: %s\n", results.rss.c_str());
}

}  // namespace

BENCHMARK(BM_PollNoChange)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollNoChangeScraped)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnmpGetsOnly)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollEveryPortChanging)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor)->Arg(0)->Arg(1)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorUdpRoundTrip)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShareLogLine)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShareSelectsThroughLayer)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string why;
  if (!tresk_test::TestDbAvailable(why)) {
    std::printf("monitor_bench: skipped, %s\n", why.c_str());
    return 0;
  }
  int status = 0;
  {
    World w;
    world = &w;
    if (w.Start()) {
      benchmark::RunSpecifiedBenchmarks();
      MeasureRss();
      PrintSummary();
    } else {
      status = 1;
    }
    world = nullptr;
  }
  benchmark::Shutdown();
  return status;
}
