// tresk-snmpget: its command line, and the program itself against snmpd and
// a silent element (exit codes, one value line per OID, reasons on stderr).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "platform/process.h"
#include "tests/common/service_files.h"
#include "tests/snmp/peer_fixture.h"
#include "tests/snmp/snmpd_fixture.h"
#include "tools/snmpget/options.h"

namespace {

std::function<std::string(const char*)> Env(std::map<std::string, std::string> Values) {
  return [Values](const char* Name) {
    const auto found = Values.find(Name);
    return found == Values.end() ? std::string() : found->second;
  };
}

TEST(SnmpgetOptions, DefaultsAndBothValueForms) {
  TGetOptions options;
  std::string error;
  ASSERT_TRUE(ParseOptions({"host", "1.3.6.1.2.1.1.1.0"}, Env({}), options, error));
  EXPECT_EQ(options.Version, 0);
  EXPECT_EQ(options.Community, "public");
  EXPECT_EQ(options.TimeoutMs, 5000);
  EXPECT_EQ(options.Port, "161");
  EXPECT_FALSE(options.Dump);

  ASSERT_TRUE(
      ParseOptions({"-v2c", "-c", "abc", "-t0", "-p", "1161", "-d", "::1", ".1.3.6.1", "1.3.6.2"},
                   Env({}), options, error));
  EXPECT_EQ(options.Version, 1);
  EXPECT_EQ(options.Community, "abc");
  EXPECT_EQ(options.TimeoutMs, 0);
  EXPECT_EQ(options.Port, "1161");
  EXPECT_TRUE(options.Dump);
  EXPECT_EQ(options.Host, "::1");
  EXPECT_EQ(options.OIDs, (std::vector<std::string>{"1.3.6.1", "1.3.6.2"}));
}

TEST(SnmpgetOptions, SecretsFromTheEnvironmentUnlessGiven) {
  const auto env = Env({{CommunityVariable, "envcomm"},
                        {AuthPassVariable, "envauth"},
                        {PrivPassVariable, "envpriv"}});
  TGetOptions options;
  std::string error;
  ASSERT_TRUE(
      ParseOptions({"-v", "3", "-u", "me", "-l", "authPriv", "-a", "SHA", "-x", "AES", "h", "1.3"},
                   env, options, error));
  EXPECT_EQ(options.Version, 3);
  EXPECT_EQ(options.Level, AuthPriv);
  EXPECT_EQ(options.AuthMode, AuthSHA1);
  EXPECT_EQ(options.PrivMode, PrivAES);
  EXPECT_EQ(options.Community, "envcomm");
  EXPECT_EQ(options.AuthPass, "envauth");
  EXPECT_EQ(options.PrivPass, "envpriv");
  ASSERT_TRUE(
      ParseOptions({"-c", "argcomm", "-A", "a", "-X", "x", "h", "1.3"}, env, options, error));
  EXPECT_EQ(options.Community, "argcomm");
  EXPECT_EQ(options.AuthPass, "a");
  EXPECT_EQ(options.PrivPass, "x");
}

TEST(SnmpgetOptions, UsageErrors) {
  const std::vector<std::vector<std::string>> bad{{},
                                                  {"host"},
                                                  {"-v", "4", "h", "1.3"},
                                                  {"-t", "-5", "h", "1.3"},
                                                  {"-t", "soon", "h", "1.3"},
                                                  {"-q", "h", "1.3"},
                                                  {"h", "1.3", "-c"},
                                                  {"-v", "3", "h", "1.3"},
                                                  {"-v3", "-u", "u", "-l", "all", "h", "1.3"},
                                                  {"-a", "SHA256", "h", "1.3"},
                                                  {"-x", "AES256", "h", "1.3"}};
  for (const auto& args : bad) {
    TGetOptions options;
    std::string error;
    EXPECT_FALSE(ParseOptions(args, Env({}), options, error)) << ::testing::PrintToString(args);
    EXPECT_FALSE(error.empty());
  }
}

struct TRun {
  int Status;
  std::string Out;
  std::string Err;
};

TRun RunTool(const std::vector<std::string>& Args, const std::vector<std::string>& Env) {
  const std::string dir = MakeTempDir("tresk-snmpget-");
  platform::ChildProcess tool;
  TRun run{-1, {}, {}};
  std::string start_error;
  if (tool.Start(TRESK_SNMPGET_TOOL, Args, Env, dir + "/out", dir + "/err", start_error))
    tool.Wait(20000, run.Status);
  tool.Stop();
  run.Out = tresk_test::ReadFile(dir + "/out");
  run.Err = tresk_test::ReadFile(dir + "/err");
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  return run;
}

TEST(SnmpgetTool, AgainstAnAgent) {
  const std::string community = "tool" + std::to_string(std::random_device{}() % 1000000);
  TSnmpdFixture agent;
  ASSERT_TRUE(agent.Start({"rocommunity " + community + " 127.0.0.0/8"}, 10, 59));
  const std::vector<std::string> env{std::string(CommunityVariable) + "=" + community};

  TRun run = RunTool({"-v2c", "-p", agent.Port, "-d", agent.Address, "1.3.6.1.2.1.2.2.1.8.1",
                      ".1.3.6.1.2.1.1.99.0", "1.3.6.1.2.1.2.2.1.8.1"},
                     env);
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "1\n\n1\n") << "one line per OID, in order";
  EXPECT_NE(run.Err.find("sent "), std::string::npos);
  EXPECT_NE(run.Err.find("received "), std::string::npos);
  // The dump hides the community in both datagrams: "**" for each octet.
  size_t hidden = 0;
  for (auto at = run.Err.find("**"); at != std::string::npos; at = run.Err.find("**", at + 2))
    ++hidden;
  EXPECT_EQ(hidden, 2 * community.size()) << run.Err;
  EXPECT_EQ(run.Err.find("74 6F 6F 6C"), std::string::npos) << "hex of \"tool\"";

