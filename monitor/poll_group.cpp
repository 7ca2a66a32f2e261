// Rendezvous assignment: the pair weight and the owner of an element among the
// group's live members.
#include "monitor/poll_group.h"

// Ranks the members for one element by a hash of each pair and picks the top one, so instances
// that hold the same member ids agree on the owner without exchanging anything, in whatever order
// they list them.
uint64_t RendezvousWeight(const std::string& memberId, const std::string& idMgobj) {
  uint64_t hash = 14695981039346656037ull;
  const auto mix = [&hash](unsigned char octet) {
    hash ^= octet;
    hash *= 1099511628211ull;
  };
  for (const char c : memberId) mix(static_cast<unsigned char>(c));
  // Marks where the member id ends: without it "ab" with "c" and "a" with "bc" would hash the same
  // octets.
  mix(0);
  for (const char c : idMgobj) mix(static_cast<unsigned char>(c));
  hash ^= hash >> 30;
  hash *= 0xbf58476d1ce4e5b9ull;
  hash ^= hash >> 27;
  hash *= 0x94d049bb133111ebull;
  hash ^= hash >> 31;
  return hash;
}

std::string RendezvousOwner(const std::string& idMgobj, const std::vector<std::string>& memberIds) {
  const std::string* best = nullptr;
  uint64_t bestWeight = 0;
  for (const std::string& member : memberIds) {
    const uint64_t weight = RendezvousWeight(member, idMgobj);
    // The null test lets the first member win even with weight 0; the id comparison keeps a tie
    // independent of list order.
    if (!best || weight > bestWeight || (weight == bestWeight && member < *best)) {
      best = &member;
      bestWeight = weight;
    }
  }
  return best ? *best : std::string();
}
