/*
 * Sets a hyperlink's target, converting the text to a BSTR that lasts through the call.
 */
#include "tavit/native/objects/CHyperlink.h"

namespace tavit::native {

void CHyperlink::Address(const std::string& value) const {
    const BstrArgument text(value);
    Discard(Set("Address", text.get()));
}

}  // namespace tavit::native
