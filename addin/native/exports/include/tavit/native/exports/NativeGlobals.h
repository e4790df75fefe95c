// Process-wide objects of the native layer, made when the library loads and destroyed when it unloads.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "tavit/native/exports/CDocumentsManager.h"
#include "tavit/native/objects/CPowerPointApplication.h"
#include "tavit/native/objects/CRibbonUI.h"

namespace tavit::native {

// A wrapper of a PowerPoint object that the process keeps from one native call to the next. Emptying it
// (disconnection) releases the object; destroying it when the library unloads does not: PowerPoint
// unloads the library after the disconnection, and static destruction runs in an order that C++ leaves
// open, so it must neither call into PowerPoint nor log.
template <typename Wrapper>
class HostObject {
  public:
    HostObject() = default;
    ~HostObject() {
        if (wrapper_)
            static_cast<void>(wrapper_->Detach());
    }
    HostObject(const HostObject&) = delete;
    HostObject& operator=(const HostObject&) = delete;

    HostObject& operator=(std::unique_ptr<Wrapper> wrapper) noexcept {
        wrapper_ = std::move(wrapper);
        return *this;
    }
    void reset() noexcept { wrapper_.reset(); }

    Wrapper* get() const noexcept { return wrapper_.get(); }
    Wrapper* operator->() const noexcept { return wrapper_.get(); }
    explicit operator bool() const noexcept { return wrapper_ != nullptr; }
    friend bool operator==(const HostObject& object, std::nullptr_t) noexcept { return !object; }

  private:
    std::unique_ptr<Wrapper> wrapper_;
};

extern HostObject<CPowerPointApplication> g_application;  // set on connection, emptied on disconnection
extern HostObject<CRibbonUI> g_ribbon;                    // set when the ribbon loads
extern CDocumentsManager g_documents;                     // survives disconnection

}  // namespace tavit::native
