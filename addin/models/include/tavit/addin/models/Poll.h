// Polls of the audience-interaction service, read from and written to its REST API.
#pragma once

#include <string>
#include <vector>

#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::models {

struct PollQuestion {
    std::string uuid;
    std::string pollUuid;

    friend bool operator==(const PollQuestion&, const PollQuestion&) = default;
};

struct Poll {
    std::string uuid;
    std::string eventUuid;
    std::string sectionUuid;
    bool active = false;
    std::vector<PollQuestion> questions;
    bool isQuiz = false;

    friend bool operator==(const Poll&, const Poll&) = default;
};

// The body and the answer of the call that deactivates a poll.
struct PollSimplified {
    std::string uuid;
    bool active = false;

    friend bool operator==(const PollSimplified&, const PollSimplified&) = default;
};

PollQuestion decodeValue(const common::Json& value, const common::CodingPath& path,
                         common::DecodeAs<PollQuestion>);
common::Json encodeValue(const PollQuestion& question);

Poll decodeValue(const common::Json& value, const common::CodingPath& path, common::DecodeAs<Poll>);
common::Json encodeValue(const Poll& poll);

PollSimplified decodeValue(const common::Json& value, const common::CodingPath& path,
                           common::DecodeAs<PollSimplified>);
common::Json encodeValue(const PollSimplified& poll);

}  // namespace tavit::addin::models
