// Version 3 GETs against real agents: net-snmp's snmpd with users at every
// security level, a silent peer, and a scripted engine that needs synchronising.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/udp_socket.h"
#include "snmp/asn1util.h"
#include "snmp/snmp_send.h"
#include "snmp/usm.h"
#include "tests/common/service_files.h"
#include "tests/snmp/snmpd_fixture.h"

namespace {

// Sends version 3 GETs through TSNMPSend and checks the result, the decoded reply and what the
// sender learned about the peer. The AgentV3 tests share one snmpd whose configuration is built
// from the same user tables that the tests later walk, so a changed entry reaches both sides at
// once. The other tests bind a UDP socket of their own: one stays unanswered, one is served by a
// thread that plays the engine and keeps each request it could decode. The last tests run the
// command-line tool as a child process against the shared agent and judge its exit code and
// captured output.
const char* kSysDescr = "1.3.6.1.2.1.1.1.0";
const char* kAgentText = "Tresk v3 test agent";

struct User {
  const char* name;
  TV3Flags flags;
  TV3Auth auth;
  TV3Priv priv;
  const char* auth_pass;
  const char* priv_pass;
};

// Tests pick entries by position (0, 1, 3, 4 and 5), so a new user belongs at the end. A protocol
// the level does not use still needs a value: "shaauth" carries PrivDES with an empty password.
const User kUsers[] = {
    {"md5des", AuthPriv, AuthMD5, PrivDES, "auth-md5des", "priv-md5des"},
    {"md5aes", AuthPriv, AuthMD5, PrivAES, "auth-md5aes", "priv-md5aes"},
    {"shades", AuthPriv, AuthSHA1, PrivDES, "auth-shades", "priv-shades"},
    {"shaaes", AuthPriv, AuthSHA1, PrivAES, "auth-shaaes", "priv-shaaes"},
    {"shaauth", AuthNoPriv, AuthSHA1, PrivDES, "auth-shaauth", ""},
    {"noauth", NoAuthNoPriv, AuthMD5, PrivDES, "", ""},
};

// Every authentication protocol with every privacy protocol the agent knows
// (it has no triple-DES), named as the agent's createUser lines name them.
struct Protocol {
  const char* agent_name;
  // A plain int because one struct serves both tables; PairUsers casts it back to TV3Auth or
  // TV3Priv.
  int value;
};
const Protocol kAuthProtocols[] = {{"MD5", AuthMD5},        {"SHA", AuthSHA1},
                                   {"SHA-224", AuthSHA224}, {"SHA-256", AuthSHA256},
                                   {"SHA-384", AuthSHA384}, {"SHA-512", AuthSHA512}};
const Protocol kPrivProtocols[] = {
    {"DES", PrivDES}, {"AES", PrivAES}, {"AES-192", PrivAES192}, {"AES-256", PrivAES256}};

// Owns its strings, unlike User, because names and passwords are put together at run time.
struct PairUser {
  std::string name;
  TV3Flags flags;
  TV3Auth auth;
  TV3Priv priv;
  std::string auth_pass;
  std::string priv_pass;
  std::string create_line;
};

// Gives 30 users: for each of the 6 authentication protocols one without privacy and 4 with it.
// SHA-256 with AES-192 becomes "p-SHA-256-AES-192" with the passwords "apw-p-SHA-256-AES-192" and
// "ppw-p-SHA-256-AES-192". The prefixes keep the two passwords of a user different, so swapping
// them cannot go unnoticed. The shortest password, "pw-a-MD5", has just the 8 characters net-snmp
// demands.
std::vector<PairUser> PairUsers() {
  std::vector<PairUser> users;
  for (const Protocol& a : kAuthProtocols) {
    const std::string auth_only = std::string("a-") + a.agent_name;
    users.push_back({auth_only, AuthNoPriv, static_cast<TV3Auth>(a.value), PrivDES,
                     "pw-" + auth_only, "",
                     "createUser " + auth_only + " " + a.agent_name + " pw-" + auth_only});
    for (const Protocol& p : kPrivProtocols) {
      const std::string name = std::string("p-") + a.agent_name + "-" + p.agent_name;
      users.push_back({name, AuthPriv, static_cast<TV3Auth>(a.value), static_cast<TV3Priv>(p.value),
                       "apw-" + name, "ppw-" + name,
                       "createUser " + name + " " + a.agent_name + " apw-" + name + " " +
                           p.agent_name + " ppw-" + name});
    }
  }
  return users;
}

// Each user takes two lines: createUser makes the keys, rouser grants read access from a minimum
// level upwards. That minimum is the user's own level, so a request sent at a lower one gets no
// value.
std::vector<std::string> AgentConf() {
  std::vector<std::string> lines{std::string("sysdescr ") + kAgentText};
  for (const PairUser& u : PairUsers()) {
    lines.push_back(u.create_line);
    lines.push_back("rouser " + u.name + (u.flags == AuthPriv ? " priv" : " auth"));
  }
  for (const User& u : kUsers) {
    std::string create = std::string("createUser ") + u.name;
    // Only MD5 and SHA, and below only DES and AES, can be written here: another protocol in
    // kUsers would silently be configured as SHA or DES. Further protocols belong in the pair
    // tables, which carry the agent's names.
    if (u.flags != NoAuthNoPriv)
      create += std::string(u.auth == AuthMD5 ? " MD5 " : " SHA ") + u.auth_pass;
    if (u.flags == AuthPriv)
      create += std::string(u.priv == PrivAES ? " AES " : " DES ") + u.priv_pass;
    lines.push_back(create);
    // Indexed by TV3Flags, so the order must follow the enum: no authentication, authentication,
    // privacy.
    static const char* level[] = {"noauth", "auth", "priv"};
    lines.push_back(std::string("rouser ") + u.name + " " + level[u.flags]);
  }
  return lines;
}

// A version 3 GET of sysDescr for one user.
void FillQuery(TSNMPSend& sender, const std::string& name, TV3Flags flags,
               const V3Security& security) {
  // Query() hands out the sender's own record, so filling it here is all the preparation
  // SendRequest needs. The engine id is left unset on purpose: that is what makes the sender
  // discover it.
  TSNMPRec& q = sender.Query();
  q.Clear();
  q.FVersion = SNMP_V3;
  q.FPDUType = PDUGetRequest;
  // Allows the peer to answer with a Report, on which discovery and time synchronisation depend.
  q.FFlagReportable = true;
  q.FUserName = name;
  q.FFlags = flags;
  q.SetSecurity(security);
  q.MIBAdd(kSysDescr, "", ASN1_NULL);
}

void FillQuery(TSNMPSend& sender, const User& u) {
  FillQuery(sender, u.name, u.flags, {u.auth, u.auth_pass, u.priv, u.priv_pass});
}

// One agent serves the whole suite, since starting it per test would be slow. If it does not
// start, the pointer goes back to null and SetUp fails each test before Aim can dereference it.
class AgentV3 : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    agent_ = new SnmpdFixture;
    if (!agent_->Start(AgentConf(), 60, 99)) {
      delete agent_;
      agent_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(agent_, nullptr) << "snmpd did not start"; }

