// Device list: placeholder until the port monitor lands; the cycle loop calls it.
#include "monitor/device_list.h"

void getSnmplist() {}
