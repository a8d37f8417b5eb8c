// Records with a fixed key order written with JsonWriter: a list of them as one array
// inside a document being written, or one record or a list as JSON text of its own
// (command results). Pure helpers, safe from any thread.
#pragma once

#include <span>
#include <string>

#include "model/json_writer.h"

namespace corvanite {

// The records as one array at the writer's position, in the order given.
template <typename T, typename WriteOne>
void write_records(JsonWriter& writer, std::span<const T> records, WriteOne write_one) {
  writer.begin_array();
  for (const T& record : records) write_one(writer, record);
  writer.end_array();
}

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
  write_records(writer, records, write_one);
  return writer.take();
}

}  // namespace corvanite