  // Sets the timeout too, so a test that wants another one must assign it after this call.
  static void Aim(TSNMPSend& sender) {
    sender.TargetHost = agent_->Address;
    sender.TargetPort = agent_->Port;
    sender.Timeout = 3000;
  }

  static SnmpdFixture* agent_;
};
SnmpdFixture* AgentV3::agent_ = nullptr;

TEST_F(AgentV3, EveryLevelAndProtocolGets) {
  for (const User& u : kUsers) {
    // A new sender for each user, so nothing learned for the previous one can stand in for
    // discovery.
    TSNMPSend sender;
    Aim(sender);
    FillQuery(sender, u);
    EXPECT_TRUE(sender.SendRequest()) << u.name;
    EXPECT_EQ(sender.Reply().FPDUType, PDUGetResponse) << u.name;
    // The reply must come back at the level asked for; an unprotected answer to a protected query
    // would show here.
    EXPECT_EQ(sender.Reply().FFlags, u.flags) << u.name;
    EXPECT_EQ(sender.Reply().MIBGet(kSysDescr), kAgentText) << u.name;
    // The agent's engine was learned by discovery, not configured.
    EXPECT_FALSE(sender.Query().FAuthEngineID.empty()) << u.name;
  }
}

void FillPairQuery(TSNMPSend& sender, const PairUser& u) {
  FillQuery(sender, u.name, u.flags, {u.auth, u.auth_pass, u.priv, u.priv_pass});
}

