// Command results that are records with a fixed key order, written as JSON text with
// the model's JsonWriter: one record, or a list of them as one array. Pure helpers,
// safe from any thread.
#pragma once

#include <span>
#include <string>

#include "model/json_writer.h"

namespace corvanite {

// write_one(JsonWriter&, const T&) writes one record as an object.
template <typename T, typename WriteOne>
std::string record_to_json_text(const T& record, WriteOne write_one) {
  JsonWriter writer;
  write_one(writer, record);
  return writer.take();
}

// The records as one compact array, in the order given ("[]" when there are none).
template <typename T, typename WriteOne>
std::string records_to_json_text(std::span<const T> records, WriteOne write_one) {
  JsonWriter writer;
  writer.begin_array();
  for (const T& record : records) write_one(writer, record);
  writer.end_array();
  return writer.take();
}

}  // namespace corvanite
