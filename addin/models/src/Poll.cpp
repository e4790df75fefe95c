/*
 * Reads and writes polls, their questions and a reduced form of a poll as JSON. Each type uses the
 * same keys in both directions, and every member is read with decode, so none of them is optional.
 */
#include "tavit/addin/models/Poll.h"

#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::models {

// The pollUuid comes from the question's own object; it is neither filled in from the enclosing
// poll nor compared with it.
PollQuestion decodeValue(const common::Json& value, const common::CodingPath& path,
                         common::DecodeAs<PollQuestion>) {
    const common::KeyedDecodingContainer container(value, path);
    PollQuestion question;
    question.uuid = container.decode<std::string>("uuid");
    question.pollUuid = container.decode<std::string>("pollUuid");
    return question;
}

common::Json encodeValue(const PollQuestion& question) {
    common::KeyedEncodingContainer container;
    container.encode("uuid", question.uuid);
    container.encode("pollUuid", question.pollUuid);
    return std::move(container).take();
}

// The local is returned only after all six members are read, so a failure on the way never hands
// the caller a partly filled poll.
Poll decodeValue(const common::Json& value, const common::CodingPath& path, common::DecodeAs<Poll>) {
    const common::KeyedDecodingContainer container(value, path);
    Poll poll;
    poll.uuid = container.decode<std::string>("uuid");
    poll.eventUuid = container.decode<std::string>("eventUuid");
    poll.sectionUuid = container.decode<std::string>("sectionUuid");
    poll.active = container.decode<bool>("active");
    poll.questions = container.decode<std::vector<PollQuestion>>("questions");
    poll.isQuiz = container.decode<bool>("isQuiz");
    return poll;
}

common::Json encodeValue(const Poll& poll) {
    common::KeyedEncodingContainer container;
    container.encode("uuid", poll.uuid);
    container.encode("eventUuid", poll.eventUuid);
    container.encode("sectionUuid", poll.sectionUuid);
    container.encode("active", poll.active);
    container.encode("questions", poll.questions);
    container.encode("isQuiz", poll.isQuiz);
    return std::move(container).take();
}

// Only two keys are read, so the JSON of a full Poll decodes here too, with its other members
// ignored.
PollSimplified decodeValue(const common::Json& value, const common::CodingPath& path,
                           common::DecodeAs<PollSimplified>) {
    const common::KeyedDecodingContainer container(value, path);
    PollSimplified poll;
    poll.uuid = container.decode<std::string>("uuid");
    poll.active = container.decode<bool>("active");
    return poll;
}

// This output cannot be read back as a Poll, whose decoder also needs eventUuid, sectionUuid,
// questions and isQuiz.
common::Json encodeValue(const PollSimplified& poll) {
    common::KeyedEncodingContainer container;
    container.encode("uuid", poll.uuid);
    container.encode("active", poll.active);
    return std::move(container).take();
}

}  // namespace tavit::addin::models
