// Label: a project's label as the front end receives it. Written only; the
// store keeps labels in columns of its own. Pure functions, safe from any thread.
#pragma once

#include <span>
#include <string>

namespace corvanite {

class JsonWriter;

struct Label {
  std::string id;
  std::string name;  // unique within the project
  std::string color;

  bool operator==(const Label&) const = default;
};

// {"id":…,"name":…,"color":…}
std::string label_to_json(const Label& label);
// The labels as a compact array in the order given ("[]" when there are none).
std::string labels_to_json(std::span<const Label> labels);
void write_label(JsonWriter& writer, const Label& label);

}  // namespace corvanite
