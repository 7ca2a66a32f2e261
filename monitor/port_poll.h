// Port poll: walks the device list and asks every listed port of every
// element for its ifOperStatus, with up to a given number of GETs in flight.
#pragma once

#include "monitor/poll_plan.h"

// Up to `concurrency` GETs run ahead of the bookkeeping (1 and below: one at
// a time), each element's stored rows are read with one statement, and the
// bookkeeping of each port runs in device-list and port-list order, so the
// rows, events and log lines are the same at any concurrency. A port entry or
// firmware text that is no integer, or a failed statement, ends this cycle's
// poll at that point with one log line; so does a stop request, with a line
// of its own; answers to GETs sent beyond that point are dropped. Port lists
// are read again when their GETs are planned, which may be some ports before
// their bookkeeping. Never throws.
// With guardWrites (a poller group), each element's stored rows are read
// before its GETs are sent, and a port whose row another writer has written
// since gets no event and no row this poll.
// Each GET unanswered within the timeout is sent again up to `retries` more
// times before its port is "Error".
void SNMPProcess(const PollStopCheck& stopRequested = {}, int concurrency = 1,
                 bool guardWrites = false, int retries = 0);
