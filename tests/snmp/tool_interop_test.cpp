// tresk-snmpget and tresk-snmpwalk beside net-snmp's snmpget, snmpwalk and
// snmpbulkwalk: same options, same agent, byte for byte the same output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/common/service_files.h"
#include "tests/snmp/peer_fixture.h"
#include "tests/snmp/snmpd_fixture.h"

namespace {

namespace fs = std::filesystem;

// Objects of every type under one subtree, answered by a pass script of the
// agent: strings with UTF-8 and binary octets, a MAC address, counters, time.
const char* kPassScript = R"(#!/bin/sh
base=.1.3.6.1.4.1.99996.1
emit() { case "$1" in
 1) echo $base.1; echo integer; echo -5;;
 2) echo $base.2; echo octet; echo "00 1A 2B 3C 4D 5E";;
 3) echo $base.3; echo string; echo "eth0 port";;
 4) echo $base.4; echo octet; echo "68 C3 A9 6C 6C 6F";;
 5) echo $base.5; echo octet; echo "61 0A 62 09 22 5C 00";;
 6) echo $base.6; echo ipaddress; echo 10.0.0.1;;
 7) echo $base.7; echo counter; echo 4294967295;;
 8) echo $base.8; echo counter64; echo 18446744073709551615;;
 9) echo $base.9; echo gauge; echo 3000000000;;
 10) echo $base.10; echo timeticks; echo 8640000;;
 11) echo $base.11; echo timeticks; echo 4294967295;;
 12) echo $base.12; echo objectid; echo .1.3.6.1.4.1.8072.3.2.10;;
 13) echo $base.13; echo octet; echo "";;
 14) echo $base.14; echo octet; echo "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13";;
 15) echo $base.15; echo string; echo "say \"hi\" \\ bye";;
 16) echo $base.16; echo opaque; echo "01 02 03";;
 17) echo $base.17; echo opaque; echo "9F 78 04 3F C0 00 00";;
esac; }
n=${2#$base.}
if [ "$1" = "-g" ]; then
  case "$n" in [0-9]|1[0-7]) emit "$n";; *) echo NONE;; esac
  exit 0
fi
case "$2" in
  .1.3.6.1.4.1.99996|.1.3.6.1.4.1.99996.1|$base) emit 1;;
  $base.*) m=${n%%.*}; if [ "$m" -lt 17 ] 2>/dev/null; then emit $((m + 1)); else echo NONE; fi;;
  *) echo NONE;;
esac
)";

constexpr int kObjects = 17;
const std::string kBase = ".1.3.6.1.4.1.99996.1";

struct User {
  const char* name;
  const char* auth;
  const char* priv;
};
const User kUsers[] = {{"cmp-md5-des", "MD5", "DES"},
                       {"cmp-sha256-aes256", "SHA-256", "AES-256"},
                       {"cmp-sha512-aes192", "SHA-512", "AES-192"}};

std::string AuthPass(const User& u) { return std::string("auth-") + u.name; }
std::string PrivPass(const User& u) { return std::string("priv-") + u.name; }

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The tools' wait for each answer and their retries when a case gives none.
const char* const kPatientSeconds = "10";
const char* const kPatientRetries = "2";
// Longer than a tool's every try of a version 3 exchange (discovery, then
// the query) at that wait.
constexpr int kToolRunMs = 240000;

ToolRun Start(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env, const std::string& dir) {
  platform::ChildProcess child;
  ToolRun run;
  std::string error;
  if (child.Start(program, args, env, dir + "/out", dir + "/err", error) &&
      !child.Wait(kToolRunMs, run.status))
    child.Stop();
  run.out = tresk_test::ReadFile(dir + "/out");
  run.err = tresk_test::ReadFile(dir + "/err");
  return run;
}

struct Case {
  const char* tool;  // snmpget, snmpwalk, snmpbulkwalk (ours: tresk-snmpwalk)
  std::vector<std::string> args;
  const User* user = nullptr;  // version 3 with these secrets
  std::string community = "cmp-community";
};

