// The datagrams every benchmark of the SNMP client works on: a version 1 GET
// of one port's ifOperStatus and the element's answer "1" (up).
#pragma once

#include <string>

inline const std::string kOperStatusOid = "1.3.6.1.2.1.2.2.1.8.3";
inline const std::string kCommunity = "public";

inline const std::string& GetRequestOctets() {
  static const std::string octets(
      "\x30\x28\x02\x01\x00\x04\x06public"
      "\xA0\x1B\x02\x01\x01\x02\x01\x00\x02\x01\x00\x30\x10\x30\x0E"
      "\x06\x0A\x2B\x06\x01\x02\x01\x02\x02\x01\x08\x03\x05\x00",
      42);
  return octets;
}

inline const std::string& GetResponseOctets() {
  static const std::string octets(
      "\x30\x29\x02\x01\x00\x04\x06public"
      "\xA2\x1C\x02\x01\x01\x02\x01\x00\x02\x01\x00\x30\x11\x30\x0F"
      "\x06\x0A\x2B\x06\x01\x02\x01\x02\x02\x01\x08\x03\x02\x01\x01",
      43);
  return octets;
}
