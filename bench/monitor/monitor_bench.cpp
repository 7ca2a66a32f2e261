// Poll cycle cost over 200 elements x 8 ports (no change / every port
// changing, scraped or not) against the floor, and resident memory over 1,000 polls.
//
//   monitor_bench [--smoke] [benchmark options]
//
// --smoke: a handful of elements and polls, to see that every figure comes
// out (the test run does this); its figures mean nothing.
#include <benchmark/benchmark.h>
#include <civetweb.h>

#include <algorithm>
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
#include "bench/common/stored_states.h"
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
#include "snmp/asn1util.h"
#include "snmp/snmp_get.h"
#include "snmp/snmp_rec.h"
#include "support/log_file.h"
#include "tests/common/scratch_database.h"

namespace fs = std::filesystem;

namespace {

// Times whole getSnmplist() polls and the parts they are made of, and keeps each result per port
// so that poll, SNMP share and bare floor can be compared line by line. A World sets up the
// scratch database, its inventory rows and an element host in a child process; the benchmarks
// reach it through one global pointer and leave their averages in the global results. The
// benchmarks depend on their registration order, because earlier polls leave the stored port rows
// that later ones read and update. Afterwards main shrinks the inventory for the memory figure and
// prints the table from results.
constexpr int kPortsPerElement = 8;
// The inventory and the polls of the memory figure; --smoke shrinks both.
int elements = 200;
int rssPolls = 1000;
// Computed on each call because --smoke changes elements at run time: 200 x 8 = 1,600 ports in a
// full run, 4 x 8 = 32 in a smoke run.
int Ports() { return elements * kPortsPerElement; }
constexpr char kAddressRange[] = "127.0.1.1-127.0.2.254";

// Microseconds per port of each measurement, for the closing table.
struct Results {
  // Every figure starts at 0 and stays 0 when a benchmark filter leaves its measurement out.
  double pollNoChange = 0, pollChange = 0, snmp = 0;
  double floorNoChange = 0, floorChange = 0, floorUdp = 0;
  // Processor time per port, taken over the same calls as the wall times above; waiting for
  // answers shows up in the wall time but hardly here.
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

// Resident set of this process in kB, from the number after "VmRSS:"; stol skips the padding
// before it and stops at the unit. Returns -1 when the line is not found.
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
  // Returns false with the reason on stderr. The order matters: the scratch folder must exist
  // before the state file is written into it, and the host fills addresses_, which the inventory
  // rows then need.
  bool Start() {
    std::string why;
    if (!base_.Start("monitor", why)) return Fail(why);

    // The host is handed this file's path when it starts, so the file is written first.
    WriteStates(1);
    std::vector<std::string> names;
    for (int i = 0; i < elements; ++i) names.push_back("ne" + std::to_string(i));
    if (!StartElementHost(agent_, base_.Folder().string(), StatePath(), kAddressRange, names, 10000,
                          addresses_, why))
      return Fail(why);

    // 1000 is the reply timeout in milliseconds, the same wait that SNMPGet and the floors are
    // given below, so a silent port costs each of them alike.
    base_.Db().Exec("INSERT INTO tb_alarm_configuration_info VALUES (1, 1000)");
    for (int i = 0; i < elements; ++i) {
      // The quotes are part of id, so it goes into the SQL as it is. Index i ties the three names
      // together: "ne7" in the state file, addresses_[7], and 'NE7' in the tables.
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

  // Runs before the members are destroyed, so the host is stopped while its folder still exists.
  ~World() { agent_.Stop(); }

  // Every port of every element reports state.
  void WriteStates(int state) {
    // Builds one object per element, such as "ne0": {"community": "public", "ports": {"1": 1, "2":
    // 1, ...}}, with the separator put before every entry but the first.
    std::ostringstream json;
    json << "{\"elements\": {";
    for (int i = 0; i < elements; ++i) {
      json << (i ? ", " : "") << "\"ne" << i << "\": {\"community\": \"public\", \"ports\": {";
      for (int p = 1; p <= kPortsPerElement; ++p)
        json << (p > 1 ? ", " : "") << "\"" << p << "\": " << state;
      json << "}}";
    }
    json << "}}";
    // Written beside the target and then renamed over it, so a reader finds either the old states
    // or the new ones and no half-written JSON. The temporary stream closes at the end of its
    // statement, which flushes the text before the rename.
    const std::string tmp = StatePath() + ".tmp";
    std::ofstream(tmp) << json.str();
    fs::rename(tmp, StatePath());
  }

  // Keeps the first `count` elements in the inventory.
  void KeepElements(int count) {
    // The number after "NE" is compared as a number: with count 3, NE10 goes too, whereas as text
    // "10" would sort before "3". The rows are not put back, so this belongs after the
    // measurements that need the full inventory.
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

  // Declared first and therefore destroyed last: the folder and the database outlive the child
  // process that was started on them.
  BenchDatabase base_;
  platform::ChildProcess agent_;
  std::vector<std::string> addresses_;
};

// Benchmark functions receive only their State, so they find the world here. main sets it before
// the benchmarks run and clears it before the World goes away.
World* world = nullptr;

// A poll figure that stands on timeouts measures nothing: the run errs.
void SkipUnlessAnswered(benchmark::State& state, const std::string& reported) {
  // The 0 is the number of ports that may stay silent: here every element is expected to answer.
  // An empty reason means the stored states match.
  const std::string why =
      AnswersNotTaken("monitor_bench", CountStoredStates(world->Db(), reported), 0);
  if (!why.empty()) state.SkipWithError(why.c_str());
}

// The floors' and the GETs' count of datagrams that got no answer: when none
// got one, the figure is the timeouts' and the run errs.
void SkipIfNoneAnswered(benchmark::State& state, size_t missed, size_t sent) {
  // Some missed datagrams only show in this counter; the run is marked as an error only when all
  // of them were missed.
  state.counters["missed"] = static_cast<double>(missed);
  if (sent > 0 && missed == sent) state.SkipWithError("no GET got an answer");
}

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
  // Microseconds over all iterations, divided by iterations and then by ports: 5 polls taking
  // 800,000 us in all over 1,600 ports give 100 us per port.
  results.pollNoChange = total / state.iterations() / Ports();
  results.pollNoChangeCpu = cpu / state.iterations() / Ports();
  state.counters["us_per_port"] = results.pollNoChange;
  SkipUnlessAnswered(state, "1");
}

void BM_PollEveryPortChanging(benchmark::State& state) {
  // Starts at 2 because the benchmarks registered before this one leave the ports at 1; 3 - next
  // then swaps 2 and 1, so each poll finds a state other than the stored one.
  int next = 2;
  double total = 0, cpu = 0;
  for (auto _ : state) {
    // Keeps the rewriting of the state file out of the library's own time; total and cpu leave it
    // out anyway, as their clocks start later.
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
  results.pollChange = total / state.iterations() / Ports();
  results.pollChangeCpu = cpu / state.iterations() / Ports();
  state.counters["us_per_port"] = results.pollChange;
  // Counts the whole table, including events that earlier polls logged. It is read here, before
  // BM_Floor/1 adds its own rows.
  state.counters["events"] = std::stod(world->Db().Scalar("SELECT COUNT(*) FROM TB_LOG"));
  // With 4 iterations the states written are 2, 1, 2, 1 and next ends at 2, so 3 - 2 = 1 is what
  // the rows should hold.
  SkipUnlessAnswered(state, std::to_string(3 - next));  // the state written last
}

// The poll without change while the metrics endpoint is scraped once a
// second, as a Prometheus would: its cost beside the unscraped figure.
void BM_PollNoChangeScraped(benchmark::State& state) {
  constexpr int kMetricsPort = 19464;
  MetricsEndpoint endpoint;
  std::string error;
  // A failed start returns before the thread exists, so there is nothing to join on this path.
  if (!endpoint.Start("127.0.0.1:" + std::to_string(kMetricsPort), error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::atomic<bool> done{false};
  std::atomic<int> scrapes{0};
  // The thread uses this function's locals by reference, so it has to be joined before they go out
  // of scope.
  std::thread scraper([&] {
    while (!done) {
      char why[128] = "";
      // The 0 after the port asks for plain HTTP. A null connection is not counted as a scrape;
      // the loop just waits and tries again.
      if (mg_connection* c = mg_download("127.0.0.1", kMetricsPort, 0, why, sizeof why,
                                         "GET /metrics HTTP/1.0\r\n\r\n")) {
        char body[4096];
        // The page is read to its end and thrown away, so that the endpoint has to deliver all of
        // it for each scrape.
        while (mg_read(c, body, sizeof body) > 0) {
        }
        mg_close_connection(c);
        ++scrapes;
      }
      // Ten short sleeps instead of one of a second: once done is set, the join below waits for
      // about 100 ms at most.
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
  // The flag must be set before the join, or the thread would never end. The count is read after
  // it, when no scrape can still add to it; it includes scrapes made during the untimed first
  // poll.
  done = true;
  scraper.join();
  results.pollScraped = total / state.iterations() / Ports();
  results.scrapes = scrapes;
  state.counters["us_per_port"] = results.pollScraped;
}

// The SNMP share of a poll: the same 1,600 GETs without the database.
void BM_SnmpGetsOnly(benchmark::State& state) {
  world->WriteStates(1);
  double total = 0;
  size_t sent = 0, missed = 0, misread = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& address : world->Addresses())
      for (int p = 1; p <= kPortsPerElement; ++p) {
        // A fresh string for each GET, so a value left by the previous port cannot pass for this
        // one's answer.
        std::string value;
        ++sent;
        if (!SNMPGet(kIfOperStatusPrefix + std::to_string(p), "public", address, 1000, value))
          ++missed;
        else if (value != "1")
          ++misread;
        benchmark::DoNotOptimize(value);
      }
    total += Elapsed(start);
  }
  results.snmp = total / state.iterations() / Ports();
  state.counters["us_per_port"] = results.snmp;
  SkipIfNoneAnswered(state, missed, sent);
  // State 1 was written above, so any other value means that the answer was wrong or misread, and
  // the time would not stand for a proper GET.
  if (misread > 0) state.SkipWithError("SNMPGet read another state than the elements report");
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
    // The floor's INSERT carries Korean text as UTF-8 literals; the connection has to announce
    // that encoding for the server to read them properly.
    api_.set_character_set(handle_, "utf8");
  }
  ~RawClient() { api_.close(handle_); }
  // Runs one statement to completion and throws with the client's message when the server refuses
  // it.
  void Query(const std::string& sql) {
    if (api_.real_query(handle_, sql.data(), sql.size()) != 0)
      throw std::runtime_error(api_.error(handle_));
    // An INSERT or UPDATE yields no result set, so the pointer is null and there is nothing to
    // free. A SELECT's rows are walked and released, so that fetching is part of the cost.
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

// The poll's GET of ifOperStatus.1, encoded once: the floors send these
// octets as they are (one request-id; nothing on their side matches answers).
std::string GetRequestDatagram() {
  TSNMPRec query;
  query.FCommunity = "public";
  query.FPDUType = PDUGetRequest;
  // A GET asks for a value, so its binding carries NULL in the value's place.
  query.MIBAdd(std::string(kIfOperStatusPrefix) + "1", "", ASN1_NULL);
  return query.EncodeBuf();
}

// Floor of one port as the poll does it, interleaved: a GET datagram through
// a fresh socket, then the bare statements straight through the C client.
void BM_Floor(benchmark::State& state) {
  // Argument 0 measures the unchanged port, with the GET and two selects; argument 1 adds the
  // event insert and the state update.
  const bool change = state.range(0) != 0;
  const std::string request = GetRequestDatagram();
  RawClient client;
  double total = 0, cpu = 0;
  size_t sent = 0, missed = 0;
  int flip = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    for (int i = 0; i < elements; ++i)
      for (int p = 1; p <= kPortsPerElement; ++p) {
        // Opened inside the timed loop on purpose: creating and closing a socket per port belongs
        // to this floor.
        platform::UdpSocket socket;
        socket.SetDestination(world->Addresses()[i], "161");
        socket.Send(request);
        ++sent;
        if (socket.Receive(1000).empty()) ++missed;
        // Selects the one row of a port, such as ID_MGOBJ = 'NE3' AND NO_PORT = '5'. The UPDATE
        // below only finds rows that an earlier poll has stored.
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
    // The value changes per pass over the inventory, not per port: four iterations write states 1,
    // 2, 1, 2.
    flip = 1 - flip;
    cpu += CpuMicros(cpuStart);
    total += Elapsed(start);
  }
  // Both registered runs come through here, and change picks which pair of results each one fills.
  const double perPort = total / state.iterations() / Ports();
  (change ? results.floorChange : results.floorNoChange) = perPort;
  (change ? results.floorChangeCpu : results.floorNoChangeCpu) = cpu / state.iterations() / Ports();
  state.counters["us_per_port"] = perPort;
  SkipIfNoneAnswered(state, missed, sent);
}

// Pieces of the database share: the log line that every port writes, and the
// two per-port selects through the database layer instead of the bare client.
void BM_ShareLogLine(benchmark::State& state) {
  // Each iteration writes one line per port, and building the time stamp and the text is timed
  // along with the write.
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Ports(); ++i)
      WriteLogLine(getNowTimeBar1000() + "  [SNMP Service 3.0  Insert] IP : 127.0.1.1  1  1");
    total += Elapsed(start);
  }
  results.logLine = total / state.iterations() / Ports();
  state.counters["us_per_port"] = results.logLine;
}

void BM_ShareSelectsThroughLayer(benchmark::State& state) {
  double total = 0;
  // The data module's own query object, not a new one. Each pass leaves it open after reading the
  // count, so Close comes before the next SetSQL.
  DbQuery& q = DM->ZQuery2;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < elements; ++i)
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
  results.layerSelects = total / state.iterations() / Ports();
  state.counters["us_per_port"] = results.layerSelects;
}

// The GETs of BM_SnmpGetsOnly without encoding per port or decoding: the gap between the two
// figures is what SNMPGet adds to the network round trip.
void BM_FloorUdpRoundTrip(benchmark::State& state) {
  const std::string request = GetRequestDatagram();
  double total = 0;
  size_t sent = 0, missed = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& address : world->Addresses())
      for (int p = 1; p <= kPortsPerElement; ++p) {
        platform::UdpSocket socket;
        socket.SetDestination(address, "161");
        socket.Send(request);
        ++sent;
        if (socket.Receive(1000).empty()) ++missed;
      }
    total += Elapsed(start);
  }
  results.floorUdp = total / state.iterations() / Ports();
  state.counters["us_per_port"] = results.floorUdp;
  SkipIfNoneAnswered(state, missed, sent);
}

// Resident memory over 1,000 polls of a small inventory, without the waits.
void MeasureRss() {
  // Cuts the inventory for good, which is why main calls this after the benchmarks. Ports() and
  // Addresses() still describe the full set.
  world->KeepElements(3);
  world->WriteStates(1);
  std::ostringstream out;
  for (int poll = 1; poll <= rssPolls; ++poll) {
    getSnmplist();
    // 1,000 polls are sampled at 1, 100, 500 and 1,000. With 10 polls the first two marks are both
    // poll 1, which is printed once, giving 1, 5 and 10.
    if (poll == 1 || poll == rssPolls / 10 || poll == rssPolls / 2 || poll == rssPolls)
      out << (poll > 1 ? ", " : "") << "after " << poll << ": " << RssKb() / 1024.0 << " MB";
  }
  results.rss = out.str();
}

void PrintSummary() {
  std::printf("\nPer port (microseconds of wall time), %d elements x %d ports on loopback\n",
              elements, kPortsPerElement);
  std::printf("%-22s %9s %9s %9s %9s %8s %12s %12s\n", "", "poll", "snmp", "db+log", "floor",
              "ratio", "poll cpu", "floor cpu");
  // Both rows share the one snmp figure, since a GET costs the same whether or not the state
  // changed. The db+log column is the remainder: a poll of 150 us with 50 us of GETs leaves 100
  // us.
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
  // Turns the per-port average back into a whole poll: 100 us x 1,600 ports / 1000 = 160 ms.
  std::printf("whole poll: %.1f ms without change, %.1f ms with every port changing\n",
              results.pollNoChange * Ports() / 1000, results.pollChange * Ports() / 1000);
  std::printf("resident memory over %d polls of 3 elements: %s\n", rssPolls, results.rss.c_str());
}

}  // namespace

// The iteration counts are fixed, so the library does not repeat slow polls until a minimum time
// is reached. Keep the order: the unchanged polls store the rows at state 1, the changing poll
// starts from there, and the floors and the layer selects use those rows.
BENCHMARK(BM_PollNoChange)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollNoChangeScraped)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnmpGetsOnly)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollEveryPortChanging)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor)->Arg(0)->Arg(1)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorUdpRoundTrip)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShareLogLine)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShareSelectsThroughLayer)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--smoke") {
      // Set before the World is built, because the inventory, the state file and Ports() all take
      // their size from it.
      elements = 4;
      rssPolls = 10;
      // Takes --smoke out by moving the later arguments down one place, so that only benchmark
      // options reach the library: with "--smoke" and one option, argc goes from 3 to 2.
      std::copy(argv + i + 1, argv + argc, argv + i);
      --argc;
      break;
    }
  benchmark::Initialize(&argc, argv);
  std::string why;
  // Without a test database the program reports a skip and exits with 0, so a test run does not
  // count it as a failure.
  if (!tresk_test::TestDbAvailable(why)) {
    std::printf("monitor_bench: skipped, %s\n", why.c_str());
    return 0;
  }
  int status = 0;
  {
    // The inner scope ends the World, and with it the child process, before the library is shut
    // down.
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