class ToolInterop : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = MakeTempDir("tresk-tool-interop-");
    const std::string script = dir_ + "/pass.sh";
    std::ofstream(script) << kPassScript;
    fs::permissions(script, fs::perms::owner_all);
    // net-snmp's tools announce folders they create: make them beforehand.
    fs::create_directories(dir_ + "/client/persist/cert_indexes");
    std::vector<std::string> conf{"rocommunity cmp-community 127.0.0.0/8",
                                  "pass .1.3.6.1.4.1.99996 " + script};
    for (const User& u : kUsers) {
      conf.push_back(std::string("createUser ") + u.name + " " + u.auth + " " + AuthPass(u) + " " +
                     u.priv + " " + PrivPass(u));
      conf.push_back(std::string("rouser ") + u.name + " priv");
    }
    agent_ = new SnmpdFixture;
    if (!agent_->Start(conf, 10, 59)) {
      delete agent_;
      agent_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
    std::error_code error;
    fs::remove_all(dir_, error);
  }
  void SetUp() override { ASSERT_NE(agent_, nullptr) << "snmpd did not start"; }

  // Both tools get the same options; the secrets go to net-snmp's tool in its
  // configuration file and to ours in its environment, never on a command line.
  void Compare(const Case& c, const std::string& agent) {
    const std::string client = dir_ + "/client";
    {
      std::ofstream conf(client + "/snmp.conf");
      conf << "defCommunity " << c.community << "\n";
      if (c.user) {
        conf << "defAuthPassphrase " << AuthPass(*c.user) << "\n";
        conf << "defPrivPassphrase " << PrivPass(*c.user) << "\n";
      }
    }
    const std::vector<std::string> full = Assemble(c.args, agent);
    const std::vector<std::string> reference_env{"MIBS=", "SNMPCONFPATH=" + client,
                                                 "SNMP_PERSISTENT_DIR=" + client + "/persist"};
    std::vector<std::string> our_env{"TRESK_SNMP_COMMUNITY=" + c.community};
    if (c.user) {
      our_env.push_back("TRESK_SNMP_AUTHPASS=" + AuthPass(*c.user));
      our_env.push_back("TRESK_SNMP_PRIVPASS=" + PrivPass(*c.user));
    }
    const std::string tool = c.tool;
    const std::string ours = tool == "snmpget" ? TRESK_SNMPGET_TOOL : TRESK_SNMPWALK_TOOL;
    fs::create_directory(dir_ + "/ref");
    fs::create_directory(dir_ + "/ours");
    const ToolRun reference = Start("/usr/bin/" + tool, full, reference_env, dir_ + "/ref");
    ToolRun our = Start(ours, full, our_env, dir_ + "/ours");
    // Messages name the program: ours carries the "tresk-" prefix.
    for (size_t at = our.err.find("tresk-"); at != std::string::npos; at = our.err.find("tresk-"))
      our.err.erase(at, 6);
    const std::string what = tool + " " + testing::PrintToString(full);
    EXPECT_EQ(our.out, reference.out) << what;
    EXPECT_EQ(our.err, reference.err) << what;
    EXPECT_EQ(our.status, reference.status) << what;
  }

  // "-On", the case's options, then the agent, then the identifiers. A case
  // that gives no timeout gets one that holds on a busy machine: the agent
  // forks its pass script once per object, which under load (a sanitizer
  // build beside other work) takes longer than the tools' default second,
  // and a retry only queues more work behind it. Both tools wait alike, so
  // what they print compares as before; cases about timeouts give their own.
  static std::vector<std::string> Assemble(const std::vector<std::string>& args,
                                           const std::string& agent) {
    std::vector<std::string> full{"-On"};
    if (std::find(args.begin(), args.end(), "-t") == args.end())
      full.insert(full.end(), {"-t", kPatientSeconds, "-r", kPatientRetries});
    size_t i = 0;
    for (; i < args.size() && !args[i].empty() && args[i][0] == '-'; ++i) {
      full.push_back(args[i]);
      // Options written apart from their value take the next word with them.
      const bool apart =
          args[i].size() == 2 && std::string("vctrulaAxXeOC").find(args[i][1]) != std::string::npos;
      if (apart && i + 1 < args.size()) full.push_back(args[++i]);
    }
    full.push_back(agent);
    full.insert(full.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return full;
  }

  static std::string AgentText() { return agent_->Address + ":" + agent_->Port; }

  static SnmpdFixture* agent_;
  static std::string dir_;
};
SnmpdFixture* ToolInterop::agent_ = nullptr;
std::string ToolInterop::dir_;

