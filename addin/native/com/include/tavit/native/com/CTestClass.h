#pragma once

#include "tavit/automation/Automation.h"

namespace tavit::native {

// A minimal IUnknown for tests of reference counting: it counts and is never deleted.
class CTestClass final : public IUnknown {
  public:
    HRESULT QueryInterface(REFIID, void** object) override {
        if (object)
            *object = nullptr;
        return E_NOTIMPL;
    }
    ULONG AddRef() override { return ++refCount_; }
    ULONG Release() override { return --refCount_; }
    ULONG refCount() const { return refCount_; }

  private:
    ULONG refCount_ = 0;
};

}  // namespace tavit::native
