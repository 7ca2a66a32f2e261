// The operator tools' command line (options, agents, identifiers) and the
// programs themselves against snmpd and scripted elements: what the service
// would store, the datagram dump, and the failures net-snmp has no match for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include "platform/process.h"
#include "tests/common/service_files.h"
#include "tests/snmp/peer_fixture.h"
#include "tests/snmp/snmpd_fixture.h"
#include "tools/common/oid_text.h"
#include "tools/common/options.h"

namespace {

// Tests the tools from the parser outwards. The ToolOptions cases call ParseOptions, ParseAgent
// and ParseOidText in-process, with a map standing in for the environment, so the variables of the
// machine cannot change a result. The tool cases run the built programs through RunTool, which
// returns exit status, output and errors, against a real snmpd or a ScriptedPeer put into one mode
// after another. The peer or agent must have started before its address and port are put into the
// arguments.
std::function<std::string(const char*)> Env(std::map<std::string, std::string> Values) {
  return [Values](const char* Name) {
    const auto found = Values.find(Name);
    return found == Values.end() ? std::string() : found->second;
  };
}

// One options object goes through all three calls, so the test also shows that ParseOptions leaves
// nothing over from the call before: the walk ends with the default subtree alone, not with the
// two identifiers of the second call.
TEST(ToolOptions, DefaultsAndBothValueForms) {
  GetOptions options;
  std::string error;
  ASSERT_EQ(ParseOptions(ToolKind::Get, {"host", "1.3.6.1.2.1.1.1.0"}, Env({}), options, error),
            ParseResult::Ok);
  EXPECT_EQ(options.Version, 3);
  EXPECT_EQ(options.Community, "public");
  EXPECT_EQ(options.TimeoutMs, 1000);
  EXPECT_EQ(options.Retries, 5);
  EXPECT_EQ(options.Port, "161");
  EXPECT_FALSE(options.Dump);

  ASSERT_EQ(ParseOptions(ToolKind::Get,
                         {"-v2c", "-c", "abc", "-t0.25", "-r", "0", "-d", "-Oqv", "--service-text",
                          "udp:h:1161", ".1.3.6.1", "1.3.6.2"},
                         Env({}), options, error),
            ParseResult::Ok);
  // Version holds the number that SNMP messages carry, not the one typed: 2c is 1 and version 3 is
  // 3.
  EXPECT_EQ(options.Version, 1);
  EXPECT_EQ(options.Community, "abc");
  // The option is in seconds and may have a fraction: 0.25 becomes 250 ms.
  EXPECT_EQ(options.TimeoutMs, 250);
  EXPECT_EQ(options.Retries, 0);
  EXPECT_TRUE(options.Dump);
  EXPECT_TRUE(options.Form.Quick);
  EXPECT_TRUE(options.Form.ValueOnly);
  EXPECT_TRUE(options.Form.ServiceText);
  EXPECT_EQ(options.Host, "h");
  EXPECT_EQ(options.Port, "1161");
  EXPECT_EQ(options.Agent, "udp:h:1161");
  // The leading dot is dropped, so both spellings of an identifier end in the same form.
  EXPECT_EQ(options.OIDs, (std::vector<std::string>{"1.3.6.1", "1.3.6.2"}));

  ASSERT_EQ(ParseOptions(ToolKind::Walk, {"-v1", "-Cr", "25", "-Cc", "h"}, Env({}), options, error),
            ParseResult::Ok);
  EXPECT_EQ(options.Repetitions, 25);
  EXPECT_FALSE(options.CheckIncreasing);
  EXPECT_EQ(options.OIDs, (std::vector<std::string>{"1.3.6.1.2.1"})) << "the default subtree";
}

// A lone colon splits host from port, but an unbracketed text with more colons is an IPv6 address
// as a whole: "udp6:::1" is the prefix "udp6:" and then "::1". An IPv6 address with a port needs
// brackets. Ports run from 1 to 65535.
TEST(ToolOptions, AgentForms) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    const char* port;
  };
  for (const Case& c :
       {Case{"10.0.0.1", true, "10.0.0.1", "161"}, Case{"10.0.0.1:1161", true, "10.0.0.1", "1161"},
        Case{"udp:element-7:162", true, "element-7", "162"},
        Case{"udp6:[::1]:1161", true, "::1", "1161"}, Case{"[fe80::1]:99", true, "fe80::1", "99"},
        Case{"::1", true, "::1", "161"}, Case{"udp6:::1", true, "::1", "161"},
        Case{"h:0", false, "", ""}, Case{"h:65536", false, "", ""}, Case{"h:port", false, "", ""},
        Case{"[::1", false, "", ""}, Case{"[::1]1161", false, "", ""},
        Case{"udp:", false, "", ""}}) {
    std::string host, port;
    EXPECT_EQ(ParseAgent(c.text, host, port), c.ok) << c.text;
    // Host and port are compared only after a success; a refusal promises nothing about them.
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

TEST(ToolOptions, SecretsFromTheEnvironmentUnlessGiven) {
  const auto env = Env({{CommunityVariable, "envcomm"},
                        {AuthPassVariable, "envauth"},
                        {PrivPassVariable, "envpriv"}});
  GetOptions options;
  std::string error;
  ASSERT_EQ(ParseOptions(ToolKind::Get,
                         {"-v", "3", "-u", "me", "-l", "authPriv", "-a", "SHA-512", "-x", "aes-256",
                          "-e", "0x8000000201", "h", "1.3"},
                         env, options, error),
            ParseResult::Ok);
  EXPECT_EQ(options.Level, AuthPriv);
  EXPECT_EQ(options.AuthMode, AuthSHA512);
  EXPECT_EQ(options.PrivMode, PrivAES256);
  // The length is given because the engine ID contains zero octets; without it the literal would
  // end after its first octet.
  EXPECT_EQ(options.EngineID, std::string("\x80\x00\x00\x02\x01", 5));
  EXPECT_EQ(options.Community, "envcomm");
  EXPECT_EQ(options.AuthPass, "envauth");
  EXPECT_EQ(options.PrivPass, "envpriv");
  // The same environment is passed again, so these values show that an option on the command line
  // wins over its variable.
  ASSERT_EQ(ParseOptions(ToolKind::Get, {"-c", "argcomm", "-A", "a", "-X", "x", "h", "1.3"}, env,
                         options, error),
            ParseResult::Ok);
  EXPECT_EQ(options.Community, "argcomm");
  EXPECT_EQ(options.AuthPass, "a");
  EXPECT_EQ(options.PrivPass, "x");
}

// Each row breaks one rule: a Get needs an agent and at least one identifier, an option at the end
// lacks its value, "0x123" has an odd number of hex digits, and -Cr belongs to the walk. Every
// refusal must also leave a message in error.
TEST(ToolOptions, UsageErrors) {
  const std::vector<std::vector<std::string>> bad{{},
                                                  {"host"},
                                                  {"-v", "4", "h", "1.3"},
                                                  {"-t", "-5", "h", "1.3"},
                                                  {"-t", "soon", "h", "1.3"},
                                                  {"-r", "x", "h", "1.3"},
                                                  {"-q", "h", "1.3"},
                                                  {"h", "1.3", "-c"},
                                                  {"-v3", "-u", "u", "-l", "all", "h", "1.3"},
                                                  {"-a", "SHA-1024", "h", "1.3"},
                                                  {"-x", "AES-512", "h", "1.3"},
                                                  {"-e", "0x123", "h", "1.3"},
                                                  {"-Oz", "h", "1.3"},
                                                  {"-Cr5", "h", "1.3"},
                                                  {"h:99999", "1.3"}};
  for (const auto& args : bad) {
    GetOptions options;
    std::string error;
    EXPECT_EQ(ParseOptions(ToolKind::Get, args, Env({}), options, error), ParseResult::Usage)
        << ::testing::PrintToString(args);
    EXPECT_FALSE(error.empty());
  }
  GetOptions options;
  std::string error;
  // A walk accepts -Cr, but not zero repetitions, and takes at most one root.
  EXPECT_EQ(ParseOptions(ToolKind::Walk, {"-Cr0", "h"}, Env({}), options, error),
            ParseResult::Usage);
  EXPECT_EQ(ParseOptions(ToolKind::Walk, {"h", "1.3", "1.4"}, Env({}), options, error),
            ParseResult::Usage);
}

// The codec would send a letter or an arc beyond 32 bits as 0: such text is
// refused before anything is sent, naming the part that could not be read.
TEST(ToolOptions, IdentifiersAreCheckedBeforeSending) {
  struct Case {
    const char* text;
    // The expected dotted form if ok is true, otherwise the expected reason.
    const char* dotted_or_reason;
    bool ok;
  };
  // For numeric text the reason is usually what remains from the first bad part on: "1.3.x.1"
  // gives "x.1", and a trailing dot leaves nothing. The largest arc taken is 2147483647. At least
  // two arcs are needed, the first at most 2, and the second below 40 unless the first is 2, so
  // 2.999.1 passes and 1.40 does not.
  for (const Case& c :
       {Case{".1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.1.0", true},
        Case{"1.3.2147483647", "1.3.2147483647", true}, Case{"2.999.1", "2.999.1", true},
        Case{"1.3.x.1", "x.1", false}, Case{".1.3..6", ".6", false}, Case{"1.3.6.1.", "", false},
        Case{"1.3.6.-1", "-1", false}, Case{"1.3.2147483648", "2147483648", false},
        Case{"sysDescr.0", "Sub-id not found: (top) -> sysDescr", false},
        Case{"", "Sub-id not found: (top) -> ", false}, Case{"1", "1", false},
        Case{"1.40", "1.40", false}, Case{"3.1", "3.1", false}}) {
    std::string dotted, reason;
    EXPECT_EQ(ParseOidText(c.text, dotted, reason), c.ok) << c.text;
    EXPECT_EQ(c.ok ? dotted : reason, c.dotted_or_reason) << c.text;
  }
  EXPECT_EQ(CompareOids(OidArcs("1.3.6.10"), OidArcs("1.3.6.9")), 1) << "numeric, not text";
  // An identifier sorts before its own extensions.
  EXPECT_EQ(CompareOids(OidArcs("1.3.6"), OidArcs("1.3.6.0")), -1);
  EXPECT_TRUE(InSubtree(OidArcs("1.3.6"), OidArcs("1.3.6")));
  EXPECT_FALSE(InSubtree(OidArcs("1.3.6"), OidArcs("1.3.60.1")));
}

struct RunResult {
  int Status;
  std::string Out;
  std::string Err;
};

// Each run gets its own folder for the two output files. The tool has 20 seconds to end, and Stop
// comes before the files are read and removed, so that a tool still running cannot go on writing
// to them.
RunResult RunTool(const char* Program, const std::vector<std::string>& Args,
                  const std::vector<std::string>& Env) {
  const std::string dir = MakeTempDir("tresk-snmpget-");
  platform::ChildProcess tool;
  // No test expects -1, so a program that could not be started fails the status check.
  RunResult run{-1, {}, {}};
  std::string start_error;
  if (tool.Start(Program, Args, Env, dir + "/out", dir + "/err", start_error))
    tool.Wait(20000, run.Status);
  tool.Stop();
  run.Out = tresk_test::ReadFile(dir + "/out");
  run.Err = tresk_test::ReadFile(dir + "/err");
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  return run;
}

TEST(SnmpgetTool, ServiceTextAndDumpAgainstAnAgent) {
  // The random digits make the community differ between runs, while the fixed "tool" in front
  // gives the dump check below a known hex text to look for.
  const std::string community = "tool" + std::to_string(std::random_device{}() % 1000000);
  SnmpdFixture agent;
  ASSERT_TRUE(agent.Start(
      {"rocommunity " + community + " 127.0.0.0/8", "syscontact ops desk", "syslocation rack 7"},
      10, 59));
  const std::vector<std::string> env{std::string(CommunityVariable) + "=" + community};
  const std::string at = agent.Address + ":" + agent.Port;

  // What the poll stores: the bare value text, and nothing for an exception.
  RunResult run = RunTool(TRESK_SNMPGET_TOOL,
                          {"-v2c", "--service-text", "-d", at, "1.3.6.1.2.1.1.4.0",
                           ".1.3.6.1.2.1.1.99.0", "1.3.6.1.2.1.1.6.0"},
                          env);
  EXPECT_EQ(run.Status, 0) << run.Err;
  // The empty middle line belongs to .99, which the agent does not have; the line is kept so that
  // values still match the identifiers by position.
  EXPECT_EQ(run.Out, "ops desk\n\nrack 7\n") << "one line per variable, in order";
  EXPECT_NE(run.Err.find("sent "), std::string::npos);
  EXPECT_NE(run.Err.find("received "), std::string::npos);
  // The dump hides the community in both datagrams: "**" for each octet.
  size_t hidden = 0;
  // Stepping by two counts "****" as two octets. With "tool123456", ten octets long, one request
  // and one reply give 20.
  for (auto pos = run.Err.find("**"); pos != std::string::npos; pos = run.Err.find("**", pos + 2))
    ++hidden;
  EXPECT_EQ(hidden, 2 * community.size()) << run.Err;
  EXPECT_EQ(run.Err.find("74 6F 6F 6C"), std::string::npos) << "hex of \"tool\"";

  run = RunTool(TRESK_SNMPWALK_TOOL, {"-v2c", "--service-text", at, "1.3.6.1.2.1.1.4"}, env);
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "ops desk\n");
}

