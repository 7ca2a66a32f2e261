// Minimal BER reading and writing for AnswerGet: only the few items of a
// GetRequest, so that a responder costs next to nothing beside its socket.
#include "bench/common/get_answer.h"

namespace {

// One BER item: its tag and where its contents lie.
struct Tlv {
  uint8_t tag = 0;
  // Offsets into the whole datagram, not into the enclosing item; end is one past the last content
  // octet, which is where the next sibling starts.
  size_t start = 0, end = 0;
};

// Reads the item header at `at` and checks that its contents end within size. Callers pass the
// enclosing item's end as size, so a nested item cannot reach past its parent.
bool ReadTlv(const uint8_t* data, size_t size, size_t at, Tlv& out) {
  if (at + 2 > size) return false;
  out.tag = data[at];
  size_t length = data[at + 1];
  size_t pos = at + 2;
  // Long form: the low seven bits count the length octets that follow, so 82 01 2C means 300. A
  // count of zero (the indefinite form) or above three is refused.
  if (length & 0x80) {
    const size_t octets = length & 0x7F;
    if (octets == 0 || octets > 3 || pos + octets > size) return false;
    length = 0;
    for (size_t i = 0; i < octets; ++i) length = (length << 8) | data[pos++];
  }
  if (pos + length > size) return false;
  out.start = pos;
  out.end = pos + length;
  return true;
}

// Writes the shortest form: 127 becomes 7F, 200 becomes 81 C8 and 300 becomes 82 01 2C. Two length
// octets are the most it writes, so contents must stay below 65536 octets.
void PutLength(std::string& out, size_t length) {
  if (length < 0x80) {
    out += static_cast<char>(length);
  } else if (length < 0x100) {
    out += '\x81';
    out += static_cast<char>(length);
  } else {
    out += '\x82';
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
  }
}

void PutTlv(std::string& out, uint8_t tag, const std::string& contents) {
  out += static_cast<char>(tag);
  PutLength(out, contents.size());
  out += contents;
}

std::string Raw(const uint8_t* data, const Tlv& t) {
  return std::string(reinterpret_cast<const char*>(data + t.start), t.end - t.start);
}

// The shortest two's complement octets of value.
std::string IntegerOctets(int32_t value) {
  std::string integer;
  for (int shift = 24; shift >= 0; shift -= 8)
    integer += static_cast<char>((value >> shift) & 0xFF);
  // Drops a leading octet only while the next one carries the same sign: 5 shrinks to 05 and -1 to
  // FF, but 128 stays 00 80, since 80 alone would read as -128.
  while (integer.size() > 1 && ((integer[0] == '\0' && !(integer[1] & 0x80)) ||
                                (integer[0] == '\xFF' && (integer[1] & 0x80))))
    integer.erase(0, 1);
  return integer;
}

}  // namespace

// Walks down the request by starting each sibling at the end of the one before, and gives up with
// an empty string at the first item that does not fit.
std::string AnswerGet(const uint8_t* data, size_t size, int32_t value) {
  Tlv message, version, community, pdu, id, status, index, list;
  if (!ReadTlv(data, size, 0, message) || message.tag != 0x30) return {};
  if (!ReadTlv(data, message.end, message.start, version) || version.tag != 0x02) return {};
  if (!ReadTlv(data, message.end, version.end, community) || community.tag != 0x04) return {};
  if (!ReadTlv(data, message.end, community.end, pdu) || pdu.tag != 0xA0) return {};
  if (!ReadTlv(data, pdu.end, pdu.start, id) || id.tag != 0x02 ||
      !ReadTlv(data, pdu.end, id.end, status) || !ReadTlv(data, pdu.end, status.end, index) ||
      !ReadTlv(data, pdu.end, index.end, list) || list.tag != 0x30)
    return {};
  const std::string integer = IntegerOctets(value);
  std::string bindings;
  // Only the object identifier is taken from each binding; whatever value the request carries is
  // ignored. Stepping to binding.end keeps the objects in the order they were asked.
  for (size_t at = list.start; at < list.end;) {
    Tlv binding, oid;
    if (!ReadTlv(data, list.end, at, binding) || binding.tag != 0x30 ||
        !ReadTlv(data, binding.end, binding.start, oid) || oid.tag != 0x06)
      return {};
    std::string varbind;
    PutTlv(varbind, 0x06, Raw(data, oid));
    PutTlv(varbind, 0x02, integer);
    PutTlv(bindings, 0x30, varbind);
    at = binding.end;
  }
  // Built from the inside out, because each item's length comes before its contents and has to be
  // known first.
  std::string body, whole, out;
  PutTlv(body, 0x02, Raw(data, id));
  body += std::string("\x02\x01\x00\x02\x01\x00", 6);  // no error, index 0
  PutTlv(body, 0x30, bindings);
  PutTlv(whole, 0x02, Raw(data, version));
  PutTlv(whole, 0x04, Raw(data, community));
  PutTlv(whole, 0xA2, body);
  PutTlv(out, 0x30, whole);
  return out;
}