// The agent checks our codes and decrypts our requests, and we its replies: a
// wrong key on either side shows as a failed request, never as a value.
TEST_F(AgentV3, EveryAuthenticationWithEveryPrivacyProtocol) {
  // Privacy protocols already tried with a wrong password. The MD5 users come first, so the four
  // slow attempts all happen on them.
  std::vector<TV3Priv> wrong_priv_tried;
  for (const PairUser& u : PairUsers()) {
    TSNMPSend sender;
    Aim(sender);
    FillPairQuery(sender, u);
    EXPECT_TRUE(sender.SendRequest()) << u.name;
    EXPECT_EQ(sender.Reply().FFlags, u.flags) << u.name;
    EXPECT_EQ(sender.Reply().MIBGet(kSysDescr), kAgentText) << u.name;

    PairUser wrong = u;
    wrong.auth_pass += "x";
    TSNMPSend refused;
    Aim(refused);
    FillPairQuery(refused, wrong);
    EXPECT_FALSE(refused.SendRequest()) << u.name << " wrong authentication password";

    // The agent drops a request it cannot decrypt: one timeout per privacy protocol.
    if (u.flags != AuthPriv || std::find(wrong_priv_tried.begin(), wrong_priv_tried.end(),
                                         u.priv) != wrong_priv_tried.end())
      continue;
    wrong_priv_tried.push_back(u.priv);
    // Starts again from the good user: the authentication password must be right, or the agent
    // would refuse the request before it tried to decrypt it.
    wrong = u;
    wrong.priv_pass += "x";
    TSNMPSend undecryptable;
    Aim(undecryptable);
    undecryptable.Timeout = 300;
    FillPairQuery(undecryptable, wrong);
    EXPECT_FALSE(undecryptable.SendRequest()) << u.name << " wrong privacy password";
    EXPECT_EQ(undecryptable.Reply().MIBGet(kSysDescr), "") << u.name;
  }
  // Guards the skip above: all four privacy protocols must have had their failing attempt.
  EXPECT_EQ(wrong_priv_tried.size(), std::size(kPrivProtocols));
}

TEST_F(AgentV3, WrongAuthenticationPasswordFails) {
  for (const User& u : kUsers) {
    if (u.flags == NoAuthNoPriv) continue;
    TSNMPSend sender;
    Aim(sender);
    FillQuery(sender, u);
    // Changed in the filled query, after FillQuery has copied the right password in.
    sender.Query().FPassword += "x";
    EXPECT_FALSE(sender.SendRequest()) << u.name;
    EXPECT_EQ(sender.Reply().MIBGet(kSysDescr), "") << u.name;
  }
}

// The agent reports an unknown user without authentication: an authenticated
// query fails on it, an unauthenticated one takes the report as its answer.
TEST_F(AgentV3, UnknownUser) {
  for (TV3Flags flags : {AuthNoPriv, AuthPriv}) {
    TSNMPSend sender;
    Aim(sender);
    FillQuery(sender, {"nobody", flags, AuthSHA1, PrivAES, "auth-nobody", "priv-nobody"});
    // SendRequest returns false, yet the Report that caused it stays readable in Reply().
    EXPECT_FALSE(sender.SendRequest()) << flags;
    EXPECT_EQ(sender.Reply().FPDUType, PDUReport) << flags;
    EXPECT_EQ(sender.Reply().FFlags, NoAuthNoPriv) << flags;
  }
  TSNMPSend sender;
  Aim(sender);
  FillQuery(sender, {"nobody", NoAuthNoPriv, AuthMD5, PrivDES, "", ""});
  // Success means only that an acceptable answer came. A caller has to look at FPDUType to tell a
  // Report from a value.
  EXPECT_TRUE(sender.SendRequest());
  EXPECT_EQ(sender.Reply().FPDUType, PDUReport);
  EXPECT_EQ(sender.Reply().MIBGet(kSysDescr), "");
}

// A missing password is a caller's mistake and leaves SendRequest as an exception, whereas a wrong
// one makes it return false. Entry 4 authenticates only, entry 3 also encrypts, so each key is
// tested alone.
TEST_F(AgentV3, EmptyPasswordRaisesKeyError) {
  TSNMPSend auth_only;
  Aim(auth_only);
  FillQuery(auth_only, kUsers[4]);
  auth_only.Query().FPassword.clear();
  EXPECT_THROW(auth_only.SendRequest(), V3KeyError);

  TSNMPSend with_privacy;
  Aim(with_privacy);
  FillQuery(with_privacy, kUsers[3]);
  with_privacy.Query().FPrivPassword.clear();
  EXPECT_THROW(with_privacy.SendRequest(), V3KeyError);
}

