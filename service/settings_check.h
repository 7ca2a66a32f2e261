// What the service would make of its settings and its database, told before
// it runs: the "-CHECK" switch, and the setup.ini reading of every start.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "monitor/poll_options.h"
#include "service/metrics_endpoint.h"

// setup.ini's optional keys as the poll and the metrics endpoint read them,
// with every problem in one list: each value not understood (it keeps its
// default), then each unknown, repeated or misplaced name with the nearest
// known one. Reads only.
struct SetupIni {
  PollOptions poll;
  std::string metricsListen;  // "" none
  std::vector<std::string> problems;
};
[[nodiscard]] SetupIni ReadSetupIni(const std::string& fileName);

// Where an operator finds the database schema: the package's copy when it is
// installed, else the one in the sources.
std::string SchemaFileName();

// Reads config.ini and setup.ini beside the executable, connects with
// config.ini's login and looks at the tables, the unique key of the port
// rows and the pollers table; writes nothing (no settings file, no log) and
// tells no service manager. Every problem is one line on out, then a
// summary. Returns 0 when there is none, else 1.
int CheckSettingsAndDatabase(std::ostream& out);
