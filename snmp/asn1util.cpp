// BER encoders and readers of the SNMP client. Nothing here reads outside
// the given buffer: positions past its end read as zero octets.
#include "snmp/asn1util.h"

#include <charconv>

namespace {

// The octet at the 1-based position, 0 outside the buffer.
uint8_t OctetAt(const std::string& Buffer, int64_t Pos) {
  if (Pos < 1 || Pos > static_cast<int64_t>(Buffer.size())) return 0;
  return static_cast<uint8_t>(Buffer[static_cast<size_t>(Pos - 1)]);
}

std::string BigEndian(uint32_t Value, bool KeepAllFour) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto octet = static_cast<char>((Value >> shift) & 0xFF);
    if (out.empty() && octet == 0 && !KeepAllFour && shift > 0) continue;
    out.push_back(octet);
  }
  return out;
}

int32_t SignedContent(const std::string& Content) {
  if (Content.empty()) return 0;
  const bool negative = (static_cast<uint8_t>(Content[0]) & 0x80) != 0;
  uint32_t value = 0;
  for (char c : Content) {
    uint8_t octet = static_cast<uint8_t>(c);
    if (negative) octet = static_cast<uint8_t>(~octet);
    value = (value << 8) | octet;
  }
  // -(value + 1) is the bitwise complement in 32-bit two's complement.
  return static_cast<int32_t>(negative ? ~value : value);
}

int32_t UnsignedContent(const std::string& Content) {
  uint32_t value = 0;
  for (char c : Content) value = (value << 8) | static_cast<uint8_t>(c);
  return static_cast<int32_t>(value);
}

// Takes the next arc off the front of the remaining dotted text.
int32_t WalkInt(std::string& S) {
  const auto dot = S.find('.');
  std::string arc;
  if (dot == std::string::npos) {
    arc.swap(S);
  } else {
    arc = S.substr(0, dot);
    S.erase(0, dot + 1);
  }
  return StrToIntDef(arc, 0);
}

}  // namespace

int32_t StrToIntDef(const std::string& Text, int32_t Default) {
  const char* first = Text.data();
  const char* last = first + Text.size();
  if (first != last && *first == '+') ++first;
  if (first == last) return Default;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return Default;
  return value;
}

std::string ASNEncOIDItem(int32_t Value) {
  auto rest = static_cast<uint32_t>(Value);
  std::string out(1, static_cast<char>(rest & 0x7F));
  rest >>= 7;
  while (rest != 0) {
    out.insert(out.begin(), static_cast<char>(0x80 | (rest & 0x7F)));
    rest >>= 7;
  }
  return out;
}

int32_t ASNDecOIDItem(int32_t& Start, const std::string& Buffer) {
  uint32_t result = 0;
  uint8_t octet;
  // An octet past the end reads as 0, whose clear top bit ends the loop.
  do {
    octet = OctetAt(Buffer, Start);
    ++Start;
    result = (result << 7) | (octet & 0x7F);
  } while (octet & 0x80);
  return static_cast<int32_t>(result);
}

std::string ASNEncLen(int32_t Len) {
  if (Len >= 0 && Len < 0x80) return std::string(1, static_cast<char>(Len));
  const std::string octets = BigEndian(static_cast<uint32_t>(Len), false);
  return static_cast<char>(0x80 | octets.size()) + octets;
}

int32_t ASNDecLen(int32_t& Start, const std::string& Buffer) {
  const uint8_t first = OctetAt(Buffer, Start);
  ++Start;
  if (first < 0x80) return first;
  uint32_t length = 0;
  for (int n = first & 0x7F; n > 0; --n) {
    length = (length << 8) | OctetAt(Buffer, Start);
    ++Start;
  }
  return static_cast<int32_t>(length);
}

std::string ASNEncInt(int32_t Value) {
  if (Value < 0) return BigEndian(static_cast<uint32_t>(Value), true);
  std::string out = BigEndian(static_cast<uint32_t>(Value), false);
  if (static_cast<uint8_t>(out[0]) & 0x80) out.insert(out.begin(), '\0');
  return out;
}

std::string ASNEncUInt(int32_t Value) {
  return BigEndian(static_cast<uint32_t>(Value), false);
}

std::string ASNObject(const std::string& Data, int32_t ASNType) {
  return static_cast<char>(ASNType & 0xFF) + ASNEncLen(static_cast<int32_t>(Data.size())) + Data;
}

std::string ASNItem(int32_t& Start, const std::string& Buffer, int32_t& ValueType) {
  ValueType = ASN1_NULL;
  const auto length = static_cast<int64_t>(Buffer.size());
  if (Start < 1 || static_cast<int64_t>(Start) + 1 > length) return {};
  const uint8_t tag = OctetAt(Buffer, Start);
  ValueType = tag;
  ++Start;
  const int32_t size = ASNDecLen(Start, Buffer);
  // In this form neither side can overflow, whatever 32-bit size arrived.
  if (size < 0 || static_cast<int64_t>(size) > length - Start + 1) return {};
  const std::string content = Buffer.substr(static_cast<size_t>(Start - 1), static_cast<size_t>(size));
  if (tag & 0x20) return content;
  Start += size;
  switch (tag) {
    case ASN1_BOOL:
    case ASN1_INT:
    case ASN1_ENUM:
      return std::to_string(SignedContent(content));
    case ASN1_NULL:
      return {};
    case ASN1_OBJID:
      return IdToMib(content);
    case ASN1_IPADDR: {
      std::string text;
      for (char c : content) {
        if (!text.empty()) text.push_back('.');
        text += std::to_string(static_cast<uint8_t>(c));
      }
      return text;
    }
    case ASN1_COUNTER:
    case ASN1_GAUGE:
    case ASN1_TIMETICKS:
      return std::to_string(UnsignedContent(content));
    default:
      return content;
  }
}

std::string MibToId(const std::string& Mib) {
  std::string rest = Mib;
  const auto first = static_cast<uint32_t>(WalkInt(rest));
  const auto second = static_cast<uint32_t>(WalkInt(rest));
  std::string out = ASNEncOIDItem(static_cast<int32_t>(first * 40 + second));
  while (!rest.empty()) out += ASNEncOIDItem(WalkInt(rest));
  return out;
}

std::string IdToMib(const std::string& Id) {
  std::string text;
  int32_t x = 1;
  bool first = true;
  while (x <= static_cast<int32_t>(Id.size())) {
    // Arcs above 2147483647 arrive as negative 32-bit patterns: show them unsigned.
    auto v = static_cast<uint32_t>(ASNDecOIDItem(x, Id));
    if (first) {
      first = false;
      const uint32_t top = v < 80 ? v / 40 : 2;
      text = std::to_string(top);
      v -= top * 40;
    }
    text += '.';
    text += std::to_string(v);
  }
  return text;
}
