// What one polled port state means against the stored one: whether an event
// is due (grade and Korean message) and which state statement follows.
#pragma once

#include <string>

enum class StateStatement { None, Insert, Update };

struct PortDecision {
  std::string grade;  // "Info", "Major", "Warning"; empty: no event
  StateStatement statement = StateStatement::None;
};

// rowExists: a state row is stored for the element and port; stored is its
// state text. State texts compare exactly, case included.
PortDecision DecidePortChange(bool rowExists, const std::string& stored,
                              const std::string& newState);

// The operator's text for an event of the new state "1", "2" or "Error".
std::string EventMessage(const std::string& port, const std::string& newState);
