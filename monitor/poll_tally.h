// What the running poll has done so far, for the service's health line:
// elements and ports asked, ports without a usable reply, the first of them.
#pragma once

#include <string>

#include "monitor/loaded_devices.h"

struct PollTally {
  // Rows of the inventory select, -1 while it has not answered; the elements
  // of them in this instance's part.
  int inventoryRows = -1;
  int ownElements = 0;
  int elements = 0;
  int ports = 0;
  int upPorts = 0;
  int downPorts = 0;
  int failedPorts = 0;
  std::string firstFailure;  // "<NM_MGOBJ> <NO_IPADDR>" of the first failed port
  std::string lastElement;   // ID_MGOBJ and address of the element asked last
  // The process had no descriptor for a GET during a whole timeout, so the
  // poll ended early (see kShortOfDescriptors).
  bool shortOfDescriptors = false;
};

// The tally of the poll under way; the service clears it before each poll.
// Service thread only.
extern PollTally _PollTally;

// Counts one port's result (its state text) for the poll's tally.
void TallyPort(const TSNMPPortInfo& device, const std::string& state);