// A UDP endpoint of the test's own on a free loopback address of its range.
bool BindLocal(platform::UdpSocket& sock, std::string& address, std::string& port) {
  static std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 20; ++attempt) {
    address = "127.0.0." + std::to_string(60 + random() % 40);
    const int free_port = FreeUdpPort(address);
    if (free_port == 0) continue;
    port = std::to_string(free_port);
    if (sock.Bind(address, port)) return true;
  }
  return false;
}

// Discovery, synchronisation and the query each wait out the whole timeout.
TEST(SilentAgentV3, CostsThreeTimeouts) {
  platform::UdpSocket silent;
  std::string address, port;
  ASSERT_TRUE(BindLocal(silent, address, port));
  TSNMPSend sender;
  sender.TargetHost = address;
  sender.TargetPort = port;
  sender.Timeout = 200;
  FillQuery(sender, kUsers[0]);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sender.SendRequest());
  // Three waits of 200 ms make 600. Only the lower bound is checked, as a busy machine may take
  // longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
  // Nobody read the socket during the request, so the datagrams are still queued. The limit of 10
  // keeps the loop finite if the sender repeats itself too often.
  int datagrams = 0;
  while (!silent.Receive(0).empty() && datagrams < 10) ++datagrams;
  EXPECT_EQ(datagrams, 3);
  EXPECT_EQ(sender.Query().FAuthEngineID, "") << "nothing was learned";
}

// An engine of our own that reports time 0 at discovery when asked to, so that
// the synchronisation step has something to do; it records what it was sent.
class ScriptedEngine {
 public:
  // The length is explicit because the id contains a zero octet, at which a plain C string would
  // end.
  const std::string engine_id = std::string("\x80\x00\x1f\x88\x04tresk", 10);

  ScriptedEngine(const User& u, int32_t discovery_time, bool answer_sync)
      : user_(u), discovery_time_(discovery_time), answer_sync_(answer_sync) {}

  // Binds before the thread starts, so a datagram sent right after the return waits in the socket
  // instead of being lost.
  bool Start(std::string& address, std::string& port) {
    if (!BindLocal(sock_, address, port)) return false;
    thread_ = std::thread([this] { Serve(); });
    return true;
  }
  ~ScriptedEngine() {
    // Destroying a joinable std::thread ends the program, so a test that leaves early must still
    // join. The wait is bounded: Serve makes at most three receives of 3 seconds each.
    if (thread_.joinable()) thread_.join();
  }
  void Join() { thread_.join(); }

  // Filled by the serving thread without a lock; read it only after Join().
  std::vector<TSNMPRec> received;

 private:
  // Handles at most three datagrams and tells the steps apart by content: no user name means
  // discovery, a name without exactly one variable means synchronisation, and one variable means
  // the query, which ends the loop. A timeout or a datagram that does not decode ends it early,
  // which the test sees as a short list.
  void Serve() {
    for (int n = 0; n < 3; ++n) {
      const std::string datagram = sock_.Receive(3000);
      if (datagram.empty()) return;
      const V3Security security{user_.auth, user_.auth_pass, user_.priv, user_.priv_pass};
      TSNMPRec in;
      // Must come before DecodeBuf, which needs the passwords to check and decrypt the message.
      in.SetSecurity(security);
      if (!in.DecodeBuf(datagram)) return;
      received.push_back(in);

      TSNMPRec out;
      out.FVersion = SNMP_V3;
      out.FID = in.FID;
      out.FAuthEngineID = engine_id;
      out.FAuthEngineBoots = 3;
      out.FUserName = in.FUserName;
      out.SetSecurity(security);
      const bool last = in.FSNMPMibList.size() == 1;
      if (in.FUserName.empty()) {  // discovery
        out.FPDUType = PDUReport;
        out.FAuthEngineTime = discovery_time_;
        out.MIBAdd("1.3.6.1.6.3.15.1.1.4.0", "1", ASN1_COUNTER);
      } else if (!last) {  // synchronisation: not in time window
        // The request is already recorded and uses up one of the three rounds; the sender just
        // hears nothing.
        if (!answer_sync_) continue;
        out.FPDUType = PDUReport;
        // The report is authenticated if the user can be, so its time can be believed, but it is
        // not encrypted even for a user with privacy.
        out.FFlags = user_.flags == NoAuthNoPriv ? NoAuthNoPriv : AuthNoPriv;
        out.FAuthEngineTime = 900;
        out.MIBAdd("1.3.6.1.6.3.15.1.1.2.0", "1", ASN1_COUNTER);
      } else {
        out.FPDUType = PDUGetResponse;
        out.FFlags = user_.flags;
        // Returns the query's own time, so the answer cannot fall outside the sender's time
        // window.
        out.FAuthEngineTime = in.FAuthEngineTime;
        out.MIBAdd(kSysDescr, kAgentText, ASN1_OCTSTR);
      }
      sock_.SetDestination(sock_.RemoteAddress(), std::to_string(sock_.RemotePort()));
      sock_.Send(out.EncodeBuf());
      if (last) return;
    }
  }

