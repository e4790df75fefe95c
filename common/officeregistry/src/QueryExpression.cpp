/*
 * Renders a query as one line for messages: the SQL as written, then its bound values as SQL
 * literals in brackets. "SELECT ?, ?" with 1 and the text it's gives "SELECT ?, ? [1, 'it''s']";
 * without bindings the brackets stay empty.
 */
#include "tavit/common/officeregistry/QueryExpression.h"

#include <fmt/format.h>

namespace tavit::common::officeregistry {

namespace {

struct Describer {
    std::string operator()(std::monostate) const { return "NULL"; }
    std::string operator()(std::int64_t value) const { return std::to_string(value); }
    std::string operator()(double value) const { return fmt::format("{}", value); }
    std::string operator()(const std::string& value) const {
        std::string quoted = "'";
        for (char c : value) {
            quoted += c;
            // A quote inside the text is doubled, as SQL requires, so the literal does not seem to
            // end early.
            if (c == '\'') {
                quoted += '\'';
            }
        }
        return quoted + "'";
    }
    std::string operator()(const SqlBlob& value) const {
        std::string hex = "x'";
        for (unsigned char byte : value) {
            // Padded to two digits, so byte 10 gives 0A and byte boundaries stay readable.
            hex += fmt::format("{:02X}", byte);
        }
        return hex + "'";
    }
};

}  // namespace

std::string describeSqlValue(const SqlValue& value) {
    return std::visit(Describer{}, value);
}

std::string QueryExpression::description() const {
    std::string text = sql + " [";
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += describeSqlValue(bindings[i]);
    }
    return text + "]";
}

}  // namespace tavit::common::officeregistry
