// The one owner of a VARIANT that may hold memory (a BSTR, an object reference, an array). A ComVariant
// frees nothing by itself; handing it to a ScopedVariant makes sure the host's VariantClear runs on it
// exactly once, on every way out of the owner's scope.
#pragma once

#include <utility>

#include "tavit/automation/Automation.h"
#include "tavit/native/com/ComVariant.h"
#include "tavit/native/com/HostRuntime.h"

namespace tavit::native {

class ScopedVariant {
  public:
    ScopedVariant() noexcept = default;
    explicit ScopedVariant(const ComVariant& variant) noexcept : variant_(variant) {}
    ScopedVariant(ScopedVariant&& other) noexcept : variant_(other.release()) {}
    ScopedVariant& operator=(ScopedVariant&& other) noexcept {
        if (this != &other) {
            Clear();
            variant_ = other.release();
        }
        return *this;
    }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
    ~ScopedVariant() { Clear(); }

    const ComVariant& get() const noexcept { return variant_; }
    const ComVariant* operator->() const noexcept { return &variant_; }

    // Gives the value back unowned; whoever takes it clears it. The owner is left empty.
    [[nodiscard]] ComVariant release() noexcept { return std::exchange(variant_, ComVariant()); }

  private:
    // An empty VARIANT holds nothing to free; a released or moved-from owner holds one.
    void Clear() noexcept {
        if (variant_.vt != VT_EMPTY)
            tavit::native::VariantClear(&variant_);
    }

    ComVariant variant_;
};

// Clears a result nobody looks at. It is taken over: a named variable is handed over with std::move and
// is empty afterwards, so clearing it again frees nothing twice.
inline void Discard(ComVariant&& result) noexcept {
    const ScopedVariant owner(std::exchange(result, ComVariant()));
}

}  // namespace tavit::native
