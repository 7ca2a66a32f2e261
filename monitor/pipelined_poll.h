// Port poll with many GETs in flight: the same walk over the device list as
// SNMPProcess, the same rows, events and log lines in the same order.
#pragma once

#include "monitor/port_poll.h"

// Like SNMPProcess, except that up to `concurrency` GETs run at once ahead of
// the bookkeeping, and each element's stored rows are read with one statement.
// The bookkeeping of each port runs in device-list and port-list order, the
// stop check is asked at the same points, and a bad entry or firmware text
// ends the poll at the same point; results of GETs sent beyond that point are
// dropped. A stop is seen within about one timeout. Port lists are read
// again when the GETs are planned, which may be some ports before their
// bookkeeping. Never throws.
void SNMPProcessPipelined(int concurrency, const PollStopCheck& stopRequested = {});
