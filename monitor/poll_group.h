// Rendezvous (highest-random-weight) assignment of elements to the live
// members of a poller group: each element goes to the member that ranks first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The weight of the pair: FNV-1a over the member id's octets, a zero octet and
// the element id's octets, 64 bits, then the splitmix64 finalizer so that ids
// that differ only in their last octet still spread over the members.
uint64_t RendezvousWeight(const std::string& memberId, const std::string& idMgobj);

// The member with the highest weight for the element; on equal weights the
// smaller id. "" when there are no members. Adding or removing a member moves
// only the elements that rank that member first.
std::string RendezvousOwner(const std::string& idMgobj, const std::vector<std::string>& memberIds);
