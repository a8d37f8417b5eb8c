/*
 * Builds a merge record's JSON value from its shape in record_shapes.h.
 */
#include "model/task_records.h"

#include "model/record_shapes.h"

namespace corvanite {

nlohmann::json merge_record_to_value(const MergeRecord& merge) { return json_detail::record_to_value(merge); }

}  // namespace corvanite
