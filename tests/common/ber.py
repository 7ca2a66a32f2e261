# BER, just enough for SNMP GetRequests and their responses: the one reader
# and writer of the scripted elements (tests/agents, tests/snmp/peers).
"""Minimal BER items for the test elements; a malformed item raises ValueError."""


def read_tlv(data, pos):
    """Returns (tag, value_start, value_end) of the item at pos."""
    if pos + 2 > len(data):
        raise ValueError("short")
    tag = data[pos]
    length = data[pos + 1]
    pos += 2
    if length & 0x80:
        count = length & 0x7F
        if count == 0 or count > 4:
            raise ValueError("bad length")
        length = int.from_bytes(data[pos:pos + count], "big")
        pos += count
    if pos + length > len(data):
        raise ValueError("short")
    return tag, pos, pos + length


def encode_length(n):
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def tlv(tag, body):
    return bytes([tag]) + encode_length(len(body)) + body


def encode_int(value):
    length = max(1, (value.bit_length() + 8) // 8)
    return tlv(0x02, value.to_bytes(length, "big", signed=True))


def decode_int(body):
    return int.from_bytes(body, "big", signed=True) if body else 0


def decode_oid(body):
    if not body:
        return ""
    parts = [body[0] // 40, body[0] % 40] if body[0] < 80 else [2, body[0] - 80]
    value = 0
    for b in body[1:]:
        value = (value << 7) | (b & 0x7F)
        if not b & 0x80:
            parts.append(value)
            value = 0
    return ".".join(str(p) for p in parts)