  User user_;
  int32_t discovery_time_;
  bool answer_sync_;
  platform::UdpSocket sock_;
  std::thread thread_;
};

TEST(ScriptedEngineV3, SynchronisesOnlyWhenDiscoveryReportsNoTime) {
  struct Case {
    User user;
    int32_t discovery_time;
    bool answer_sync;
    size_t exchanges;
    // Engine time expected in the final query. With discovery time 0 the synchronisation report
    // supplies 900; with 777 there is no second exchange and 777 itself is used.
    int32_t query_time;
  };
  // Without an answer to the synchronisation the query still goes, with time 0.
  for (const Case& c : {Case{kUsers[3], 0, true, 3, 900}, Case{kUsers[0], 0, true, 3, 900},
                        Case{kUsers[4], 777, true, 2, 777}, Case{kUsers[5], 0, true, 3, 900},
                        Case{kUsers[5], 777, true, 2, 777}, Case{kUsers[1], 0, false, 3, 0}}) {
    ScriptedEngine engine(c.user, c.discovery_time, c.answer_sync);
    std::string address, port;
    ASSERT_TRUE(engine.Start(address, port));
    TSNMPSend sender;
    sender.TargetHost = address;
    sender.TargetPort = port;
    // The unanswered case waits the timeout out, so it gets a short one.
    sender.Timeout = c.answer_sync ? 3000 : 300;
    FillQuery(sender, c.user);
    EXPECT_TRUE(sender.SendRequest()) << c.user.name << " " << c.discovery_time;
    // Ends the thread's writing before the list is read.
    engine.Join();
    EXPECT_EQ(sender.Reply().MIBGet(kSysDescr), kAgentText);
    // Fatal, because front(), back() and index 1 below need these entries.
    ASSERT_EQ(engine.received.size(), c.exchanges) << c.user.name << " " << c.discovery_time;

    // Each exchange went out with an id of its own, which its answer echoes.
    for (size_t i = 1; i < engine.received.size(); ++i)
      EXPECT_NE(engine.received[i].FID, engine.received[i - 1].FID) << c.user.name;
    const TSNMPRec& discovery = engine.received.front();
    EXPECT_EQ(discovery.FFlags, NoAuthNoPriv);
    EXPECT_TRUE(discovery.FFlagReportable);
    EXPECT_EQ(discovery.FAuthEngineID, "");
    EXPECT_EQ(discovery.MIBCount(), 0);
    if (c.exchanges == 3) {
      const TSNMPRec& sync = engine.received[1];
      EXPECT_EQ(sync.FFlags, c.user.flags);
      EXPECT_EQ(sync.FUserName, c.user.name);
      EXPECT_EQ(sync.FAuthEngineID, engine.engine_id);
      // The synchronising request goes out with zeros although discovery already reported 3 boots;
      // the query further down must carry the 3.
      EXPECT_EQ(sync.FAuthEngineBoots, 0);
      EXPECT_EQ(sync.FAuthEngineTime, 0);
    }
    const TSNMPRec& query = engine.received.back();
    EXPECT_EQ(query.FAuthEngineID, engine.engine_id);
    EXPECT_EQ(query.FAuthEngineBoots, 3);
    // The sender's estimate runs on with the clock, so a second may pass before the query: 900 or
    // 901 are both right.
    EXPECT_GE(query.FAuthEngineTime, c.query_time);
    EXPECT_LE(query.FAuthEngineTime, c.query_time + 1);
  }
}

}  // namespace

