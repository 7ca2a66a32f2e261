// Figures the poll benchmarks share: this process's memory from
// /proc/self/status, and the GETs of a poll alone on the poll's GET engine.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A field of /proc/self/status in kB ("VmHWM:", "VmRSS:"); -1 when absent.
long StatusKb(const char* field);

// Seconds for the GETs of the first `elements` addresses, ports 1..ports
// each, with `concurrency` in flight and results taken in order, without the
// database and the log: what no poll of those ports can beat. unanswered,
// when given, gains the GETs that got no answer.
double GetsAloneSeconds(const std::vector<std::string>& addresses, size_t elements, int ports,
                        int concurrency, int timeoutMs, size_t* unanswered = nullptr);
