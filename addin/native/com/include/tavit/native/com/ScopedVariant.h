// The one owner of a VARIANT that may hold memory (a BSTR, an object reference, an array). A ComVariant
// frees nothing by itself; handing it to a ScopedVariant makes sure the host's VariantClear runs on it
// exactly once, on every way out of the owner's scope. A value that owns nothing (a number, a bool, an
// error code) is not handed to the host: clearing it would free nothing.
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

    // The owner's own VARIANT, for a routine that writes its result through a pointer: what it held is
    // cleared first, and what the routine writes there is the owner's. The result is not copied out of
    // another VARIANT, so reading it right after the call does not wait for the routine's stores.
    [[nodiscard]] ComVariant& receive() noexcept {
        Clear();
        variant_ = ComVariant();
        return variant_;
    }

    // Gives the value back unowned; whoever takes it clears it. The owner is left empty.
    [[nodiscard]] ComVariant release() noexcept { return std::exchange(variant_, ComVariant()); }

  private:
    // Whether a VARIANT of this type holds nothing to free: a value held in place, not by reference and
    // not in an array (an empty, released or moved-from owner holds VT_EMPTY).
    static constexpr bool OwnsNothing(VARTYPE type) noexcept {
        switch (type) {
            case VT_EMPTY:
            case VT_NULL:
            case VT_I2:
            case VT_I4:
            case VT_R4:
            case VT_R8:
            case VT_CY:
            case VT_DATE:
            case VT_ERROR:
            case VT_BOOL:
            case VT_I1:
            case VT_UI1:
            case VT_UI2:
            case VT_UI4:
            case VT_I8:
            case VT_UI8:
            case VT_INT:
            case VT_UINT:
                return true;
            default:
                return false;
        }
    }
    void Clear() noexcept {
        if (!OwnsNothing(variant_.vt))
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
