// Device list: loads the monitored elements once per cycle and runs the port
// poll over them. Catches and logs its own failures; always returns.
#pragma once

void getSnmplist();
