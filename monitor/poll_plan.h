// The look-ahead of the poll walk: works out each element's interface
// indexes from its port list and submits the GETs ahead of the bookkeeping.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "monitor/get_engine.h"
#include "monitor/loaded_devices.h"
#include "monitor/port_list.h"
#include "monitor/stored_rows.h"

// Asked before each element and each port, and at least once a second while
// the poll waits for answers: true ends the poll at the next element or port,
// so that a stop waits for at most the GETs already under way.
using PollStopCheck = std::function<bool()>;

// What the walk meets at one element, up to its GETs.
struct PlannedElement {
  bool polled = false;        // the loaded port list is not empty
  bool noConnection = false;  // the port list could not be read: one log line
  std::vector<std::string> entries;
  std::vector<size_t> tickets;  // one per entry before the failure
  // With guarded writes: the stored rows of the entries, read before their
  // GETs were sent.
  std::vector<StoredPortRow> observed;
  // An error that ends the poll here: before the ports (firmware text, port
  // list select), or at entry failedAt (an entry that is no integer).
  bool failed = false;
  bool failedBeforePorts = false;
  size_t failedAt = 0;
  std::string failure;
};

// The element's steps before its GETs: the interface-index offset, the port
// list as the database holds it now, its entries and their object
// identifiers (into oids, one per entry before the failure). Never throws.
// With observed, the element's stored rows (with their stamps) are read as
// well, before any of its GETs is sent.
PlannedElement PlanElement(size_t d, PortListsAhead& lists, std::vector<std::string>& oids,
                           StoredRowsAhead* observed = nullptr);

// Plans the elements of _SNMPPortInfo in order and keeps the engine busy with
// their GETs: never more than `window` ports planned and not yet taken, and
// nothing after the first failure, nor once a stop is requested (so that a
// stop waits only for the GETs already under way).
class PortLookahead {
 public:
  // perRead: elements whose port lists (and observed rows) one statement
  // reads (see monitor/stored_rows.h).
  PortLookahead(GetEngine& gets, size_t window, PollStopCheck stopRequested, size_t perRead,
                bool observe = false);

  // The plan of device d, planning up to it when needed; null when a stop
  // came first.
  const PlannedElement* Plan(size_t d);
  // The port state of device d, entry e (an entry before the plan's
  // failure); keeps submitting further GETs while it waits, and asks the
  // stop check at least once a second. No value when a stop came before its
  // GET was sent, or when the engine could not send it (see Unsent).
  std::optional<std::string> Take(size_t d, size_t e);
  // The engine had no descriptor for a whole timeout: a GET was never sent,
  // and nothing more is.
  [[nodiscard]] bool Unsent() const { return unsent_; }
  // Whether the GET of device d, entry e has been sent.
  [[nodiscard]] bool Sent(size_t d, size_t e) const {
    return d < planned_.size() && e < planned_[d].tickets.size();
  }

 private:
  // Submits GETs while the engine and the window have room; false when
  // nothing could be done.
  bool Fill();
  bool CanSubmit();
  // Asks the stop check; a stop ends the submitting.
  void AskStop();

  GetEngine& gets_;
  const size_t window_;
  const PollStopCheck stopRequested_;
  PortListsAhead lists_;
  std::optional<StoredRowsAhead> observed_;
  std::vector<PlannedElement> planned_;
  size_t nextEntry_ = 0;           // of planned_.back(): the next GET to submit
  bool done_ = false;              // every GET that the poll will need is submitted
  bool stopped_ = false;           // or a stop request ended the look-ahead
  bool unsent_ = false;            // or a GET that could not be sent did
  std::vector<std::string> oids_;  // of planned_.back()
  size_t submitted_ = 0, taken_ = 0;
};
