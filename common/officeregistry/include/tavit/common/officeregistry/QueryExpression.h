// A statement of the registration database: its SQL template and the values bound to its parameters.
// Values only ever reach SQLite as bound parameters; the printed form is for errors and logs.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tavit::common::officeregistry {

using SqlBlob = std::vector<unsigned char>;
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string, SqlBlob>;

// The text form of one value: NULL, a number, a single-quoted text, or x'..' for a blob.
std::string describeSqlValue(const SqlValue& value);

struct QueryExpression {
    std::string sql;
    std::vector<SqlValue> bindings;

    // The template followed by its bound values, e.g.
    //   SELECT "node_id" FROM "T" WHERE ("name" = ?) LIMIT 1 ['Software']
    std::string description() const;
};

}  // namespace tavit::common::officeregistry