  // Version 1 answers an unknown object with an error for the whole request.
  run = RunTool({"-p", agent.Port, agent.Address, "1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.99.0"}, env);
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, "\n\n");
  EXPECT_NE(run.Err.find("error-status 2 at index 2"), std::string::npos) << run.Err;

  // Without the community the agent stays silent.
  run = RunTool({"-t", "200", "-p", agent.Port, agent.Address, "1.3.6.1.2.1.1.1.0"}, {});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("timeout"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Out, "");
}

TEST(SnmpgetTool, FailuresAndUsage) {
  const std::string address = OtherTestAddress("");
  const int port = FreeUdpPort(address);
  TRun run = RunTool({"-p", std::to_string(port), address, "1.3.6.1.2.1.1.1.0"}, {});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("port unreachable"), std::string::npos) << run.Err;

  TScriptedPeer peer;
  ASSERT_TRUE(peer.Start("garbage"));
  run = RunTool({"-p", peer.Port, peer.Address, "1.3.6.1.2.1.1.1.0"}, {});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("undecodable"), std::string::npos) << run.Err;

  // Datagrams from another port are passed over: the element's own answer
  // counts, and without one the request times out.
  ASSERT_TRUE(peer.Start("third-party", {"--second", peer.Address, "--value", "2"}));
  run = RunTool({"-p", peer.Port, peer.Address, "1.3.6.1.2.1.2.2.1.8.1"}, {});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "2\n");
  ASSERT_TRUE(peer.Start("other-port"));
  run = RunTool({"-t", "300", "-p", peer.Port, peer.Address, "1.3.6.1.2.1.1.1.0"}, {});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("timeout"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("another address"), std::string::npos) << run.Err;

  run = RunTool({"-v", "9", "h", "1.3"}, {});
  EXPECT_EQ(run.Status, 2);
  EXPECT_NE(run.Err.find("usage:"), std::string::npos);
  run = RunTool({"--help"}, {});
  EXPECT_EQ(run.Status, 0);
  EXPECT_NE(run.Out.find("TRESK_SNMP_COMMUNITY"), std::string::npos);
}

}  // namespace
