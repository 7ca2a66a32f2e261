// The data module: the service's two database connections with their query
// objects, the connection settings from config.ini, and (re)connect/close.
#pragma once

#include <string>

#include "db/database.h"
#include "db/session_limits.h"

class TDM {
 public:
  TDM();   // reads config.ini; connects nothing
  ~TDM();  // Close_DM_CS

  void Load_IniFiles();
  bool Init_DM_CS();
  // True when ZConnection2 is connected or Init_DM_CS made both connections
  // again. Writes no line of its own: what a failure means is the caller's.
  bool SecondConnectionReady();
  // Makes ZConnection2 again after it lost its link, reporting and logging
  // as Init_DM_CS does, and leaves ZConnection1 as it is: a step that runs
  // again after a lost link must not take the other connection down with a
  // failed reconnect. True when ZConnection2 is connected.
  bool ReconnectSecond();
  void Close_DM_CS();

  DbConnection ZConnection1;
  DbQuery ZQuery1{ZConnection1};
  DbConnection ZConnection2;
  DbQuery ZQuery2{ZConnection2};

  std::string F_MS_ComName, F_MS_DBName, F_MS_UserID, F_MS_UserPW;
  std::string F_East_Port, F_West_Port;
  // Statement and connect timeout of both connections in seconds from the
  // next connect on; 0 keeps the connection's defaults.
  unsigned F_TimeoutSeconds = 0;
  // The group's failover time (its default without a group), which sets the
  // session limits of both connections from the next connect on.
  unsigned F_FailoverSeconds = kSessionFailoverDefault;

 private:
  std::string ConnectTarget() const;
  void ReportConnectedNow() const;
};

// The one data module of the process, created by the service's creation step.
extern TDM* DM;