std::vector<std::string> AllObjects() {
  std::vector<std::string> oids;
  for (int i = 1; i <= kObjects; ++i) oids.push_back(kBase + "." + std::to_string(i));
  return oids;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(ToolInterop, GetPrintsEveryTypeAsNetSnmpDoes) {
  const std::vector<std::string> all = AllObjects();
  for (const char* version : {"1", "2c"}) {
    for (const char* form : {"-On", "-Oq", "-Ov", "-Oqv"}) {
      Compare({"snmpget", Concat({"-v", version, form}, all)}, AgentText());
    }
  }
  for (const User& u : kUsers) {
    Compare({"snmpget",
             Concat({"-v3", "-u", u.name, "-l", "authPriv", "-a", u.auth, "-x", u.priv}, all), &u},
            AgentText());
  }
}

TEST_F(ToolInterop, GetOfAbsentObjectsAndMalformedIdentifiers) {
  const std::string absent = kBase + ".99";
  const std::string here = kBase + ".3";
  const std::vector<Case> cases{
      // Version 1: the error names the variable; the rest is asked again.
      {"snmpget", {"-v1", here, absent, kBase + ".6"}},
      {"snmpget", {"-v1", absent}},
      {"snmpget", {"-v1", "-Cf", here, absent}},
      // Version 2c: exceptions in place of the values.
      {"snmpget", {"-v2c", here, absent, ".1.3.6.1.4.1.99990.1"}},
      {"snmpget", {"-v2c", "-Oq", absent}},
      {"snmpget", {"-v2c", "1.3.x.1"}},
      {"snmpget", {"-v2c", here, "1.3.6.1.foo"}},
      {"snmpget", {"-v2c", ".1.3..6"}},
      {"snmpget", {"-v2c", "sysDescr.0"}},
      {"snmpget", {"-v2c", "1.3.6.1.2.1.1.1.0."}},
      {"snmpget", {"-v2c", "-t", "0.2", "-r", "1", here}, nullptr, "wrong"},
  };
  for (const Case& c : cases) Compare(c, AgentText());
  Compare({"snmpget", {"-v2c", here}}, "udp:" + AgentText());
}

TEST_F(ToolInterop, VersionThreeRefusals) {
  const User& u = kUsers[1];
  const std::vector<std::string> v3{"-v3", "-l", "authPriv", "-a", u.auth, "-x", u.priv};
  Compare({"snmpget", Concat(Concat(v3, {"-u", "cmp-nobody"}), {kBase + ".1"}), &u}, AgentText());
  // The agent's user with a level it does not grant.
  Compare({"snmpget", {"-v3", "-u", u.name, "-l", "noAuthNoPriv", kBase + ".1"}}, AgentText());
  Compare({"snmpget", {"-u", u.name, kBase + ".1"}}, AgentText());  // version 3 is the default
  Compare({"snmpget", {"-v2c", kBase + ".1"}}, AgentText());
  Compare({"snmpget", {kBase + ".1"}}, AgentText());
}

TEST_F(ToolInterop, WalksAsNetSnmpWalks) {
  const User& u = kUsers[2];
  const std::vector<Case> cases{
      {"snmpwalk", {"-v1", ".1.3.6.1.4.1.99996"}},
      {"snmpwalk", {"-v2c", ".1.3.6.1.4.1.99996"}},
      {"snmpwalk", {"-v2c", "-Oq", kBase}},
      {"snmpwalk", {"-v2c", "-Oqv", kBase}},
      {"snmpbulkwalk", {"-v2c", "-Cr3", kBase}},
      {"snmpbulkwalk", {"-v2c", "-Cr1", kBase}},
      {"snmpwalk", {"-v3", "-u", u.name, "-l", "authPriv", "-a", u.auth, "-x", u.priv, kBase}, &u},
      // A scalar instance and an absent subtree: the walk shows the object itself.
      {"snmpwalk", {"-v2c", kBase + ".4"}},
      {"snmpwalk", {"-v2c", ".1.3.6.1.4.1.99995"}},
      {"snmpwalk", {"-v1", ".1.3.6.1.4.1.99995"}},
      // The end of the agent's objects: endOfMibView in version 2c.
      {"snmpwalk", {"-v2c", ".1.3.6.1.6.3.16.1.5.2.1.6"}},
      {"snmpwalk", {"-v1", ".1.3.6.1.6.3.16.1.5.2.1.6"}},
      {"snmpwalk", {"-v2c", "-t", "0.2", "-r", "0", kBase}, nullptr, "wrong"},
  };
  for (const Case& c : cases) Compare(c, AgentText());
}

// Scripted elements for what snmpd does not do: every error status, and an
// element that answers every GetNext with the identifier it was asked.
TEST_F(ToolInterop, ErrorStatusesAndALoopingElement) {
  for (int status : {1, 2, 5, 6, 16, 18, 19}) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.Start("error-status", {"--value", std::to_string(status)}));
    const std::string agent = peer.Address + ":" + peer.Port;
    Compare({"snmpget", {"-v2c", "-Cf", kBase + ".1", kBase + ".2"}}, agent);
    Compare({"snmpget", {"-v1", "-Cf", kBase + ".1"}}, agent);
  }
  ScriptedPeer loop;
  ASSERT_TRUE(loop.Start("reply"));
  const std::string agent = loop.Address + ":" + loop.Port;
  Compare({"snmpwalk", {"-v1", ".1.3.6.1.2.1.2.2.1.8"}}, agent);
  Compare({"snmpbulkwalk", {"-v2c", ".1.3.6.1.2.1.2.2.1.8"}}, agent);
}

}  // namespace
