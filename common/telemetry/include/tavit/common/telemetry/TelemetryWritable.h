// The envelope of every telemetry event, {"event": name, "data": ...}, and the type-erased data that lets
// destinations take envelopes of any record.
#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "tavit/common/records/JsonCoding.h"

namespace tavit::common::telemetry {

// The writers of plain values (texts, numbers) next to those of the records declared here.
using common::encodeValue;

// A record that can be written as JSON (an encodeValue overload found for it).
template <class T>
concept JSONEncodable = requires(const T& value) {
    { encodeValue(value) } -> std::convertible_to<Json>;
};

// Any JSON-writable record, held by value and shared between copies. Writing happens only when a
// destination encodes it, off the thread that recorded the event.
class AnyEncodable {
  public:
    template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, AnyEncodable> &&
             JSONEncodable<std::remove_cvref_t<T>>) explicit AnyEncodable(T&& value)
        : model_(std::make_shared<Model<std::remove_cvref_t<T>>>(std::forward<T>(value))) {}

    Json encode() const { return model_->encode(); }

  private:
    struct Concept {
        virtual ~Concept() = default;
        virtual Json encode() const = 0;
    };
    template <class T>
    struct Model final : Concept {
        explicit Model(T v) : value(std::move(v)) {}
        Json encode() const override { return encodeValue(value); }
        T value;
    };

    std::shared_ptr<const Concept> model_;
};

inline Json encodeValue(const AnyEncodable& value) {
    return value.encode();
}

template <class Data>
struct TelemetryWritable {
    std::string event;
    Data data;

    friend bool operator==(const TelemetryWritable&, const TelemetryWritable&) = default;
};

// What destinations take.
using AnyTelemetryWritable = TelemetryWritable<AnyEncodable>;

template <class Data>
Json encodeValue(const TelemetryWritable<Data>& value) {
    KeyedEncodingContainer container;
    container.encode("event", value.event);
    container.encode("data", value.data);
    return std::move(container).take();
}

template <class Data>
TelemetryWritable<Data> decodeValue(const Json& value, const CodingPath& path,
                                    DecodeAs<TelemetryWritable<Data>>) {
    const KeyedDecodingContainer container(value, path);
    return {container.decode<std::string>("event"), container.decode<Data>("data")};
}

}  // namespace tavit::common::telemetry
