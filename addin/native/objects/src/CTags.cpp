/*
 * Adds, deletes and reads the named texts that PowerPoint stores with a presentation, slide or
 * shape. Names and values arrive as UTF-8 and cross to PowerPoint as BSTRs.
 */
#include "tavit/native/objects/CTags.h"

namespace tavit::native {

ComVariant CTags::Add(const std::string& name, const std::string& value) const {
    const BstrArgument tagName(name);
    const BstrArgument tagValue(value);
    // Value before name, the reverse of Add's declared order; swapped, the value would become the
    // tag's name.
    return Invoke("Add", tagValue.get(), tagName.get());
}

ComVariant CTags::Delete(const std::string& name) const {
    const BstrArgument tagName(name);
    return Invoke("Delete", tagName.get());
}

std::optional<std::string> CTags::Item(const std::string& name) const {
    // Converts the name and leaves the lookup to the UTF-16 overload, so both share one set of
    // result rules.
    return Item(utf8_to_utf16(name));
}

std::optional<std::string> CTags::Item(const std::u16string& name) const {
    ComVariant text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(name.c_str());
    const ScopedVariant argument(text);
    const ScopedVariant result(Invoke("Item", argument.get()));
    switch (result->vt) {
        case VT_EMPTY:
        case VT_NULL:
            return std::nullopt;
        case VT_BSTR: {
            std::string value = bstr_to_utf8(result->bstrVal);
            // PowerPoint answers an unknown name with an empty text, so missing and empty tags
            // cannot be told apart.
            if (value.empty())
                return std::nullopt;
            return value;
        }
        default: {
            const std::string text = fmt::format("Tag item '{}' returned error value: {}.",
                                                 utf16_to_utf8(name), result->ToString());
            NATIVE_LOG_ERROR(g_log_app, "%{public}s", text.c_str());
            throw std::runtime_error(text);
        }
    }
}

}  // namespace tavit::native
