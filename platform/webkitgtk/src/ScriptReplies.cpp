#include "tavit/webkitgtk/ScriptReplies.h"

#include <array>
#include <string>
#include <utility>
#include <variant>

#include "tavit/webkitgtk/ScriptMessageWire.h"

namespace tavit::platform::webkitgtk {

namespace pw = platform::webview;

namespace {

// The parameters made by make_wire_reply: one reference, let go of with the reply.
class VariantReply final : public pw::WireReply {
  public:
    explicit VariantReply(GVariant* parameters) : parameters_(parameters) {}
    VariantReply(const VariantReply&) = delete;
    VariantReply& operator=(const VariantReply&) = delete;
    ~VariantReply() override { g_variant_unref(parameters_); }
    GVariant* parameters() const { return parameters_; }

  private:
    GVariant* parameters_;
};

void delete_text(gpointer text) {
    delete static_cast<std::string*>(text);
}

// A string value over the text's own bytes (the serialised form of a string is its bytes and a closing zero,
// which std::string keeps): no copy, and the text goes with the value. A text with a fault is made UTF-8.
GVariant* string_value(std::string text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
        GVariant* value = g_variant_new_string(valid);
        g_free(valid);
        return value;
    }
    auto* owned = new std::string(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(owned->c_str(), owned->size() + 1, delete_text, owned);
    GVariant* value = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE);
    g_bytes_unref(bytes);
    return value;
}

GVariant* optional_string(const std::optional<std::string>& text) {
    return g_variant_new_maybe(G_VARIANT_TYPE_STRING, text ? string_value(*text) : nullptr);
}

// The parameters of `reply` from its value and error (a new reference), its text taken over.
GVariant* parameters_of(pw::ScriptReply reply) {
    gint kind = wire::undefinedValue;
    gint64 number = 0;
    std::string text;
    GVariantBuilder members;
    g_variant_builder_init(&members, G_VARIANT_TYPE("a{sms}"));
    if (reply.value) {
        if (std::holds_alternative<std::nullptr_t>(*reply.value)) {
            kind = wire::nullValue;
        } else if (auto* string = std::get_if<std::string>(&*reply.value)) {
            kind = wire::textValue;
            text = std::move(*string);
        } else if (const auto* integer = std::get_if<std::int64_t>(&*reply.value)) {
            kind = wire::numberValue;
            number = *integer;
        } else if (const auto* object = std::get_if<pw::ScriptObject>(&*reply.value)) {
            kind = wire::objectValue;
            for (const auto& [key, member] : *object) {
                g_variant_builder_add_value(
                    &members, g_variant_new_dict_entry(string_value(key), optional_string(member)));
            }
        }
    }
    std::array<GVariant*, 5> children{g_variant_new_int32(kind), g_variant_new_int64(number),
                                      string_value(std::move(text)), g_variant_builder_end(&members),
                                      optional_string(reply.error)};
    return g_variant_ref_sink(g_variant_new_tuple(children.data(), children.size()));
}

}  // namespace

std::shared_ptr<const pw::WireReply> make_wire_reply(pw::ScriptReply reply) {
    GVariant* parameters = parameters_of(std::move(reply));
    // Laid out in one block here: the text's value, and so the text, is let go of on this thread.
    (void)g_variant_get_data(parameters);
    return std::make_shared<VariantReply>(parameters);
}

GVariant* reply_parameters(pw::ScriptReply reply) {
    if (const auto* wired = dynamic_cast<const VariantReply*>(reply.wire.get())) {
        return g_variant_ref(wired->parameters());
    }
    return parameters_of(std::move(reply));
}

}  // namespace tavit::platform::webkitgtk
