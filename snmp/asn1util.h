// Octet-level writer and reader of the SNMP wire format (BER with one-octet
// tags and definite lengths). Read positions count from 1.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t ASN1_BOOL = 0x01;
constexpr int32_t ASN1_INT = 0x02;
constexpr int32_t ASN1_OCTSTR = 0x04;
constexpr int32_t ASN1_NULL = 0x05;
constexpr int32_t ASN1_OBJID = 0x06;
constexpr int32_t ASN1_ENUM = 0x0A;
constexpr int32_t ASN1_SEQ = 0x30;
constexpr int32_t ASN1_SETOF = 0x31;
constexpr int32_t ASN1_IPADDR = 0x40;
constexpr int32_t ASN1_COUNTER = 0x41;
constexpr int32_t ASN1_GAUGE = 0x42;
constexpr int32_t ASN1_TIMETICKS = 0x43;
constexpr int32_t ASN1_OPAQUE = 0x44;

// One sub-identifier in base 128; a negative value is taken as its 32-bit pattern.
std::string ASNEncOIDItem(int32_t Value);
int32_t ASNDecOIDItem(int32_t& Start, const std::string& Buffer);
std::string ASNEncLen(int32_t Len);
int32_t ASNDecLen(int32_t& Start, const std::string& Buffer);
std::string ASNEncInt(int32_t Value);
std::string ASNEncUInt(int32_t Value);
std::string ASNObject(const std::string& Data, int32_t ASNType);
// The item at Start rendered as text; constructed items are copied and
// entered rather than skipped, so that the next call reads their first item.
std::string ASNItem(int32_t& Start, const std::string& Buffer, int32_t& ValueType);
std::string MibToId(const std::string& Mib);
std::string IdToMib(const std::string& Id);

// The first steps of ASNItem alone: reads the tag into ValueType and the
// length into Size and leaves Start at the first content octet. False when
// the item does not fit (Start then as ASNItem leaves it). Lets a reader
// step into or over items without building their values.
bool ASNItemHead(int32_t& Start, const std::string& Buffer, int32_t& ValueType, int32_t& Size);
// Content octets read as ASNItem reads INTEGER and unsigned contents.
int32_t ASNContentInt(const char* Data, size_t Size);
int32_t ASNContentUInt(const char* Data, size_t Size);

// Strict decimal reading used wherever the wire values travel as text:
// an optional sign and digits within the signed 32-bit range, else Default.
int32_t StrToIntDef(const std::string& Text, int32_t Default);
