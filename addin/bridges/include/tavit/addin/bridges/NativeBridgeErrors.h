// The error of a failed native call, thrown by the operations of NativeBridge that report by throwing.
#pragma once

#include <exception>
#include <string>

#include "tavit/automation/Automation.h"

namespace tavit::addin::bridges {

class NativeBridgeErrors : public std::exception {
  public:
    enum class Case { genericError, readOnlyFile };

    // The code PowerPoint answers when a presentation cannot be written.
    static constexpr HRESULT kReadOnlyFileCode = MakeHResult(0x80048240);

    static NativeBridgeErrors genericError(HRESULT hr) { return NativeBridgeErrors(Case::genericError, hr); }
    static NativeBridgeErrors readOnlyFile() {
        return NativeBridgeErrors(Case::readOnlyFile, kReadOnlyFileCode);
    }
    // readOnlyFile for kReadOnlyFileCode, genericError with the code for every other one.
    static NativeBridgeErrors forFailedCall(HRESULT hr);

    Case kind() const noexcept { return kind_; }
    // The failed call's code (kReadOnlyFileCode for readOnlyFile).
    HRESULT hr() const noexcept { return hr_; }

    // "Native call failed with HRESULT=0x80040204"; "The presentation is read-only.".
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const NativeBridgeErrors& lhs, const NativeBridgeErrors& rhs) {
        return lhs.kind_ == rhs.kind_ && (lhs.kind_ == Case::readOnlyFile || lhs.hr_ == rhs.hr_);
    }

  private:
    NativeBridgeErrors(Case kind, HRESULT hr);

    Case kind_;
    HRESULT hr_;
    std::string description_;
};

}  // namespace tavit::addin::bridges
