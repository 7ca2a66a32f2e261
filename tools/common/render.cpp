// Rendering of received values: the record keeps the value text of the BER
// codec, which this file turns back into unsigned numbers and typed texts.
#include "tools/common/render.h"

#include <cstdio>
#include <cstring>

#include "snmp/asn1util.h"

namespace {

// The codec writes 32-bit unsigned contents as signed decimal text.
uint32_t Unsigned32(const std::string& Text) { return static_cast<uint32_t>(StrToIntDef(Text, 0)); }

uint64_t BigEndian(const std::string& Octets, size_t From = 0) {
  uint64_t value = 0;
  for (size_t i = From; i < Octets.size(); ++i)
    value = (value << 8) | static_cast<unsigned char>(Octets[i]);
  return value;
}

// Text when every octet is printable or white space in the C locale; the
// octets of UTF-8 letters are neither, so such strings show as hex.
bool Printable(const std::string& Octets) {
  for (unsigned char c : Octets) {
    const bool print = c >= 0x20 && c < 0x7F;
    const bool space = c == ' ' || (c >= '\t' && c <= '\r');
    if (!print && !space) return false;
  }
  return true;
}

// Two hex digits and a blank per octet, sixteen octets to a line.
std::string HexDump(const std::string& Octets) {
  std::string out;
  char digits[4];
  for (size_t i = 0; i < Octets.size(); ++i) {
    std::snprintf(digits, sizeof digits, "%02X ", static_cast<unsigned char>(Octets[i]));
    out += digits;
    if ((i + 1) % 16 == 0 && i + 1 < Octets.size()) out += '\n';
  }
  return out;
}

std::string Quoted(const std::string& Octets) {
  std::string out = "\"";
  for (char c : Octets) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string OctetString(const std::string& Octets, bool Quick) {
  if (Octets.empty()) return "\"\"";
  if (Printable(Octets)) return (Quick ? "" : "STRING: ") + Quoted(Octets);
  // Appended rather than prefixed: GCC 12 warns falsely on a literal + temporary.
  std::string text = Quick ? "\"" : "Hex-STRING: ";
  text += HexDump(Octets);
  if (Quick) text += '"';
  return text;
}

// Opaque may wrap a float, a double or a 64-bit counter in an inner item
// with an extended tag (9F 78, 9F 79, 9F 76); anything else shows as octets.
std::string OpaqueText(const std::string& Octets, bool Quick) {
  const std::string label = Quick ? "" : "Opaque: ";
  const auto inner = [&](unsigned char tag, size_t length) {
    return Octets.size() == 3 + length && static_cast<unsigned char>(Octets[0]) == 0x9F &&
           static_cast<unsigned char>(Octets[1]) == tag &&
           static_cast<unsigned char>(Octets[2]) == length;
  };
  char text[64];
  if (inner(0x78, 4)) {
    const uint32_t bits = static_cast<uint32_t>(BigEndian(Octets, 3));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return label + (Quick ? "" : "Float: ") + text;
  }
  if (inner(0x79, 8)) {
    const uint64_t bits = BigEndian(Octets, 3);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    std::snprintf(text, sizeof text, "%f", value);
    return label + (Quick ? "" : "Float: ") + text;  // doubles carry the same label
  }
  if (Octets.size() >= 3 && Octets.size() <= 12 && static_cast<unsigned char>(Octets[0]) == 0x9F &&
      static_cast<unsigned char>(Octets[1]) == 0x76 &&
      static_cast<unsigned char>(Octets[2]) == Octets.size() - 3) {
    return label + (Quick ? "" : "Counter64: ") + std::to_string(BigEndian(Octets, 3));
  }
  return (Quick ? "" : "OPAQUE: ") + HexDump(Octets);
}

}  // namespace

std::string TimeticksText(uint32_t Ticks, bool Quick) {
  const uint32_t centis = Ticks % 100;
  const uint32_t seconds = Ticks / 100 % 60;
  const uint32_t minutes = Ticks / 6000 % 60;
  const uint32_t hours = Ticks / 360000 % 24;
  const uint32_t days = Ticks / 8640000;
  char text[80];
  if (Quick) {
    std::snprintf(text, sizeof text, "%u:%u:%02u:%02u.%02u", days, hours, minutes, seconds, centis);
  } else if (days == 0) {
    std::snprintf(text, sizeof text, "(%u) %u:%02u:%02u.%02u", Ticks, hours, minutes, seconds,
                  centis);
  } else {
    std::snprintf(text, sizeof text, "(%u) %u %s, %u:%02u:%02u.%02u", Ticks, days,
                  days == 1 ? "day" : "days", hours, minutes, seconds, centis);
  }
  return text;
}

std::string RenderValue(const TSNMPMib& Mib, bool Quick) {
  const std::string& v = Mib.FValue;
  const auto labelled = [Quick](const char* label, const std::string& text) {
    return Quick ? text : std::string(label) + ": " + text;
  };
  switch (Mib.FValueType) {
    case ASN1_INT:
      return labelled("INTEGER", v);
    case ASN1_OCTSTR:
      return OctetString(v, Quick);
    case ASN1_NULL:
      return Quick ? "" : "NULL";
    case ASN1_OBJID:
      return labelled("OID", "." + v);
    case ASN1_IPADDR:
      return labelled("IpAddress", v);
    case ASN1_COUNTER:
      return labelled("Counter32", std::to_string(Unsigned32(v)));
    case ASN1_GAUGE:
      return labelled("Gauge32", std::to_string(Unsigned32(v)));
    case ASN1_TIMETICKS:
      return labelled("Timeticks", TimeticksText(Unsigned32(v), Quick));
    case ASN1_OPAQUE:
      return OpaqueText(v, Quick);
    case ASN1_COUNTER64:
      return labelled("Counter64", std::to_string(BigEndian(v)));
    case ASN1_NOSUCHOBJECT:
      return "No Such Object available on this agent at this OID";
    case ASN1_NOSUCHINSTANCE:
      return "No Such Instance currently exists at this OID";
    case ASN1_ENDOFMIBVIEW:
      return "No more variables left in this MIB View (It is past the end of the MIB tree)";
    default:
      return labelled("Wrong Type", HexDump(v));
  }
}

std::string RenderBinding(const TSNMPMib& Mib, const RenderForm& Form) {
  if (Form.ServiceText) return Mib.FValue + "\n";
  const std::string value = RenderValue(Mib, Form.Quick);
  if (Form.ValueOnly) return value + "\n";
  return "." + Mib.FOID + (Form.Quick ? " " : " = ") + value + "\n";
}
