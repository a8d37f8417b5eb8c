#include "model/outside_reading.h"

#include <utility>

namespace corvanite {
namespace {

// Filled by the readers' registrations during static initialisation, one thread.
std::vector<OutsideReader>& readers() {
  static std::vector<OutsideReader> list;
  return list;
}

}  // namespace

const std::vector<OutsideReader>& outside_readers() { return readers(); }

bool register_outside_reader(OutsideReader reader) {
  readers().push_back(std::move(reader));
  return true;
}

}  // namespace corvanite
