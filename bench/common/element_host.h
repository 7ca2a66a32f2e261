// The scripted elements of the poll benchmarks: one host process answering
// for many elements on loopback addresses, with states from a file.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

// Starts the element host (tests/agents/snmp_element.py) on the address
// range with the state file, waits up to waitMs for it to bind, and reads the
// address of each named element, in the order of names. False with why.
bool StartElementHost(platform::ChildProcess& host, const std::string& folder,
                      const std::string& statePath, const std::string& range,
                      const std::vector<std::string>& names, int waitMs,
                      std::vector<std::string>& addresses, std::string& why);

// Starts the fast element host (bench/elements) with `count` elements on
// the address range, every silentEvery-th of them silent (0: none), each
// answering the integer in statePath (rewrite the file to switch) and
// dropping dropPerMille of each 1000 requests at random; waits up to waitMs
// for it to bind and reads the elements' addresses. False with why.
bool StartFastElementHost(platform::ChildProcess& host, const std::string& folder,
                          const std::string& statePath, const std::string& range, int count,
                          int silentEvery, int waitMs, std::vector<std::string>& addresses,
                          std::string& why, int dropPerMille = 0);
