/*
 * Reads an event and the account it may carry from JSON. The event's uuid, name, code and hash are
 * required.
 */
#include "tavit/addin/models/TavitEvent.h"

#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::models {

EventAccount decodeValue(const common::Json& value, const common::CodingPath& path,
                         common::DecodeAs<EventAccount>) {
    const common::KeyedDecodingContainer container(value, path);
    EventAccount account;
    account.uuid = container.decode<std::string>("uuid");
    account.name = container.decode<std::string>("name");
    return account;
}

TavitEvent decodeValue(const common::Json& value, const common::CodingPath& path,
                       common::DecodeAs<TavitEvent>) {
    const common::KeyedDecodingContainer container(value, path);
    TavitEvent event;
    event.uuid = container.decode<std::string>("uuid");
    event.name = container.decode<std::string>("name");
    event.code = container.decode<std::string>("code");
    event.hash = container.decode<std::string>("hash");
    // The account may be missing as a whole, but one that is present must have both uuid and name,
    // or the event fails to decode.
    event.account = container.decodeIfPresent<EventAccount>("account");
    // The optional keeps a missing setting apart from false.
    event.enable_questions = container.decodeIfPresent<bool>("enable_questions");
    return event;
}

}  // namespace tavit::addin::models