TEST(SnmpgetTool, FailuresWithoutANetSnmpCounterpart) {
  const std::string address = OtherTestAddress("");
  // The port was free a moment ago and no daemon is started on it, so the system can answer the
  // request with an ICMP port unreachable.
  const int port = FreeUdpPort(address);
  RunResult run =
      RunTool(TRESK_SNMPGET_TOOL,
              {"-v2c", "-r", "3", address + ":" + std::to_string(port), "1.3.6.1.2.1.1.1.0"}, {});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("port unreachable"), std::string::npos) << run.Err;

  ScriptedPeer peer;
  ASSERT_TRUE(peer.Start("garbage"));
  run =
      RunTool(TRESK_SNMPGET_TOOL, {"-v1", peer.Address + ":" + peer.Port, "1.3.6.1.2.1.1.1.0"}, {});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("Undecodable"), std::string::npos) << run.Err;

  // Datagrams from another port are passed over: the element's own answer
  // counts, and without one the request times out.
  ASSERT_TRUE(peer.Start("third-party", {"--second", peer.Address, "--value", "2"}));
  run = RunTool(TRESK_SNMPGET_TOOL,
                {"-v1", "--service-text", peer.Address + ":" + peer.Port, "1.3.6.1.2.1.2.2.1.8.1"},
                {});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "2\n");
  // Replies that are not the answer are dropped as strangers' datagrams
  // are; the timeout line says what was dropped.
  for (const auto& [mode, said] : std::vector<std::pair<const char*, const char*>>{
           {"other-port", "another address"}, {"other-id", "did not answer this request"}}) {
    ASSERT_TRUE(peer.Start(mode));
    // With no retries and 0.3 seconds to wait, each tool makes a single short try before it
    // reports the timeout.
    for (const char* tool : {TRESK_SNMPGET_TOOL, TRESK_SNMPWALK_TOOL}) {
      run = RunTool(
          tool, {"-v1", "-t", "0.3", "-r", "0", peer.Address + ":" + peer.Port, "1.3.6.1.2.1.1"},
          {});
      EXPECT_EQ(run.Status, 1) << mode;
      EXPECT_NE(run.Err.find("Timeout"), std::string::npos) << run.Err;
      EXPECT_NE(run.Err.find(said), std::string::npos) << run.Err;
    }
  }

  // A try after a timeout repeats the request-id: the agent's late answer to
  // the first try, arriving while a later one waits, is the answer.
  ASSERT_TRUE(peer.Start("reply", {"--delay-ms", "400", "--value", "3"}));
  // The first try gives up at 300 ms and the answer comes at 400 ms, during the second. With a new
  // request-id for each try, every answer would belong to an earlier one and be dropped, and the
  // tool would time out.
  run = RunTool(TRESK_SNMPGET_TOOL,
                {"-v1", "-t", "0.3", "-r", "3", "--service-text", peer.Address + ":" + peer.Port,
                 "1.3.6.1.2.1.2.2.1.8.1"},
                {});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "3\n");

  // An agent that names ever longer identifiers under the root would keep a
  // walk going without end; past the length limit the walk stops with an error.
  ASSERT_TRUE(peer.Start("append-arc"));
  run = RunTool(TRESK_SNMPWALK_TOOL, {"-v1", "-t", "2", peer.Address + ":" + peer.Port, "1.3.6.1"},
                {});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("OID too long"), std::string::npos) << run.Err;
  EXPECT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), 128 - 4) << "one line per step";

  // A usage error goes to the error output with status 1, while help that was asked for goes to
  // standard output with status 0.
  for (const char* tool : {TRESK_SNMPGET_TOOL, TRESK_SNMPWALK_TOOL}) {
    run = RunTool(tool, {"-v", "9", "h", "1.3"}, {});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("USAGE:"), std::string::npos);
    run = RunTool(tool, {"--help"}, {});
    EXPECT_EQ(run.Status, 0);
    EXPECT_NE(run.Out.find("TRESK_SNMP_COMMUNITY"), std::string::npos);
  }
}

}  // namespace