namespace {

// tresk-snmpget run as operators run it; the passwords travel in its environment.
struct ToolRun {
  // Stays -1 when the tool could not be started, which matches neither expected code.
  int exit_code = -1;
  std::string output;
};

// Takes name, level and protocols from the user but the passwords from the separate arguments, so
// a test can pair a good user with wrong ones. The user's own password fields are not read.
ToolRun RunTool(const std::vector<std::string>& args, const User& u, const std::string& auth_pass,
                const std::string& priv_pass) {
  // Tests of this group run in parallel processes: each run gets a folder of its own.
  const std::string dir = MakeTempDir("tresk-snmpget-v3-");
  const std::string out = dir + "/output.txt";
  std::vector<std::string> tool_args{"-v", "3", "-u", u.name};
  // Indexed by TV3Flags, like the level names in AgentConf.
  static const char* level[] = {"noAuthNoPriv", "authNoPriv", "authPriv"};
  tool_args.insert(tool_args.end(),
                   {"-l", level[u.flags], "-a", u.auth == AuthMD5 ? "MD5" : "SHA"});
  tool_args.insert(tool_args.end(), {"-x", u.priv == PrivAES    ? "AES"
                                           : u.priv == Priv3DES ? "3DES"
                                                                : "DES"});
  // The caller's arguments go last because they end with the target and the object id.
  tool_args.insert(tool_args.end(), args.begin(), args.end());
  std::vector<std::string> env;
  // An empty password leaves the variable out altogether, which is how a test expresses "not
  // given".
  if (!auth_pass.empty()) env.push_back("TRESK_SNMP_AUTHPASS=" + auth_pass);
  if (!priv_pass.empty()) env.push_back("TRESK_SNMP_PRIVPASS=" + priv_pass);
  ToolRun run;
  platform::ChildProcess tool;
  std::string error;
  if (!tool.Start(TRESK_SNMPGET_TOOL, tool_args, env, out, out, error)) return run;
  if (!tool.Wait(20000, run.exit_code)) tool.Stop();
  run.output = tresk_test::ReadFile(out);
  // The file goes first, as std::remove deletes a directory only when it is empty.
  std::remove(out.c_str());
  std::remove(dir.c_str());
  return run;
}

TEST_F(AgentV3, ToolGetsAtEveryLevel) {
  for (const User& u : kUsers) {
    const ToolRun run =
        RunTool({"-t", "3", "--service-text", agent_->Address + ":" + agent_->Port, kSysDescr}, u,
                u.auth_pass, u.priv_pass);
    EXPECT_EQ(run.exit_code, 0) << u.name << ": " << run.output;
    // Compared whole, so any extra line or prefix in the output fails the test.
    EXPECT_EQ(run.output, std::string(kAgentText) + "\n") << u.name;
  }
}

TEST_F(AgentV3, ToolFailuresKeepPasswordsOutOfItsOutput) {
  const User& u = kUsers[3];
  struct Case {
    const char* what;
    User user;
    std::string auth_pass;
    std::string priv_pass;
  };
  // Its empty passwords do not matter, since RunTool gets the ones of the case.
  const User unknown{"nobody", AuthPriv, AuthSHA1, PrivAES, "", ""};
  for (const Case& c : {Case{"wrong auth", u, "wrong-auth-pass", u.priv_pass},
                        Case{"unknown user", unknown, u.auth_pass, u.priv_pass},
                        Case{"no priv password", u, u.auth_pass, ""}}) {
    const ToolRun run = RunTool({"-d", "-t", "3", agent_->Address + ":" + agent_->Port, kSysDescr},
                                c.user, c.auth_pass, c.priv_pass);
    EXPECT_EQ(run.exit_code, 1) << c.what << ": " << run.output;
    EXPECT_EQ(run.output.find(kAgentText), std::string::npos) << c.what;
    for (const std::string& secret : {c.auth_pass, c.priv_pass}) {
      // Searching for an empty string succeeds at position 0 and would look like a leak.
      if (!secret.empty()) {
        EXPECT_EQ(run.output.find(secret), std::string::npos) << c.what;
      }
    }
  }
  // A dump of a good exchange shows datagrams, never the passwords behind them.
  const ToolRun good = RunTool({"-d", "-t", "3", agent_->Address + ":" + agent_->Port, kSysDescr},
                               u, u.auth_pass, u.priv_pass);
  // The good run has to succeed, or the two searches below would pass on a dump that never held a
  // full exchange.
  EXPECT_EQ(good.exit_code, 0) << good.output;
  EXPECT_EQ(good.output.find(u.auth_pass), std::string::npos);
  EXPECT_EQ(good.output.find(u.priv_pass), std::string::npos);
}

}  // namespace
