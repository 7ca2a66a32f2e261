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

int32_t ReadInt(const char* First, const char* Last, int32_t Default) {
  if (First != Last && *First == '+') ++First;
  if (First == Last) return Default;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(First, Last, value);
  if (error != std::errc() || end != Last) return Default;
  return value;
}

// Takes the next arc off the front of the dotted text that remains from Pos;
// Pos moves past the arc's dot, or to the end. Walking an index rather than
// cutting the text keeps a long identifier linear in its length.
inline int32_t WalkInt(const std::string& S, size_t& Pos) {
  // Nearly every arc is a few plain digits: read those in the same pass. Nine
  // digits cannot leave the signed 32-bit range; anything else goes the long way.
  const char* const first = S.data() + Pos;
  const char* const end = S.data() + S.size();
  const char* p = first;
  uint64_t digits = 0;  // may wrap on a very long run, which then goes the long way
  for (unsigned digit; p != end && (digit = static_cast<unsigned char>(*p) - '0') <= 9; ++p)
    digits = digits * 10 + digit;
  if (p != first && p - first <= 9 && (p == end || *p == '.')) {
    Pos = p == end ? S.size() : static_cast<size_t>(p - S.data()) + 1;
    return static_cast<int32_t>(digits);
  }
  const auto dot = S.find('.', Pos);
  const size_t stop = dot == std::string::npos ? S.size() : dot;
  const int32_t value = ReadInt(first, S.data() + stop, 0);
  Pos = dot == std::string::npos ? S.size() : dot + 1;
  return value;
}

// One sub-identifier in base 128, high groups first, written at Out (room
// for five octets); returns the end of what it wrote.
char* PutOIDItem(char* Out, uint32_t Value) {
  if (Value < 0x80) {
    *Out++ = static_cast<char>(Value);
    return Out;
  }
  char groups[5];
  int count = 0;
  do {
    groups[count++] = static_cast<char>(Value & 0x7F);
    Value >>= 7;
  } while (Value != 0);
  while (count > 1) *Out++ = static_cast<char>(groups[--count] | 0x80);
  *Out++ = groups[0];
  return Out;
}

// The encoders append to one string, so that a whole item costs one allocation.
void AppendOIDItem(std::string& Out, uint32_t Value) {
  char octets[5];
  Out.append(octets, static_cast<size_t>(PutOIDItem(octets, Value) - octets));
}

void AppendLen(std::string& Out, int32_t Len) {
  if (Len >= 0 && Len < 0x80) {
    Out.push_back(static_cast<char>(Len));
    return;
  }
  const auto value = static_cast<uint32_t>(Len);
  const int count = value > 0xFFFFFF ? 4 : value > 0xFFFF ? 3 : value > 0xFF ? 2 : 1;
  Out.push_back(static_cast<char>(0x80 | count));
  for (int shift = 8 * (count - 1); shift >= 0; shift -= 8)
    Out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void AppendDecimal(std::string& Out, uint32_t Value) {
  if (Value < 10) {
    Out.push_back(static_cast<char>('0' + Value));
    return;
  }
  char digits[10];
  const auto result = std::to_chars(digits, digits + sizeof digits, Value);
  Out.append(digits, result.ptr);
}

}  // namespace

int32_t ASNContentInt(const char* Data, size_t Size) {
  if (Size == 0) return 0;
  const bool negative = (static_cast<uint8_t>(Data[0]) & 0x80) != 0;
  uint32_t value = 0;
  for (size_t i = 0; i < Size; ++i) {
    uint8_t octet = static_cast<uint8_t>(Data[i]);
    if (negative) octet = static_cast<uint8_t>(~octet);
    value = (value << 8) | octet;
  }
  // -(value + 1) is the bitwise complement in 32-bit two's complement.
  return static_cast<int32_t>(negative ? ~value : value);
}

int32_t ASNContentUInt(const char* Data, size_t Size) {
  uint32_t value = 0;
  for (size_t i = 0; i < Size; ++i) value = (value << 8) | static_cast<uint8_t>(Data[i]);
  return static_cast<int32_t>(value);
}

int32_t StrToIntDef(const std::string& Text, int32_t Default) {
  return ReadInt(Text.data(), Text.data() + Text.size(), Default);
}

