// The data module: database settings from config.ini, and the (re)connect of
// both connection pairs that every database step falls back on.
#include "db/myDM.h"

#include "db/connect_failure.h"
#include "platform/fs.h"
#include "support/log_file.h"
#include "support/settings.h"

TDM* DM = nullptr;

namespace {

constexpr int kMysqlPort = 3306;

void Connect(DbConnection& connection, const TDM& dm) {
  connection.SetConnected(false);
  connection.Database = dm.F_MS_DBName;
  connection.HostName = dm.F_MS_ComName;
  connection.User = dm.F_MS_UserID;
  connection.Password = dm.F_MS_UserPW;
  connection.ClientCharset = "utf8";
  connection.Port = kMysqlPort;
  if (dm.F_TimeoutSeconds > 0)
    connection.ConnectTimeout = connection.ReadTimeout = connection.WriteTimeout =
        dm.F_TimeoutSeconds;
  ApplySessionLimits(connection, dm.F_FailoverSeconds);
  connection.SetConnected(true);
}

}  // namespace

TDM::TDM() { Load_IniFiles(); }

TDM::~TDM() {
  try {
    Close_DM_CS();
  } catch (...) {
  }
}

void TDM::Load_IniFiles() {
  WriteLogLine(getNowTimeBar1000() + "  > Path :: " + platform::ExeFullPath());
  // config.ini holds the password in the clear, so it is kept from other
  // users, also when it was made readable to them.
  SettingsFile ini(SettingsFileName("config.ini"), /*ownerOnly=*/true);
  F_MS_ComName = ini.ReadString("DBCONF", "DBSERVERIP", "127.0.0.1");
  F_MS_DBName = ini.ReadString("DBCONF", "DBSERVERNAME", "cwdmtresk");
  F_MS_UserID = ini.ReadString("DBCONF", "DBSERVERLOGINID", "root");
  F_MS_UserPW = ini.ReadString("DBCONF", "DBSERVERLOGINPW", "");
  F_East_Port = ini.ReadString("PORT", "EAST", "13");
  F_West_Port = ini.ReadString("PORT", "WEST", "14");
  if (F_MS_UserID.empty()) F_MS_UserID = "root";

  ini.WriteString("DBCONF", "DBSERVERIP", F_MS_ComName);
  ini.WriteString("DBCONF", "DBSERVERNAME", F_MS_DBName);
  ini.WriteString("DBCONF", "DBSERVERLOGINID", F_MS_UserID);
  ini.WriteString("DBCONF", "DBSERVERLOGINPW", F_MS_UserPW);
  ini.WriteString("PORT", "EAST", F_East_Port);
  ini.WriteString("PORT", "WEST", F_West_Port);
}

std::string TDM::ConnectTarget() const {
  return F_MS_DBName + " on " + F_MS_ComName + ":" + std::to_string(kMysqlPort) + " as " +
         F_MS_UserID;
}

void TDM::ReportConnectedNow() const {
  ReportConnected(ConnectTarget());
  // A success line that the log drops still counts: the connections are up,
  // and a full log disk must not turn into a database outage.
  WriteLogLine(getNowTimeBar1000() + "  " + F_MS_DBName + " " + F_MS_ComName + " " + F_MS_UserID +
               " 접속 성공");
}

bool TDM::ReconnectSecond() {
  try {
    Connect(ZConnection2, *this);
    ReportConnectedNow();
    return true;
  } catch (const std::exception& e) {
    ReportConnectFailure(ConnectTarget(), e.what(), F_MS_UserPW);
    return false;
  }
}

bool TDM::Init_DM_CS() {
  const std::string target = ConnectTarget();
  try {
    Connect(ZConnection1, *this);
    Connect(ZConnection2, *this);
    ReportConnectedNow();
    return true;
  } catch (const std::exception& e) {
    ReportConnectFailure(target, e.what(), F_MS_UserPW);
    try {
      ZConnection1.SetConnected(false);
    } catch (...) {
    }
    return false;
  } catch (...) {
    try {
      ZConnection1.SetConnected(false);
    } catch (...) {
    }
    return false;
  }
}

bool TDM::SecondConnectionReady() { return ZConnection2.Connected() || Init_DM_CS(); }

void TDM::Close_DM_CS() {
  if (!ZConnection1.Connected()) return;
  ZQuery1.SetSQL("");
  ZQuery1.Close();
  ZConnection1.SetConnected(false);
}