std::string ASNEncOIDItem(int32_t Value) {
  std::string out;
  AppendOIDItem(out, static_cast<uint32_t>(Value));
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
  std::string out;
  AppendLen(out, Len);
  return out;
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

std::string ASNEncUInt(int32_t Value) { return BigEndian(static_cast<uint32_t>(Value), false); }

std::string ASNObject(const std::string& Data, int32_t ASNType) {
  std::string out;
  out.reserve(Data.size() + 6);
  out.push_back(static_cast<char>(ASNType & 0xFF));
  AppendLen(out, static_cast<int32_t>(Data.size()));
  out += Data;
  return out;
}

bool ASNItemHead(int32_t& Start, const std::string& Buffer, int32_t& ValueType, int32_t& Size) {
  ValueType = ASN1_NULL;
  Size = 0;
  const auto length = static_cast<int64_t>(Buffer.size());
  if (Start < 1 || static_cast<int64_t>(Start) + 1 > length) return false;
  // Both octets are inside: the short length form needs no further checks.
  const auto* head = reinterpret_cast<const uint8_t*>(Buffer.data()) + (Start - 1);
  ValueType = head[0];
  if (head[1] < 0x80) {
    Size = head[1];
    Start += 2;
  } else {
    ++Start;
    Size = ASNDecLen(Start, Buffer);
  }
  // In this form neither side can overflow, whatever 32-bit size arrived.
  return Size >= 0 && static_cast<int64_t>(Size) <= length - Start + 1;
}

std::string ASNItem(int32_t& Start, const std::string& Buffer, int32_t& ValueType) {
  int32_t size = 0;
  if (!ASNItemHead(Start, Buffer, ValueType, size)) return {};
  const char* content = Buffer.data() + (Start - 1);
  const auto count = static_cast<size_t>(size);
  if (ValueType & 0x20) return std::string(content, count);
  Start += size;
  switch (ValueType) {
    case ASN1_BOOL:
    case ASN1_INT:
    case ASN1_ENUM:
      return std::to_string(ASNContentInt(content, count));
    case ASN1_NULL:
      return {};
    case ASN1_OBJID:
      return IdToMib(std::string(content, count));
    case ASN1_IPADDR: {
      std::string text;
      for (size_t i = 0; i < count; ++i) {
        if (i != 0) text.push_back('.');
        text += std::to_string(static_cast<uint8_t>(content[i]));
      }
      return text;
    }
    case ASN1_COUNTER:
    case ASN1_GAUGE:
    case ASN1_TIMETICKS:
      return std::to_string(ASNContentUInt(content, count));
    default:
      return std::string(content, count);
  }
}

std::string MibToId(const std::string& Mib) {
  // Every arc takes at least one character and its dot and gives at most five
  // octets, so the output fits in this much and is written without checks;
  // the usual identifier is assembled on the stack and copied out once.
  const size_t bound = 5 * (Mib.size() / 2 + 2);
  char small[256];
  std::string large;
  char* begin = small;
  if (bound > sizeof small) {
    large.resize(bound);
    begin = large.data();
  }
  char* end = begin;
  auto put = [&end](uint32_t Value) { end = PutOIDItem(end, Value); };
  size_t pos = 0;
  const auto first = static_cast<uint32_t>(WalkInt(Mib, pos));
  const auto second = static_cast<uint32_t>(WalkInt(Mib, pos));
  put(first * 40 + second);
  while (pos < Mib.size()) put(static_cast<uint32_t>(WalkInt(Mib, pos)));
  if (begin == small) return std::string(small, static_cast<size_t>(end - begin));
  large.resize(static_cast<size_t>(end - begin));
  return large;
}

std::string IdToMib(const std::string& Id) {
  std::string text;
  text.reserve(Id.size() * 3 + 2);
  const auto* octets = reinterpret_cast<const uint8_t*>(Id.data());
  const size_t count = Id.size();
  size_t i = 0;
  bool first = true;
  while (i < count) {
    // As ASNDecOIDItem: a sub-identifier cut off by the end reads as if one
    // zero octet followed, and the reading stops there.
    uint32_t v = 0;
    uint8_t octet;
    do {
      octet = i < count ? octets[i] : 0;
      ++i;
      v = (v << 7) | (octet & 0x7F);
    } while (octet & 0x80);
    // Arcs above 2147483647 arrive as negative 32-bit patterns: show them unsigned.
    if (first) {
      first = false;
      const uint32_t top = v < 80 ? v / 40 : 2;
      AppendDecimal(text, top);
      v -= top * 40;
    }
    text += '.';
    AppendDecimal(text, v);
  }
  return text;
}
